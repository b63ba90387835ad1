// Live pictures in the page: four tiles at most, each an image fed by /live through
// FFmpeg from the RTSP test server, closed again when the tiles go.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const procs = require('./lib/procs');
const { shareBrowser } = require('./lib/suite');
const flows = require('./lib/flows');
const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');

function artifacts() {
  const dir = process.env.BROWSER_ARTIFACTS || path.join(os.tmpdir(), 'tarnovid-browser-artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

let browser;
shareBrowser((b) => { browser = b; });

const ffmpegCount = tv => procs.childNames(tv.pid).filter(n => n === 'ffmpeg').length;

// The tiles once the pictures of quality `q` are in place (each address takes a ticket
// from the program first).
async function tiles(page, q) {
  await page.waitForFunction(want => {
    const imgs = [...document.querySelectorAll('#live img')];
    return imgs.length > 0 && imgs.every(i => i.src && new URL(i.src).searchParams.get('q') === want);
  }, q);
  return page.$$eval('#live > .tile', ds => ds.map(d => {
    const img = d.querySelector('img');
    const u = new URL(img.src);
    return { caption: d.querySelector('.cap span').textContent, nvr: u.searchParams.get('nvr'), ch: u.searchParams.get('ch'),
             q: u.searchParams.get('q'), t: u.searchParams.get('t'), k: u.searchParams.get('k'),
             src: img.src, path: u.pathname, width: img.naturalWidth };
  }));
}

test('six ticked cameras open four live pictures that show frames; stop closes them', async () => {
  await procs.startRtsp(flows.kUser, flows.kPass);
  const { sim, tv, page, seen } = await flows.setup(browser);
  // Four slots on the one recorder; only channel 1 has an RTSP stream.
  for (let i = 0; i < 4; i++) assert.match(await flows.connect(page, i, sim), /^Conectat: 3 camere/);
  for (const v of ['0:1', '1:1', '2:1', '3:1', '3:2', '3:3']) await page.check(`input.cam[value="${v}"]`);
  const searchTop = () => page.locator('#from').evaluate(e => e.getBoundingClientRect().top);
  const topBefore = await searchTop();
  await page.click('text=Vezi live');

  let shown = await tiles(page, 'sub');
  // Each picture carries a ticket of its own, never the secret.
  for (const t of shown) {
    assert.match(t.k, /^[0-9a-f]{32}$/);
    assert.ok(!t.src.includes(tv.secret), t.src);
  }
  assert.equal(new Set(shown.map(t => t.k)).size, shown.length);
  assert.deepEqual(shown.map(t => [t.caption, t.path, t.nvr, t.ch, t.q]), [
    ['NVR 1 - Camera 1', '/live', '0', '1', 'sub'], ['NVR 2 - Camera 1', '/live', '1', '1', 'sub'],
    ['NVR 3 - Camera 1', '/live', '2', '1', 'sub'], ['NVR 4 - Camera 1', '/live', '3', '1', 'sub']]);
  assert.match(shown[0].t, /^\d{13}$/);
  // Each tile: a 12 px caption over a black picture; the tiles stand beside the page,
  // which neither moves down nor lies under them.
  assert.deepEqual(await page.$$eval('#live > .tile', ds => ds.map(d => {
    const [cap, img] = [getComputedStyle(d.querySelector('.cap')), getComputedStyle(d.querySelector('img'))];
    return [cap.fontSize, img.backgroundColor];
  })), Array(4).fill(['12px', 'rgb(0, 0, 0)']));
  // (The page narrows for them, so its lines may wrap a little more.)
  assert.ok(await searchTop() < page.viewportSize().height, `the search is still on the first screen (${topBefore})`);
  const apart = await page.evaluate(() => {
    const live = document.getElementById('live').getBoundingClientRect();
    return [...document.querySelectorAll('main fieldset')].every(f => f.getBoundingClientRect().right <= live.left);
  });
  assert.ok(apart, 'no fieldset under the tiles');
  // Each picture has decoded a frame of the sub-stream, scaled to 640 pixels wide.
  await page.waitForFunction(() => [...document.querySelectorAll('#live img')]
    .every(i => i.naturalWidth === 640), null, { timeout: 30000 });
  assert.equal(ffmpegCount(tv), 4);
  // The pictures keep changing: a moving ball.
  const sample = () => page.evaluate(() => {
    const img = document.querySelector('#live img');
    const c = document.createElement('canvas');
    c.width = img.naturalWidth; c.height = img.naturalHeight;
    c.getContext('2d').drawImage(img, 0, 0);
    return c.toDataURL();
  });
  const first = await sample();
  await procs.until(async () => (await sample()) !== first, 10000, 'a new frame');

  // Pressing again with the main stream and a camera of slot 0 more replaces the tiles:
  // the first four in page order, the name as text, and the old streams closed.
  await page.check('input.cam[value="0:2"]');
  await page.check('#livemain');
  await page.click('text=Vezi live');
  shown = await tiles(page, 'main');
  assert.deepEqual(shown.map(t => [t.caption, t.nvr, t.ch, t.q]), [
    ['NVR 1 - Camera 1', '0', '1', 'main'], ['NVR 1 - ' + flows.kNastyName, '0', '2', 'main'],
    ['NVR 2 - Camera 1', '1', '1', 'main'], ['NVR 3 - Camera 1', '2', '1', 'main']]);
  assert.equal(await page.locator('#injected').count(), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  await page.waitForFunction(() => {
    const imgs = [...document.querySelectorAll('#live img')];
    return [0, 2, 3].every(k => imgs[k].naturalWidth === 1280);
  }, null, { timeout: 30000 });
  // Camera 2 has no stream: its FFmpeg ends by itself, the three others go on, and its
  // tile says so.
  await procs.until(() => ffmpegCount(tv) === 3, 15000, 'three live FFmpeg processes');
  const silent = page.locator('#live > .tile').nth(1).locator('.nopic');
  await silent.waitFor({ state: 'visible', timeout: 20000 });
  assert.equal(await silent.textContent(), 'Camera nu trimite imagine');
  assert.deepEqual(await page.$$eval('#live .nopic', ns => ns.map(n => !n.hidden)), [false, true, false, false]);

  // "Mareste" spreads a tile over most of the window; a second press shrinks it again.
  const big = page.locator('#live > .tile').first().getByRole('button', { name: 'Mareste' });
  await big.click();
  const box = await page.locator('#live > .tile').first().boundingBox();
  const win = page.viewportSize();
  assert.ok(box.width > win.width * 0.9 && box.height > win.height * 0.6, JSON.stringify(box));
  await page.screenshot({ path: path.join(artifacts(), 'live_enlarged.png') });
  await page.locator('#live > .tile').first().getByRole('button', { name: 'Micsoreaza' }).click();
  assert.ok((await page.locator('#live > .tile').first().boundingBox()).width < 400);

  await page.getByRole('button', { name: 'Opreste live' }).click();
  assert.equal(await page.locator('#live > *').count(), 0);
  await procs.until(() => ffmpegCount(tv) === 0, 15000, 'no live FFmpeg process left');
  assert.deepEqual(seen.refused, []);
});
