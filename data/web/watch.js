// Plays the room's stream: by the browser itself where it plays HLS (Safari, recent Chromium),
// else with hls.js; what goes wrong is said in a sentence, never left as a blank box.
(function () {
  'use strict';
  var video = document.getElementById('player');
  var message = document.getElementById('message');
  var source = video.getAttribute('data-src');
  var forceHlsJs = /[?&]player=hlsjs(&|$)/.test(location.search);
  var nativeHls = video.canPlayType('application/vnd.apple.mpegurl') !== '';

  function say(text) {
    message.textContent = text;
    message.hidden = !text;
  }
  function using(player) {
    document.documentElement.setAttribute('data-player', player);
  }
  function start() {
    var playing = video.play();
    if (playing && playing.catch) {
      // Only a browser that wants a tap before sound says so; other failures speak for
      // themselves through the error handlers.
      playing.catch(function (error) {
        if (error && error.name === 'NotAllowedError') say('点一下画面开始播放。');
      });
    }
  }
  video.addEventListener('playing', function () { say(''); });

  if (nativeHls && !forceHlsJs) {
    using('native');
    video.addEventListener('error', function () {
      say('这个直播现在播放不了，可能已经下播。稍后再试。');
    });
    video.src = source;
    start();
  } else if (window.Hls && window.Hls.isSupported()) {
    using('hls.js');
    var Hls = window.Hls;
    var hls = new Hls({ enableWorker: true, lowLatencyMode: false });
    var mediaRecoveries = 0;
    var networkRetries = 0;
    hls.on(Hls.Events.FRAG_LOADED, function () { networkRetries = 0; });
    hls.on(Hls.Events.ERROR, function (event, data) {
      if (!data.fatal) return;
      var status = data.response ? data.response.code : 0;
      // The relay's 4xx for the playlist means the room has no stream: retrying cannot help.
      var gone = data.type === Hls.ErrorTypes.NETWORK_ERROR && status >= 400 && status < 500;
      if (data.type === Hls.ErrorTypes.NETWORK_ERROR && !gone && networkRetries < 10) {
        networkRetries++;
        say('网络中断，正在重新连接……');
        setTimeout(function () {
          if (data.details === Hls.ErrorDetails.MANIFEST_LOAD_ERROR ||
              data.details === Hls.ErrorDetails.MANIFEST_LOAD_TIMEOUT) {
            hls.loadSource(source);
          } else {
            hls.startLoad();
          }
        }, 1000 * networkRetries);
      } else if (data.type === Hls.ErrorTypes.MEDIA_ERROR && mediaRecoveries < 3) {
        mediaRecoveries++;
        say('画面出错，正在恢复……');
        hls.recoverMediaError();
      } else {
        say('这个直播播放不了（' + data.details + '），可能已经下播。稍后再试。');
        hls.destroy();
      }
    });
    hls.loadSource(source);
    hls.attachMedia(video);
    hls.on(Hls.Events.MANIFEST_PARSED, start);
  } else if (!window.Hls) {
    using('none');
    say('这个浏览器不能自己播放 HLS，而中继上没有安装 hls.js（在中继的机器上运行 ' +
        'scripts/install-deps web，然后重新构建）。可以用 VLC 或 mpv 打开下面的地址。');
  } else {
    using('none');
    say('这个浏览器播放不了 HLS（没有 Media Source Extensions）。' +
        '可以用 VLC 或 mpv 打开下面的地址。');
  }
})();
