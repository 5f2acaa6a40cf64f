// Drives Debian's Chromium, headless, over the DevTools protocol (puppeteer-core), for the web
// player's tests and figures. Prints one JSON object on standard output.
//   node browser-check.cjs play URL [FIRST]  waits for the video to play past 1 s (after
//                                            opening FIRST in the same browser, if given)
//   node browser-check.cjs message URL       waits for the page's message to show
//   node browser-check.cjs search URL TEXT   rooms shown before and after typing TEXT
//   node browser-check.cjs firstframe URL N  milliseconds from opening URL to the first frame
//   node browser-check.cjs screenshot URL FILE   a picture of the page (once a video plays)
//   node browser-check.cjs watchrule URL JSON    adds the rule {name, rooms, title} on the
//                                                watch rules' page, then waits for an event
//                                                whose text holds JSON's "expect" to be delivered
// A phone-sized window (390 x 844) unless WIDE=1.
'use strict';
const path = require('path');
const cache = process.env.TROVELIN_WEB_CACHE ||
    path.join(process.env.XDG_CACHE_HOME || path.join(process.env.HOME, '.cache'), 'trovelin/web');
const puppeteer = require(path.join(cache, 'node_modules/puppeteer-core'));

const [mode, url, extra] = process.argv.slice(2);
const deadline = (ms) => Date.now() + ms;

async function waitFor(page, test, ms, arg) {
  const until = deadline(ms);
  while (Date.now() < until) {
    const value = await page.evaluate(test, arg);
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return null;
}

function state(page) {
  return page.evaluate(() => {
    const video = document.querySelector('video');
    const message = document.getElementById('message');
    return {
      player: document.documentElement.getAttribute('data-player'),
      currentTime: video ? video.currentTime : null,
      message: message && !message.hidden ? message.textContent : '',
    };
  });
}

async function open(browser, target) {
  const page = await browser.newPage();
  if (!process.env.WIDE) {
    await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
  }
  page.on('pageerror', (error) => process.stderr.write('page error: ' + error.message + '\n'));
  await page.goto(target, { waitUntil: 'domcontentloaded', timeout: 20000 });
  return page;
}

(async () => {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
  });
  let result = {};
  try {
    if (mode === 'play') {
      if (extra) await (await open(browser, extra)).close();
      const page = await open(browser, url);
      await waitFor(page, () => {
        const video = document.querySelector('video');
        return video && video.currentTime > 1;
      }, 30000);
      result = await state(page);
    } else if (mode === 'message') {
      const page = await open(browser, url);
      await waitFor(page, () => {
        const message = document.getElementById('message');
        return message && !message.hidden && message.textContent.length > 0;
      }, 15000);
      result = await state(page);
    } else if (mode === 'failed') {
      // The recordings page: what it says of recordings that could not start.
      const page = await open(browser, url);
      await waitFor(page, () => !document.getElementById('failedPart').hidden, 15000);
      result.failed = await page.evaluate(() =>
        Array.from(document.querySelectorAll('#failed li')).map((li) => li.textContent));
    } else if (mode === 'search') {
      const page = await open(browser, url);
      const shown = () => page.evaluate(() =>
        Array.from(document.querySelectorAll('#rooms .room'))
            .filter((room) => !room.hidden)
            .map((room) => room.querySelector('.title').textContent));
      result.before = await shown();
      await page.type('#search', extra);
      result.after = await shown();
      result.noneShown = await page.evaluate(() => !document.getElementById('none').hidden);
      // Markup in a title must stay text: no element of it may exist.
      result.injected = await page.evaluate(() => document.querySelectorAll('#rooms img, #rooms script, #rooms b').length);
      result.width = await page.evaluate(() => document.documentElement.scrollWidth);
    } else if (mode === 'screenshot') {
      const page = await open(browser, url);
      await waitFor(page, () => {
        const video = document.querySelector('video');
        return !video || video.currentTime > 2.5;
      }, 30000);
      await page.screenshot({ path: extra });
      result = await state(page);
    } else if (mode === 'watchrule') {
      const rule = JSON.parse(extra);
      const page = await open(browser, url);
      // The page has loaded its rules once: its script is at work.
      await waitFor(page, () => document.querySelectorAll('#rules li').length > 0, 30000);
      await page.type('input[name=name]', rule.name);
      await page.type('input[name=rooms]', rule.rooms);
      await page.type('input[name=title]', rule.title);
      await page.click('#add button[type=submit]');
      result.added = Boolean(await waitFor(page, (name) =>
        document.getElementById('rules').textContent.includes(name), 30000, rule.name));
      result.event = await waitFor(page, (expect) => {
        const found = Array.from(document.querySelectorAll('#events .event'))
            .map((li) => li.textContent)
            .find((text) => text.includes(expect) && text.includes('已送达'));
        return found || null;
      }, 60000, rule.expect);
      result.width = await page.evaluate(() => document.documentElement.scrollWidth);
      result.message = (await state(page)).message;
    } else if (mode === 'firstframe') {
      result.ms = [];
      for (let i = 0; i < Number(extra || 10); i++) {
        const page = await browser.newPage();
        const started = Date.now();
        await page.goto(url, { waitUntil: 'domcontentloaded' });
        await waitFor(page, () => {
          const video = document.querySelector('video');
          return video && video.readyState >= 2 && video.currentTime > 0;
        }, 30000);
        result.ms.push(Date.now() - started);
        await page.close();
      }
    }
  } finally {
    await browser.close();
  }
  process.stdout.write(JSON.stringify(result) + '\n');
})().catch((error) => {
  process.stdout.write(JSON.stringify({ error: String(error) }) + '\n');
  process.exit(1);
});
