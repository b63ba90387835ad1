// The page with a big search: the time from "Cauta inregistrari" to the frame that shows
// the answer, against the API's own time for the same search, and the wheel zoom of the
// timeline in frames. Run by hand (never by ctest), after a build:
//
//   node bench/page_bench.js [build]
//   PAGE_BENCH_SIZES=500,5000 node bench/page_bench.js   # recordings per camera
//
// For 2,000 and 20,000 recordings (four cameras of one simulated recorder), in one run,
// each figure the median of three: the API alone (the search request sent from here,
// answer read whole), the page (the click to the first frame drawn after the count shows),
// their ratio (goal: 4 or less), the longest task meanwhile, and the median of 30 wheel
// steps (three rounds of five in and five out) from the event to its frame, in 16.7 ms
// frames (goal: 3 or less), with the median of each round.
'use strict';

const path = require('node:path');
const root = path.join(__dirname, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
process.env.TARNOVID_BIN ||= path.join(build, 'tarnovid');
process.env.NVR_SIM_BIN ||= path.join(build, 'sim', 'nvr-sim');
module.paths.push(path.join(root, 'tests', 'browser', 'node_modules'));
const procs = require('../tests/browser/lib/procs');
const { launch, openPage } = require('../tests/browser/lib/browser');
const flows = require('../tests/browser/lib/flows');

const kFrame = 1000 / 60;
const kWheelRounds = 3;
const median = v => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];

// Days covering `perCam` recordings a quarter of an hour apart from 5 March 2024.
function toOf(perCam) {
  const end = new Date(Date.UTC(2024, 2, 5) + perCam * 15 * 60000 + 86400000);
  return end.toISOString().slice(0, 16);
}

async function measure(browser, perCam) {
  const sim = await flows.startSim(['--cameras', '4', '--recordings', String(perCam)]);
  const tv = await procs.startTarnovid();
  const { page } = await openPage(browser, tv.url, { viewport: { width: 1366, height: 768 } });
  await flows.connect(page, 0, sim);
  for (let id = 1; id <= 4; id++) await page.check(`input.cam[value="0:${id}"]`);
  const from = '2024-03-05T00:00', to = toOf(perCam);
  await page.fill('#from', from);
  await page.fill('#to', to);
  const body = JSON.stringify({ Cams: [1, 2, 3, 4].map(ID => ({ Nvr: 0, ID })), From: from, To: to, Offs: [0, 0, 0, 0] });
  const out = { rows: 0, api: [], page: [], after: [], parse: [], longest: [], wheel: [] };
  for (let rep = 0; rep < 3; rep++) {
    const t0 = performance.now();
    const res = await procs.api(tv, '/api/search', { method: 'POST', body });
    out.rows = JSON.parse(res.body).length;
    out.api.push(performance.now() - t0);

    await page.evaluate(() => {
      window.longest = 0;
      new PerformanceObserver(l => {
        for (const e of l.getEntries()) window.longest = Math.max(window.longest, e.duration);
      }).observe({ type: 'longtask' });
      document.getElementById('sst').textContent = '';
    });
    const shown = page.evaluate(() => new Promise(resolve => {
      const t = performance.now();
      new MutationObserver((m, o) => {
        if (!/inregistrari$/.test(document.getElementById('sst').textContent)) return;
        o.disconnect();
        requestAnimationFrame(() => {
          const c = new MessageChannel();
          c.port1.onmessage = () => { window.drawnAt = performance.now(); resolve(window.drawnAt - t); };
          c.port2.postMessage(0);
        });
      }).observe(document.getElementById('sst'), { childList: true, characterData: true, subtree: true });
      document.getElementById('searchbtn').click();
    }));
    out.page.push(await shown);
    out.longest.push(await page.evaluate(() => window.longest));
    // The page's own share: from the end of its answer's arrival to the drawn frame.
    out.after.push(await page.evaluate(() => {
      const e = performance.getEntriesByType('resource').filter(x => x.name.endsWith('/api/search')).at(-1);
      return window.drawnAt - e.responseEnd;
    }));
    out.parse.push(await page.evaluate(async b => {
      const text = await (await fetch('/api/search', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: b })).text();
      const t = performance.now();
      JSON.parse(text);
      return performance.now() - t;
    }, body));
  }

  await page.evaluate(() => {
    window.wheels = [];
    addEventListener('wheel', ev => requestAnimationFrame(() => {
      const c = new MessageChannel();
      c.port1.onmessage = () => window.wheels.push(performance.now() - ev.timeStamp);
      c.port2.postMessage(0);
    }), { capture: true });
  });
  // Three rounds of ten steps (five in, five out) with the pointer a third of the way
  // along the first lane; the last steps of a round reach the whole interval, where the
  // wheel scrolls the page instead, so each round brings the timeline back into view.
  for (let round = 0; round < kWheelRounds; round++) {
    await page.locator('#timeline').scrollIntoViewIfNeeded();
    const box = await page.locator('#timeline .lane .track').first().boundingBox();
    await page.mouse.move(box.x + box.width / 3, box.y + box.height / 2);
    for (let i = 0; i < 10; i++) {
      const n = round * 10 + i + 1;
      await page.mouse.wheel(0, i < 5 ? -300 : 300);
      await page.waitForFunction(k => window.wheels.length === k, n);
      // Idle frames between steps.
      await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
    }
  }
  out.wheel = await page.evaluate(() => window.wheels);
  await procs.stop(tv);
  await procs.stop(sim);
  return out;
}

(async () => {
  const browser = await launch();
  try {
    for (const perCam of (process.env.PAGE_BENCH_SIZES || "500,5000").split(",").map(Number)) {
      const m = await measure(browser, perCam);
      const api = median(m.api), pg = median(m.page);
      console.log(`${m.rows} recordings: API ${api.toFixed(0)} ms, page ${pg.toFixed(0)} ms, ` +
        `ratio ${(pg / api).toFixed(2)} (goal 4 or less); after its answer arrived ${median(m.after).toFixed(0)} ms ` +
        `(${(median(m.after) / api).toFixed(2)} of the API's time; JSON.parse alone ${median(m.parse).toFixed(0)} ms); longest task ${median(m.longest).toFixed(0)} ms; ` +
        `wheel step median ${(median(m.wheel) / kFrame).toFixed(2)} frames ` +
        `(${median(m.wheel).toFixed(1)} ms, worst ${Math.max(...m.wheel).toFixed(1)} ms; goal 3 or less; rounds ` +
        `${Array.from({ length: kWheelRounds }, (_, r) => r).map(r => (median(m.wheel.slice(r * 10, r * 10 + 10)) / kFrame).toFixed(2)).join(', ')})`);
    }
  } finally {
    await browser.close();
    await procs.stopAll();
  }
})().catch(e => { console.error(e); process.exit(1); });
