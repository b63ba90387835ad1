// The recordings as a timeline above the table: a lane per searched camera and a span per
// recording, a click that ticks the span's row, a drag that searches the dragged range,
// "Inapoi" back to the search before, and a wheel that zooms only the view.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const procs = require('./lib/procs');
const { sent } = require('./lib/browser');
const { shareBrowser } = require('./lib/suite');
const flows = require('./lib/flows');

let browser;
shareBrowser((b) => { browser = b; });

const kMinute = 60000;

// A time text of the page ("2024-03-05T07:08") or of a row ("2024-03-05T07:08:09Z") in
// milliseconds, read as UTC like the page does.
function ms(text) {
  const m = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d)(?::(\d\d)Z)?$/.exec(text);
  assert.ok(m, `a time: ${text}`);
  return Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +(m[6] || 0));
}

// What the timeline shows, in page pixels.
async function timeline(page) {
  return page.evaluate(() => {
    const box = e => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top }; };
    return {
      visible: !document.getElementById('timeline').hidden,
      view: document.getElementById('tlview').textContent,
      back: !document.getElementById('back').disabled,
      lanes: [...document.querySelectorAll('#timeline .lane')].map(l => ({
        label: l.textContent,
        track: box(l.querySelector('.track')),
        spans: [...l.querySelectorAll('.span')].map(s => ({
          k: Number(s.dataset.k), title: s.title, on: s.classList.contains('on'), ...box(s) })),
      })),
      ticks: [...document.querySelectorAll('#timeline .tick')].map(t => {
        const r = t.getBoundingClientRect();
        return { text: t.textContent, x: (r.left + r.right) / 2 };
      }),
    };
  });
}

// The pixel of time t on a track that shows the view [v0, v1].
const xOf = (track, v0, v1, t) => track.left + (t - v0) / (v1 - v0) * (track.right - track.left);

// Every lane shows exactly the rows of its camera that the view [v0, v1] touches, in the
// table's order, each span from its start to its end clipped to [t0, t1], within a pixel.
function assertSpans(tl, rows, lanes, t0, t1, v0 = t0, v1 = t1) {
  assert.deepEqual(tl.lanes.map(l => l.label), lanes.map(l => l.label));
  const seen = r => Math.max(ms(r.start), t0, v0) < Math.min(ms(r.end), t1, v1);
  tl.lanes.forEach((lane, j) => {
    const want = rows.map((r, k) => ({ r, k }))
      .filter(({ r }) => r.nvr === lanes[j].nvr && r.cam === lanes[j].cam && seen(r));
    assert.deepEqual(lane.spans.map(s => s.k), want.map(w => w.k), `rows of ${lane.label}`);
    lane.spans.forEach((s, i) => {
      const r = want[i].r;
      const a = xOf(lane.track, v0, v1, Math.max(ms(r.start), t0));
      const b = xOf(lane.track, v0, v1, Math.min(ms(r.end), t1));
      // Spans outside the view are clipped by their track; compare the visible ones.
      if (b < lane.track.left || a > lane.track.right) return;
      assert.ok(Math.abs(s.left - a) <= 1 && Math.abs(s.right - b) <= 1,
        `span ${s.k} at ${s.left}..${s.right}, want ${a}..${b}`);
    });
  });
}

// The scale's labels sit at their times within a pixel.
function assertTicks(tl, v0, v1) {
  const track = tl.lanes[0].track;
  const day = ms('2024-03-05T00:00');
  for (const t of tl.ticks) {
    if (!/^\d\d:\d\d$/.test(t.text)) continue;
    const [h, m] = t.text.split(':').map(Number);
    // The day of the label: the one of the view's days that puts it inside the view.
    let at = day + (h * 60 + m) * kMinute;
    while (at < v0 - kMinute) at += 86400000;
    assert.ok(Math.abs(t.x - xOf(track, v0, v1, at)) <= 1, `label ${t.text} at ${t.x}`);
  }
}

// Drags across lane `j` from time a to time b of the view [v0, v1].
async function drag(page, tl, j, v0, v1, a, b) {
  const { track } = tl.lanes[j];
  const y = track.top + 9;
  await page.mouse.move(xOf(track, v0, v1, a), y);
  await page.mouse.down();
  await page.mouse.move((xOf(track, v0, v1, a) + xOf(track, v0, v1, b)) / 2, y, { steps: 4 });
  await page.mouse.move(xOf(track, v0, v1, b), y, { steps: 4 });
  await page.mouse.up();
}

// Waits for the answer of the search that the page sends next, and its status.
async function searched(page, start) {
  const answer = page.waitForResponse(r => new URL(r.url()).pathname === '/api/search');
  await start();
  const rows = await (await answer).json();
  await page.waitForFunction(() => !/^Caut\.\.\./.test(document.getElementById('sst').textContent));
  return rows;
}

function artifacts() {
  const dir = process.env.BROWSER_ARTIFACTS || path.join(os.tmpdir(), 'tarnovid-browser-artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

test('a day with gaps on three cameras: lanes, spans, scale; a click ticks the row; the wheel zooms the view only', async () => {
  const { sim, page, seen } = await flows.setup(browser, { simArgs: [
    '--recordings', '96', '--camera-name', '1=Intrare', '--camera-name', '2=Curte spate',
    '--camera-name', '3=Parcare', '--gap', '1=02:00-05:30', '--gap', '2=11:00-12:15',
    '--gap', '2=20:00-22:00', '--gap', '3=07:30-09:00', '--gap', '3=15:50-17:00'] });
  await page.setViewportSize({ width: 1000, height: 900 });
  await flows.connect(page, 0, sim);
  assert.equal(await page.locator('#timeline').isVisible(), false, 'no timeline before a search');
  const rows = await searched(page, () => flows.search(page, [[0, 1], [0, 2], [0, 3]],
    '2024-03-05T00:00', '2024-03-05T23:59'));
  const t0 = ms('2024-03-05T00:00'), t1 = ms('2024-03-05T23:59');
  const lanes = ['Intrare', 'Curte spate', 'Parcare'].map(cam => ({ nvr: 0, cam, label: 'NVR 1 - ' + cam }));
  let tl = await timeline(page);
  assert.equal(tl.visible, true);
  assert.equal(tl.view, '05.03.2024 00:00 - 23:59');
  assert.equal(tl.back, false, 'nothing to go back to');
  assertSpans(tl, rows, lanes, t0, t1);
  assert.deepEqual(tl.lanes.map(l => l.spans.length), [82, 83, 85]);
  assert.equal(tl.lanes[0].spans[0].title, '2024-03-05 00:00:00 - 2024-03-05 00:10:00');
  // At 1000 px a day is labelled every two hours.
  assert.deepEqual(tl.ticks.map(t => t.text),
    ['00:00', '02:00', '04:00', '06:00', '08:00', '10:00', '12:00', '14:00', '16:00', '18:00', '20:00', '22:00']);
  assertTicks(tl, t0, t1);
  await page.locator('#timeline').screenshot({ path: path.join(artifacts(), 'timeline_day_gaps.png') });
  await page.screenshot({ path: path.join(artifacts(), 'timeline_page.png'), fullPage: true });

  // A click on a span ticks its row; a second one unticks it; a tick in the table marks
  // the span.
  const k = tl.lanes[1].spans[40].k;
  const box = page.locator(`#tb input.cl[value="${k}"]`);
  const span = page.locator(`#timeline .span[data-k="${k}"]`);
  await span.click();
  assert.equal(await box.isChecked(), true);
  assert.match(await span.getAttribute('class'), /\bon\b/);
  await span.click();
  assert.equal(await box.isChecked(), false);
  assert.doesNotMatch(await span.getAttribute('class'), /\bon\b/);
  // The table builds only the rows in view: back to its top for row 3.
  await page.locator('#clips').evaluate(e => { e.scrollTop = 0; });
  await page.locator('#tb input.cl[value="3"]').check();
  assert.deepEqual((await timeline(page)).lanes.flatMap(l => l.spans.filter(s => s.on).map(s => s.k)), [3]);
  // Right walks a lane's marks one by one in time order, and Left back.
  await page.locator(`#timeline .span[data-k="${tl.lanes[0].spans[0].k}"]`).focus();
  for (let i = 0; i < 40; i++) await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.k), String(tl.lanes[0].spans[40].k));
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.k), String(tl.lanes[0].spans[39].k));

  // Zooming in around 12:00 keeps the time under the pointer there, labels minutes, and
  // sends nothing; zooming out again shows the whole day. (Pointer events carry whole
  // pixels: the time kept is that of the pixel.)
  const { track } = tl.lanes[0];
  const x = Math.round(xOf(track, t0, t1, ms('2024-03-05T12:00')));
  const kept = t0 + (x - track.left) / (track.right - track.left) * (t1 - t0);
  await page.mouse.move(x, track.top + 9);
  for (let i = 0; i < 3; i++) await page.mouse.wheel(0, -600);
  await page.waitForFunction(() => document.getElementById('tlview').textContent.startsWith('Vedere marita'));
  await page.waitForFunction(() => [...document.querySelectorAll('#timeline .tick')].some(t => !t.textContent.endsWith(':00')));
  tl = await timeline(page);
  // The view, read back from two labels of the scale.
  const [p, q] = [tl.ticks[0], tl.ticks.at(-1)];
  const at = t => ms('2024-03-05T' + t.text);
  const perPx = (at(q) - at(p)) / (q.x - p.x);
  const v0 = at(p) - (p.x - track.left) * perPx, v1 = v0 + (track.right - track.left) * perPx;
  assert.ok(v1 - v0 < 3 * 3600000, `zoomed to ${(v1 - v0) / kMinute} minutes`);
  assert.ok(Math.abs(xOf(track, v0, v1, kept) - x) <= 1, 'the time under the pointer stays there');
  assertSpans(tl, rows, lanes, t0, t1, v0, v1);
  assertTicks(tl, v0, v1);
  assert.equal(sent(seen, '/api/search').length, 1, 'zooming searches nothing');
  assert.deepEqual([await page.inputValue('#from'), await page.inputValue('#to')],
    ['2024-03-05T00:00', '2024-03-05T23:59']);
  for (let i = 0; i < 6; i++) await page.mouse.wheel(0, 600);
  await page.waitForFunction(() => document.getElementById('tlview').textContent === '05.03.2024 00:00 - 23:59');
  assertSpans(await timeline(page), rows, lanes, t0, t1);
  assert.deepEqual(seen.refused, []);
});

test('a drag searches the dragged range and the download cuts to it; "Inapoi" goes back; new and empty searches', async () => {
  const { sim, page, seen } = await flows.setup(browser, { simArgs: ['--recordings', '24', '--recording-size', '2000'] });
  await flows.connect(page, 0, sim);
  const t0 = ms('2024-03-05T00:00'), t1 = ms('2024-03-05T06:00');
  const first = await searched(page, () => flows.search(page, [[0, 1], [0, 2]], '2024-03-05T00:00', '2024-03-05T06:00'));
  const lanes = [1, 2].map(id => {
    const cam = id === 2 ? flows.kNastyName : 'Camera 1';
    return { nvr: 0, cam, label: 'NVR 1 - ' + cam };
  });
  let tl = await timeline(page);
  assertSpans(tl, first, lanes, t0, t1);
  assert.equal(await page.locator('#injected').count(), 0, 'the camera name is text in its lane');

  // A drag from 01:00:20 to 02:30:40 over the spans ticks nothing and searches 01:00 to
  // 02:31 with the same cameras and offsets.
  const narrowed = await searched(page, () => drag(page, tl, 0, t0, t1, t0 + 60 * kMinute + 20000, t0 + 150 * kMinute + 40000));
  const bodies = sent(seen, '/api/search').map(r => r.json);
  assert.deepEqual(bodies[1], { ...bodies[0], From: '2024-03-05T01:00', To: '2024-03-05T02:31' });
  assert.deepEqual([await page.inputValue('#from'), await page.inputValue('#to')],
    ['2024-03-05T01:00', '2024-03-05T02:31']);
  assert.equal(await page.locator('#sst').textContent(), narrowed.length + ' inregistrari');
  assert.equal((await flows.tableText(page)).length, narrowed.length + 1);
  assert.equal(await page.locator('#tb input.cl:checked').count(), 0);
  tl = await timeline(page);
  assert.equal(tl.view, '05.03.2024 01:00 - 02:31');
  assert.equal(tl.back, true);
  // 00:50-01:00 ends at 01:00 and is not listed; 02:30-02:40 is cut at 02:31.
  assertSpans(tl, narrowed, lanes, ms('2024-03-05T01:00'), ms('2024-03-05T02:31'));
  assertTicks(tl, ms('2024-03-05T01:00'), ms('2024-03-05T02:31'));

  // The download of the span clicked cuts to the dragged range, whatever the fields say.
  await page.fill('#from', '2024-03-05T00:00');
  const k = tl.lanes[1].spans[2].k;
  await page.locator(`#timeline .span[data-k="${k}"]`).click();
  await page.fill('#dir', procs.tempDir('tv-dl-'));
  await page.click('text=Descarca');
  await procs.until(() => sent(seen, '/api/download').length === 1, 10000, 'the download request');
  const [req] = sent(seen, '/api/download').map(r => r.json);
  assert.deepEqual([req.From, req.To, req.Clips], ['2024-03-05T01:00', '2024-03-05T02:31', [narrowed[k]]]);

  // "Inapoi" searches the first interval again and puts it back in the fields.
  const again = await searched(page, () => page.click('#back'));
  assert.deepEqual(sent(seen, '/api/search').map(r => r.json)[2], bodies[0]);
  assert.deepEqual(again, first);
  assert.deepEqual([await page.inputValue('#from'), await page.inputValue('#to')],
    ['2024-03-05T00:00', '2024-03-05T06:00']);
  tl = await timeline(page);
  assert.equal(tl.back, false);
  assertSpans(tl, first, lanes, t0, t1);

  // A new search with three cameras gives three lanes; one that finds nothing gives
  // three empty lanes, and "Inapoi" comes back from it.
  const lanes3 = [...lanes, { nvr: 0, cam: 'Camera 3', label: 'NVR 1 - Camera 3' }];
  const third = await searched(page, () => flows.search(page, [[0, 3]], '2024-03-05T03:00', '2024-03-05T05:00'));
  assertSpans(await timeline(page), third, lanes3, ms('2024-03-05T03:00'), ms('2024-03-05T05:00'));
  assert.equal(await flows.search(page, [], '2023-01-01T00:00', '2023-01-01T01:00'), '0 inregistrari');
  tl = await timeline(page);
  assert.deepEqual(tl.lanes.map(l => [l.label, l.spans.length]), lanes3.map(l => [l.label, 0]));
  assert.equal(tl.view, '01.01.2023 00:00 - 01:00');
  await searched(page, () => page.click('#back'));
  assertSpans(await timeline(page), third, lanes3, ms('2024-03-05T03:00'), ms('2024-03-05T05:00'));
  assert.deepEqual(seen.refused, []);
});

test('2,000 recordings on four NVRs and sixteen cameras', async t => {
  const simArgs = ['--cameras', '4', '--recordings', '125'];
  const { sim, page, seen } = await flows.setup(browser, { simArgs });
  const sims = [sim];
  for (let i = 1; i < 4; i++) sims.push(await flows.startSim(simArgs));
  for (let i = 0; i < 4; i++) assert.match(await flows.connect(page, i, sims[i]), /^Conectat: 4 camere/);
  const ticks = [];
  for (let i = 0; i < 4; i++) for (let id = 1; id <= 4; id++) ticks.push([i, id]);

  // Times from an input (the search's answer arriving, a wheel step, a click on a span)
  // to the end of the frame that shows its effect: a task posted from the next animation
  // frame runs once that frame has been drawn.
  await page.evaluate(() => {
    const painted = () => new Promise(resolve => requestAnimationFrame(() => {
      const c = new MessageChannel();
      c.port1.onmessage = () => resolve(performance.now());
      c.port2.postMessage(0);
    }));
    window.took = { search: [], wheel: [], pointerup: [] };
    new MutationObserver(async () => {
      if (!/inregistrari$/.test(document.getElementById('sst').textContent)) return;
      const answer = performance.getEntriesByType('resource').filter(e => e.name.endsWith('/api/search')).at(-1);
      window.took.search.push((await painted()) - answer.responseEnd);
    }).observe(document.getElementById('sst'), { childList: true, characterData: true, subtree: true });
    for (const type of ['wheel', 'pointerup']) {
      addEventListener(type, async ev => window.took[type].push((await painted()) - ev.timeStamp), { capture: true });
    }
  });
  const rows = await searched(page, () => flows.search(page, ticks, '2024-03-05T00:00', '2024-03-06T08:00'));
  assert.equal(rows.length, 2000);
  const lanes = ticks.map(([i, id]) => {
    const cam = id === 2 ? flows.kNastyName : 'Camera ' + id;
    return { nvr: i, cam, label: `NVR ${i + 1} - ${cam}` };
  });
  const tl = await timeline(page);
  assert.equal(tl.lanes.flatMap(l => l.spans).length, 2000);
  assertSpans(tl, rows, lanes, ms('2024-03-05T00:00'), ms('2024-03-06T08:00'));
  assert.ok(tl.ticks.some(x => x.text === '06.03'), 'midnight labelled with its date');

  // Ten wheel steps in and out, one at a time, and a click on a span and another one.
  await page.locator('#timeline').scrollIntoViewIfNeeded();
  const { track } = (await timeline(page)).lanes[5];
  await page.mouse.move(track.left + (track.right - track.left) / 3, track.top + 9);
  for (let i = 0; i < 10; i++) {
    await page.mouse.wheel(0, i < 5 ? -300 : 300);
    await page.waitForFunction(n => window.took.wheel.length === n, i + 1);
  }
  const span = page.locator('#timeline .span[data-k="700"]');
  const clicks = await page.evaluate(() => window.took.pointerup.length);
  await span.click();
  await span.click();
  await page.waitForFunction(n => window.took.pointerup.length === n + 2, clicks);
  assert.equal(await page.locator('#tb input.cl[value="700"]').isChecked(), false);

  const took = await page.evaluate(() => window.took);
  const fmt = v => v.toFixed(1) + ' ms';
  const median = v => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const line = `2000 recordings: the search's answer to its drawn frame ${fmt(took.search[0])}; ` +
    `a wheel step ${fmt(median(took.wheel))} (median of 10, worst ${fmt(Math.max(...took.wheel))}); ` +
    `a click on a span ${took.pointerup.slice(clicks).map(fmt).join(', ')}`;
  t.diagnostic(line);
  fs.writeFileSync(path.join(artifacts(), 'timeline_timing.txt'), line + '\n');
  assert.deepEqual(seen.refused, []);
});
