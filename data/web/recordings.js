// The relay's recordings: what runs now (with a stop button) and the finished files, which
// the browser plays here when it can (.mp4, .mkv) and offers to save otherwise.
(function () {
  'use strict';
  var running = document.getElementById('running');
  var finished = document.getElementById('finished');
  var failed = document.getElementById('failed');
  var failedPart = document.getElementById('failedPart');
  var player = document.getElementById('player');

  var say = TrovelinLists.say;
  var item = TrovelinLists.item;
  function megabytes(bytes) { return (bytes / 1e6).toFixed(1) + ' MB'; }
  function fileUrl(name) { return '/recordings/' + encodeURIComponent(name); }

  function load() {
    fetch('/recordings.json', { cache: 'no-store' }).then(function (answer) {
      if (answer.status === 404) throw new Error('这个中继没有开录制（--record-dir）。');
      return answer.json();
    }).then(function (list) {
      running.textContent = '';
      finished.textContent = '';
      if (!list.running.length) item(running, '没有', '');
      list.running.forEach(function (r) {
        var li = item(running, r.title || ('房间 ' + r.room),
                      ' 房间 ' + r.room + ' · ' + Math.round(r.seconds / 60) + ' 分钟 · ' +
                      megabytes(r.bytes) + (r.missedSegments ? ' · 缺 ' + r.missedSegments + ' 段' : ''));
        if (!list.mayChange) return;  // stopping is for whom may change things
        var stop = document.createElement('button');
        stop.type = 'button';
        stop.textContent = '停止';
        stop.addEventListener('click', function () {
          stop.disabled = true;
          fetch('/record/' + r.room, { method: 'DELETE' }).then(load);
        });
        li.appendChild(stop);
      });
      // A recording that could not start or ended early, with why: never a silent gap.
      failed.textContent = '';
      failedPart.hidden = !(list.failed && list.failed.length);
      (list.failed || []).forEach(function (f) {
        item(failed, '房间 ' + f.room,
             ' ' + f.time.replace('T', ' ').replace('Z', ' UTC') + ' · ' + f.reason);
      });
      if (!list.finished.length) item(finished, '还没有', '');
      list.finished.forEach(function (f) {
        var whole = f.gaps.length === 0 ? '完整' : '缺 ' + f.gaps.length + ' 处';
        var li = item(finished, f.title || ('房间 ' + f.room),
                      ' ' + f.started.replace('T', ' ').replace('Z', ' UTC') + ' · ' +
                      megabytes(f.bytes) + ' · ' + whole);
        var link = document.createElement('a');
        link.href = fileUrl(f.file);
        link.textContent = f.file;
        link.className = 'file';
        if (/\.(mp4|mkv)$/.test(f.file)) {
          link.addEventListener('click', function (event) {
            event.preventDefault();
            player.hidden = false;
            player.src = fileUrl(f.file);
            player.play().catch(function () {});
          });
        } else {
          link.setAttribute('download', '');
        }
        li.appendChild(link);
      });
      say('');
    }).catch(function (error) { say(error.message); });
  }
  load();
  setInterval(load, 10000);
})();
