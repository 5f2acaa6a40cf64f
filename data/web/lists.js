// What the list pages share: a line in the page's message, and a list item of a bold text
// with its detail.
var TrovelinLists = (function () {
  'use strict';
  var message = document.getElementById('message');
  return {
    say: function (text) {
      message.textContent = text;
      message.hidden = !text;
    },
    item: function (list, text, detail) {
      var li = document.createElement('li');
      var strong = document.createElement('strong');
      strong.textContent = text;
      li.appendChild(strong);
      var span = document.createElement('span');
      span.className = 'detail';
      span.textContent = detail;
      li.appendChild(span);
      list.appendChild(li);
      return li;
    }
  };
}());
