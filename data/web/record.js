// The record button of a room's page: starts a recording on the relay, or stops the one
// running, and says which in a sentence.
(function () {
  'use strict';
  var button = document.getElementById('record');
  var state = document.getElementById('recordState');
  if (!button) return;
  var room = button.getAttribute('data-room');
  var recording = false;

  function say(text) {
    state.textContent = text;
    state.hidden = !text;
  }
  function show(now) {
    recording = now;
    button.textContent = now ? '停止录制' : '录制';
    button.setAttribute('aria-pressed', now ? 'true' : 'false');
  }
  function refresh() {
    fetch('/recordings.json', { cache: 'no-store' }).then(function (answer) {
      if (answer.status === 404) {
        button.hidden = true;  // this relay does not record
        return null;
      }
      return answer.json();
    }).then(function (list) {
      if (!list) return;
      // Shown only where it works: hidden from the start, so a viewer never sees it vanish.
      button.hidden = !list.mayChange;
      show(list.running.some(function (r) { return r.room === room; }));
    }).catch(function () {});
  }
  button.addEventListener('click', function () {
    button.disabled = true;
    fetch('/record/' + room, { method: recording ? 'DELETE' : 'POST' }).then(function (answer) {
      if (answer.status === 403) throw new Error('只有这台机器（或 --allow-recording-from 的网络）能录制。');
      if (!answer.ok) {
        // The relay says why in one line: no space, the room not live, the service down.
        return answer.text().then(function (why) {
          throw new Error('录制没能开始（' + answer.status + '）：' + why.trim());
        });
      }
      return answer.json();
    }).then(function (result) {
      show(result.recording);
      say(result.recording ? '正在录制，一个节目一个文件。' : '录像已经保存。');
    }).catch(function (error) {
      say(error.message);
    }).then(function () { button.disabled = false; });
  });
  refresh();
})();
