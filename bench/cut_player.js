// cut_player.js: what Chromium's <video> shows of cut and joined files made from marked
// recordings (the frame number drawn into each picture; see tests/support/media.h).
//
//   node bench/cut_player.js DIR          (DIR from: build/bench/bench_cut --player-files DIR)
//
// Serves DIR on 127.0.0.1 and loads every .mp4 in it into a <video> of Debian's chromium
// (driven by playwright-core from tests/browser; run "npm ci" there first). For each file
// it prints the duration Chromium gives, the frame shown at currentTime 0 and just before
// the end, and the frame shown every half second, as "time=frame" pairs.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { chromium } = require(path.join(__dirname, '../tests/browser/node_modules/playwright-core'));
const { findChromium } = require(path.join(__dirname, '../tests/browser/lib/browser.js'));

const dir = process.argv[2];
if (!dir) {
  console.error('usage: node bench/cut_player.js DIR');
  process.exit(2);
}

// The files of DIR, with byte ranges, as a browser asks for media.
function serve(req, res) {
  const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname).slice(1);
  if (name === '') {
    res.setHeader('content-type', 'text/html');
    return res.end('<video id="v" muted></video><canvas id="c" width="256" height="16"></canvas>');
  }
  const file = path.join(dir, path.basename(name));
  fs.stat(file, (err, st) => {
    if (err) { res.statusCode = 404; return res.end(); }
    let start = 0, end = st.size - 1;
    const m = /bytes=(\d+)-(\d*)/.exec(req.headers.range || '');
    if (m) {
      start = Number(m[1]);
      if (m[2]) end = Number(m[2]);
      res.statusCode = 206;
      res.setHeader('content-range', `bytes ${start}-${end}/${st.size}`);
    }
    res.setHeader('content-type', 'video/mp4');
    res.setHeader('accept-ranges', 'bytes');
    res.setHeader('content-length', end - start + 1);
    fs.createReadStream(file, { start, end }).pipe(res);
  });
}

// Runs in the page: loads src and reads the frame number of the pictures shown.
async function look(src) {
  const v = document.getElementById('v');
  const g = document.getElementById('c').getContext('2d', { willReadFrequently: true });
  const number = () => {
    g.drawImage(v, 0, 0, 256, 16, 0, 0, 256, 16);
    const d = g.getImageData(0, 8, 256, 1).data;
    let n = 0;
    for (let bit = 0; bit < 16; bit++) if (d[(bit * 16 + 8) * 4] > 128) n |= 1 << bit;
    return n;
  };
  const once = (name) => new Promise((ok, bad) => {
    v.addEventListener(name, ok, { once: true });
    v.addEventListener('error', () => bad(new Error('media error ' + (v.error && v.error.message))), { once: true });
  });
  // A seek is done when the picture for the new time has been presented; a paused
  // video may present it before the callback is asked for, so a short wait stands in.
  const at = async (t) => {
    const seeked = once('seeked');
    v.currentTime = t;
    await seeked;
    await Promise.race([new Promise((ok) => v.requestVideoFrameCallback(() => ok())),
                        new Promise((ok) => setTimeout(ok, 250))]);
    return number();
  };
  try {
    const loaded = once('loadeddata');
    v.src = src;
    await loaded;
    const out = { duration: v.duration, atStart: await at(0), atEnd: await at(v.duration - 0.02), every: [] };
    for (let t = 0.02; t < v.duration; t += 0.5) out.every.push(`${t.toFixed(2)}=${await at(t)}`);
    return out;
  } catch (e) {
    return { error: String(e), canPlay: v.canPlayType('video/mp4; codecs="avc1.64000d"') };
  }
}

async function main() {
  const server = http.createServer(serve);
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const browser = await chromium.launch({
    executablePath: findChromium(), headless: true,
    args: ['--headless', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(30000);
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    for (const f of fs.readdirSync(dir).filter((n) => n.endsWith('.mp4')).sort()) {
      const r = await page.evaluate(look, '/' + encodeURIComponent(f));
      if (r.error) { console.log(`${f}: ${r.error} (canPlayType: "${r.canPlay}")`); continue; }
      console.log(`${f}: duration ${r.duration.toFixed(3)} s, at 0: frame ${r.atStart}, at the end: frame ${r.atEnd}`);
      console.log('  ' + r.every.join(' '));
    }
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
