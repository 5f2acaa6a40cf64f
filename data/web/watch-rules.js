// Watch rules on a phone: add one, remove one, send a test notice, and see what was sent
// lately and whether each delivery took it.
(function () {
  'use strict';
  var form = document.getElementById('add');
  var rules = document.getElementById('rules');
  var events = document.getElementById('events');
  var poller = document.getElementById('poller');
  var readonly = document.getElementById('readonly');
  var actions = { notify: '提醒', record: '录像', both: '提醒并录像' };
  var kinds = {
    'programme-started': '开播', 'recording-started': '开始录像',
    'recording-finished': '录好了', 'recording-failed': '录像失败', 'test': '测试'
  };

  var say = TrovelinLists.say;
  var item = TrovelinLists.item;
  // The relay's one-line refusal, or the JSON it answered.
  function answered(answer) {
    if (answer.ok) return answer.json();
    return answer.text().then(function (text) { throw new Error(text.trim()); });
  }

  // Only what this visitor may change is offered (the form starts hidden, so it never shows
  // and vanishes); the rest says how to get the right.
  function offerChanges(list) {
    form.hidden = !list.mayChange;
    document.getElementById('add-title').hidden = !list.mayChange;
    readonly.hidden = list.mayChange;
    readonly.textContent = '';
    if (list.mayChange) return;
    if (list.login) {
      readonly.appendChild(document.createTextNode('改提醒规则要管理钥匙：'));
      var login = document.createElement('a');
      login.href = '/login';
      login.textContent = '登录';
      readonly.appendChild(login);
    } else {
      readonly.textContent = '只有运行中继的这台机器能改提醒规则。';
    }
  }

  function loadRules() {
    return fetch('/watch-rules.json', { cache: 'no-store' }).then(answered).then(function (list) {
      offerChanges(list);
      rules.textContent = '';
      if (!list.rules.length) item(rules, '还没有', '');
      list.rules.forEach(function (rule) {
        var where = rule.pages ? ' 第 ' + rule.pages + ' 页' : ' 房间 ' + rule.rooms.join(' ');
        var li = item(rules, rule.name, where + ' · 标题含 “' + rule.title + '” · ' +
                      actions[rule.action]);
        if (!list.mayChange) return;
        var remove = document.createElement('button');
        remove.type = 'button';
        remove.textContent = '删除';
        remove.addEventListener('click', function () {
          remove.disabled = true;
          fetch('/watch-rules/' + encodeURIComponent(rule.name), { method: 'DELETE' })
            .then(answered).then(loadRules).catch(function (e) { say(e.message); });
        });
        li.appendChild(remove);
      });
      list.problems.forEach(function (problem) { item(rules, '读不懂', ' ' + problem); });
      var status = list.status;
      poller.textContent = status.state === 'ok'
        ? '已看过 ' + status.looks + ' 次，共请求 ' + status.pageRequests + ' 页。'
        : '服务拒绝或连不上（' + status.state + '），' + status.backoffSeconds + ' 秒后再看。';
    }).catch(function (e) { say(e.message); });
  }

  function loadEvents() {
    return fetch('/events.json', { cache: 'no-store' }).then(answered).then(function (list) {
      events.textContent = '';
      if (!list.events.length) item(events, '还没有', '');
      list.events.forEach(function (event) {
        var delivered = event.deliveries.map(function (d) {
          return d.to + '：' + (d.outcome === 'delivered' ? '已送达' : d.outcome);
        }).join('；');
        var li = item(events, (kinds[event.type] || event.type) + ' ' + (event.title || ''),
                      ' ' + event.time.replace('T', ' ').replace('Z', ' UTC') +
                      (event.room ? ' · 房间 ' + event.room : '') +
                      (event.rule ? ' · ' + event.rule : '') +
                      (delivered ? ' · ' + delivered : ''));
        li.className = 'event';
        if (event.link) {
          var link = document.createElement('a');
          link.href = event.link;
          link.textContent = '看';
          link.className = 'file';
          li.appendChild(link);
        }
      });
    }).catch(function (e) { say(e.message); });
  }

  form.addEventListener('submit', function (e) {
    e.preventDefault();
    var data = new FormData(form);
    var rule = { name: data.get('name').trim(), title: data.get('title').trim(),
                 action: data.get('action') };
    var rooms = data.get('rooms').trim();
    if (rooms) rule.rooms = rooms.split(/[\s,，]+/);
    else rule.pages = data.get('pages').trim();
    fetch('/watch-rules', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(rule)
    }).then(answered).then(function () {
      say('已添加 “' + rule.name + '”。');
      form.reset();
      return loadRules();
    }).catch(function (e) { say(e.message); });
  });
  document.getElementById('test').addEventListener('click', function () {
    fetch('/watch-rules/test', { method: 'POST' }).then(answered).then(function () {
      say('测试提醒已发出。');
      return loadEvents();
    }).catch(function (e) { say(e.message); });
  });

  loadRules();
  loadEvents();
  setInterval(function () { loadRules(); loadEvents(); }, 5000);
}());
