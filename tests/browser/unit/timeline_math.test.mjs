// The timeline's arithmetic on its own: the scale, zoom and shift of the view, clipping,
// drags and lanes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as tm from '../../../web/timeline_math.js';

const at = text => tm.wallMs(tm.pageForm, text);
const day0 = at('2024-03-05T00:00'), day1 = at('2024-03-05T23:59');

test('time texts of the page and of the recorder', () => {
  assert.equal(at('2024-03-05T07:08'), Date.UTC(2024, 2, 5, 7, 8));
  assert.equal(tm.wallMs(tm.isapiForm, '2024-03-05T07:08:09Z'), Date.UTC(2024, 2, 5, 7, 8, 9));
  for (const bad of ['', '2024-03-05 07:08', '2024-03-05T07:08:09', null, undefined]) {
    assert.ok(Number.isNaN(at(bad)), String(bad));
  }
  // Years before 100 are not taken for 19xx.
  assert.equal(tm.pageTimeOf(at('0099-01-02T03:04')), '0099-01-02T03:04');
  assert.deepEqual(tm.intervalOf('2024-03-05T10:00', '2024-03-05T09:00'),
    { t0: at('2024-03-05T10:00'), t1: at('2024-03-05T11:00') }, 'an hour when it ends before it starts');
  assert.deepEqual(tm.intervalOf('', 'x'), { t0: 0, t1: 3600000 });
});

test('the scale: the smallest step with room for its labels, none cut at the right edge', () => {
  const cases = [
    // [view, width px, first labels, count]
    [[day0, day1], 1000, ['00:00', '02:00', '04:00'], 12],
    [[day0, day1], 1800, ['00:00', '01:00', '02:00'], 24],
    [[at('2024-03-05T12:00'), at('2024-03-05T12:30')], 1000, ['12:00', '12:02', '12:04'], 15],
  ];
  for (const [[v0, v1], w, first, count] of cases) {
    const ticks = tm.ticksOf(v0, v1, v0, v1, w);
    assert.deepEqual(ticks.slice(0, 3).map(t => t.text), first);
    assert.equal(ticks.length, count);
    for (let i = 1; i < ticks.length; i++) assert.ok((ticks[i].at - ticks[i - 1].at) * w >= tm.kLabelRoom);
    for (const t of ticks) {
      assert.ok(Math.abs(t.at - (t.t - v0) / (v1 - v0)) < 1e-12, 'a label at its time');
      assert.ok(t.at * w <= w - 14);
    }
  }
  // Over two days midnight carries the date; within one day it does not.
  const two = tm.ticksOf(day0, at('2024-03-06T08:00'), day0, at('2024-03-06T08:00'), 1000);
  assert.deepEqual(two.filter(t => t.day).map(t => t.text), ['05.03', '06.03']);
  assert.ok(tm.ticksOf(day0, day1, day0, day1, 1000).every(t => !t.day));
});

test('the wheel zooms around the pointer, within the interval and not below two minutes', () => {
  const s = { t0: day0, t1: day1, v0: day0, v1: day1 };
  const w = 800, x = 300;
  const under = tm.timeAt(s.v0, s.v1, x, w);
  const zin = tm.wheelView(s, x, w, 0, -600);
  assert.ok(zin.v1 - zin.v0 < (day1 - day0) / 2);
  assert.ok(Math.abs(tm.timeAt(zin.v0, zin.v1, x, w) - under) < 1, 'the time under the pointer stays');
  // All the way in, then out again to the whole interval; never beyond it.
  let v = s;
  for (let i = 0; i < 40; i++) v = { ...s, ...(tm.wheelView(v, x, w, 0, -600) || v) };
  assert.equal(v.v1 - v.v0, 2 * tm.kMinute);
  for (let i = 0; i < 40; i++) v = { ...s, ...(tm.wheelView(v, 790, w, 0, 600) || v) };
  assert.deepEqual([v.v0, v.v1], [day0, day1]);
  assert.equal(tm.wheelView(v, x, w, 0, 600), null, 'no change: the page scrolls instead');
  // Sideways moves the view by the pixels turned, stopping at the interval's ends.
  const z = { ...s, v0: at('2024-03-05T10:00'), v1: at('2024-03-05T12:00') };
  assert.deepEqual(tm.wheelView(z, x, w, 400, 0), { v0: at('2024-03-05T11:00'), v1: at('2024-03-05T13:00') });
  assert.deepEqual(tm.wheelView(z, x, w, -1e6, 0), { v0: day0, v1: day0 + 2 * tm.kHour });
  // A short interval zooms down to itself only.
  const short = { t0: day0, t1: day0 + tm.kMinute, v0: day0, v1: day0 + tm.kMinute };
  assert.equal(tm.wheelView(short, x, w, 0, -600), null);
});

test('clipping, drags and the view text', () => {
  assert.deepEqual(tm.clip('2024-03-04T23:50:00Z', '2024-03-05T00:10:00Z', day0, day1),
    { a: day0, b: day0 + 10 * tm.kMinute });
  assert.equal(tm.clip('2024-03-05T00:00:00Z', '2024-03-05T00:00:00Z', day0, day1), null, 'empty');
  assert.equal(tm.clip('2024-03-06T00:00:00Z', '2024-03-06T00:10:00Z', day0, day1), null, 'after');
  assert.equal(tm.clip('bad', '2024-03-05T00:10:00Z', day0, day1), null, 'unreadable');

  const s = { t0: day0, t1: day0 + 6 * tm.kHour, v0: day0, v1: day0 + 6 * tm.kHour };
  const px = t => (t - s.v0) / (s.v1 - s.v0) * 600;
  // Backwards, rounded to the minute; a drag past the end stops at it; a tiny drag lasts
  // a minute.
  assert.deepEqual(tm.dragRange(s, px(day0 + 150.6 * tm.kMinute), px(day0 + 60.4 * tm.kMinute), 600),
    { a: day0 + 60 * tm.kMinute, b: day0 + 151 * tm.kMinute });
  assert.deepEqual(tm.dragRange(s, 590, 900, 600), { a: day0 + 354 * tm.kMinute, b: s.t1 });
  assert.deepEqual(tm.dragRange(s, 100, 100.01, 600), { a: day0 + 60 * tm.kMinute, b: day0 + 61 * tm.kMinute });

  assert.equal(tm.viewText(day0, day1, day0, day1), '05.03.2024 00:00 - 23:59');
  assert.equal(tm.viewText(day0, at('2024-03-06T08:00'), day0, at('2024-03-06T08:00')),
    '05.03.2024 00:00 - 06.03.2024 08:00');
  assert.equal(tm.viewText(day0, day1, at('2024-03-05T10:00'), at('2024-03-05T11:00')),
    'Vedere marita: 05.03.2024 10:00 - 11:00');
  const layer = tm.layerOf(day0, day0 + 4 * tm.kHour, day0 + tm.kHour, day0 + 2 * tm.kHour);
  assert.deepEqual(layer, { left: -1, width: 4 });
});

test('rows go to the lane of their camera in search order', () => {
  // Two cameras of one recorder share a name; a row of no searched camera gets its own lane.
  const cams = [{ nvr: 0, name: 'Poarta' }, { nvr: 0, name: 'Poarta' }, { nvr: 1, name: 'Poarta' }];
  const rows = [{ nvr: 0, cam: 'Poarta' }, { nvr: 0, cam: 'Poarta' }, { nvr: 1, cam: 'Poarta' },
    { nvr: 0, cam: 'Poarta' }, { nvr: 2, cam: 'Alta' }];
  const lanes = tm.lanesOf(cams, rows);
  assert.deepEqual(lanes.map(l => [l.nvr, l.name, l.rows]),
    [[0, 'Poarta', [0, 1, 3]], [0, 'Poarta', []], [1, 'Poarta', [2]], [2, 'Alta', [4]]]);
});

test('marks: the spans in view, neighbours under a pixel apart as one', () => {
  const m = tm.kMinute;
  // Ten-minute recordings every quarter of an hour through a day.
  const spans = Array.from({ length: 96 }, (_, i) => ({ k: i, a: day0 + i * 15 * m, b: day0 + (i * 15 + 10) * m }));
  // Wide enough: one mark per span, at its place.
  let marks = tm.marksOf(spans, day0, day0 + 24 * 60 * m, 1440);
  assert.equal(marks.length, 96);
  assert.deepEqual(marks[1], { x: 15, w: 10, from: 1, to: 1 });
  // A five-minute gap under a pixel: the day is one mark.
  marks = tm.marksOf(spans, day0, day0 + 24 * 60 * m, 200);
  assert.deepEqual(marks.map(x => [x.from, x.to]), [[0, 95]]);
  assert.ok(Math.abs(marks[0].w - (95 * 15 + 10) / 1440 * 200) < 1e-9);
  // A zoomed view: only the spans it touches, the first one cut by its left edge.
  marks = tm.marksOf(spans, day0 + 65 * m, day0 + 100 * m, 350);
  assert.deepEqual(marks.map(x => [x.from, x.to]), [[4, 4], [5, 5], [6, 6]]);
  assert.deepEqual([marks[0].x, marks[0].w], [-50, 100]);
  assert.deepEqual(tm.marksOf([], day0, day1, 100), []);
  // Hour-long recordings back to back: a mark each while an hour is two pixels or more,
  // one mark below that; never a group that zooming in cannot split.
  const hours = Array.from({ length: 24 }, (_, i) => ({ k: i, a: day0 + i * 60 * m, b: day0 + (i + 1) * 60 * m }));
  assert.deepEqual(tm.marksOf(hours, day0, day0 + 24 * 60 * m, 72).map(x => [x.from, x.to, Math.round(x.x), Math.round(x.w)]),
    hours.map((h, i) => [i, i, 3 * i, 3]));
  assert.deepEqual(tm.marksOf(hours, day0, day0 + 24 * 60 * m, 40).map(x => [x.from, x.to]), [[0, 23]]);
});
