// The timeline above the table: a row per searched camera, its name on the left and its
// recordings as spans across the searched interval. The spans of a lane sit in a layer
// (.in) placed in shares of the whole interval, which is moved and widened to show the
// zoomed view; the arithmetic is in timeline_math.js.
import {$, el, shownTime} from './dom.js';
import * as tm from './timeline_math.js';

// The interval [t0, t1] of the search shown, the view [v0, v1] inside it, the span of
// each row (by row position; none for a row outside the interval), the element of each
// lane that holds its spans, the press in progress and the pending redraw.
const tl = {t0: 0, t1: 1, v0: 0, v1: 1, spans: [], inners: [], drag: null, frame: 0};
let hooks = {toggle: () => {}, searchRange: () => {}};
let resizer = null;

// cams: [{nvr, name}] of the search in its order; rows: its answer; from, to: its interval.
export function drawTimeline(cams, rows, from, to) {
  const {t0, t1} = tm.intervalOf(from, to);
  const whole = t1 - t0;
  tl.spans = [];
  tl.inners = [];
  const lanes = tm.lanesOf(cams, rows).map(lane => {
    const inner = el('div', {className: 'in'});
    for (const k of lane.rows) {
      const r = rows[k];
      const c = tm.clip(r.start, r.end, t0, t1);
      if (!c) continue;  // outside the interval, or times that cannot be read
      const span = el('div', {className: 'span', title: shownTime(r.start) + ' - ' + shownTime(r.end)});
      span.dataset.k = String(k);
      span.style.left = (c.a - t0) / whole * 100 + '%';
      span.style.width = (c.b - c.a) / whole * 100 + '%';
      tl.spans[k] = span;
      inner.append(span);
    }
    tl.inners.push(inner);
    const label = 'NVR ' + (lane.nvr + 1) + ' - ' + lane.name;
    return el('div', {className: 'tl-row lane'}, el('div', {className: 'name', title: label}, label),
              el('div', {className: 'track'}, inner));
  });
  $('tllanes').replaceChildren(...lanes);
  $('timeline').hidden = false;
  Object.assign(tl, {t0, t1, v0: t0, v1: t1});
  drawView();
}

// Places the lanes' layers, the scale and its grid lines for the view [v0, v1].
function drawView() {
  tl.frame = 0;
  const {t0, t1, v0, v1} = tl;
  const layer = tm.layerOf(t0, t1, v0, v1);
  const left = layer.left * 100 + '%', width = layer.width * 100 + '%';
  for (const inner of tl.inners) { inner.style.left = left; inner.style.width = width; }

  const ticks = [], lines = [];
  for (const t of tm.ticksOf(t0, t1, v0, v1, $('tlaxis').clientWidth)) {
    const tick = el('span', {className: t.day ? 'tick day' : 'tick'}, t.text);
    tick.style.left = t.at * 100 + '%';
    ticks.push(tick);
    const line = el('div', {className: 'grid'});
    line.style.left = t.at * 100 + '%';
    lines.push(line);
  }
  $('tlaxis').replaceChildren(...ticks);
  $('tlover').replaceChildren(...lines);
  $('tlview').textContent = tm.viewText(t0, t1, v0, v1);
}

function setView(v0, v1) {
  tl.v0 = v0;
  tl.v1 = v1;
  if (!tl.frame) tl.frame = requestAnimationFrame(drawView);
}

// Marks the span of row k as ticked or not.
export function markSpan(k, on) {
  if (tl.spans[k]) tl.spans[k].classList.toggle('on', on);
}

// The pointer's place across the tracks: x from their left edge, and their width.
function trackX(ev) {
  const r = $('tlaxis').getBoundingClientRect();
  return {x: ev.clientX - r.left, w: r.width};
}

// A press on the tracks that moves less than this is a click on what lies under it.
const kDragPx = 4;

function onPointerDown(ev) {
  if (ev.button !== 0) return;
  const {x, w} = trackX(ev);
  if (x < 0 || x > w) return;
  const span = ev.target.closest('.span');
  tl.drag = {x0: x, x: x, moved: false, k: span ? Number(span.dataset.k) : -1};
  $('tlbody').setPointerCapture(ev.pointerId);
  ev.preventDefault();
}

function onPointerMove(ev) {
  const d = tl.drag;
  if (!d) return;
  const {x, w} = trackX(ev);
  d.x = Math.min(Math.max(x, 0), w);
  if (Math.abs(d.x - d.x0) >= kDragPx) d.moved = true;
  if (!d.moved) return;
  let sel = $('tlover').querySelector('.sel');
  if (!sel) $('tlover').append(sel = el('div', {className: 'sel'}));
  sel.style.left = Math.min(d.x0, d.x) + 'px';
  sel.style.width = Math.abs(d.x - d.x0) + 'px';
}

function endPress() {
  const d = tl.drag;
  tl.drag = null;
  const sel = $('tlover').querySelector('.sel');
  if (sel) sel.remove();
  return d;
}

// The end of a press: a click ticks the row of its span; a drag searches the dragged
// range, rounded to the minute.
function onPointerUp(ev) {
  if (!tl.drag) return;
  onPointerMove(ev);
  const d = endPress();
  if (!d.moved) {
    if (d.k >= 0) hooks.toggle(d.k);
    return;
  }
  const {a, b} = tm.dragRange(tl, d.x0, d.x, trackX(ev).w);
  hooks.searchRange(tm.pageTimeOf(a), tm.pageTimeOf(b));
}

// The wheel zooms the view around the pointer (Shift or a sideways wheel moves it); the
// page scrolls as usual when the view cannot change that way.
function onWheel(ev) {
  const {x, w} = trackX(ev);
  if (x < 0 || x > w || w <= 0) return;
  const unit = ev.deltaMode === 1 ? 16 : ev.deltaMode === 2 ? w : 1;
  let dx = ev.deltaX * unit, dy = ev.deltaY * unit;
  if (ev.shiftKey && !dx) { dx = dy; dy = 0; }
  const next = tm.wheelView(tl, x, w, dx, dy);
  if (!next) return;
  ev.preventDefault();
  setView(next.v0, next.v1);
}

// toggle(k): a click on row k's span; searchRange(from, to): a drag over the tracks.
export function initTimeline(h) {
  hooks = h;
  const body = $('tlbody');
  body.addEventListener('pointerdown', onPointerDown);
  body.addEventListener('pointermove', onPointerMove);
  body.addEventListener('pointerup', onPointerUp);
  body.addEventListener('pointercancel', endPress);
  body.addEventListener('wheel', onWheel, {passive: false});
  // A wider or narrower page spaces the scale's labels anew.
  resizer = new ResizeObserver(() => { if (!$('timeline').hidden) setView(tl.v0, tl.v1); });
  resizer.observe($('tlaxis'));
}

// The page's content is about to go (the program quits): nothing may read it any more.
export function closeTimeline() {
  resizer?.disconnect();
  if (tl.frame) cancelAnimationFrame(tl.frame);
  tl.frame = 0;
}
