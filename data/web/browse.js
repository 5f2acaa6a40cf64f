// Filters the rooms shown as the user types; Enter searches every page the relay has.
(function () {
  'use strict';
  var input = document.getElementById('search');
  var rooms = document.querySelectorAll('#rooms .room');
  var none = document.getElementById('none');
  function filter() {
    var wanted = input.value.trim().toLowerCase();
    var shown = 0;
    for (var i = 0; i < rooms.length; i++) {
      var text = (rooms[i].getAttribute('data-search') || '').toLowerCase();
      var match = wanted === '' || text.indexOf(wanted) >= 0;
      rooms[i].hidden = !match;
      if (match) shown++;
    }
    none.hidden = shown > 0;
  }
  input.addEventListener('input', filter);
})();
