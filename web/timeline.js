// The timeline above the table: a row per searched camera, its name on the left and its
// recordings as spans across the searched interval. Only the spans in the view are
// drawn, in pixels, and recordings closer than a pixel are drawn as one mark, so a day of
// 20,000 recordings costs a lane no more nodes than its track has pixels; the arithmetic
// is in timeline_math.js.
import {$, el, shownTime} from './dom.js';
import * as tm from './timeline_math.js';

// The interval [t0, t1] of the search shown, the view [v0, v1] inside it, the tracks'
// width in pixels (read once when the timeline appears, then told by the resize
// observer, so drawing never asks the layout), the lanes, the node of each row's span now
// drawn, the press in progress, the pending redraw and the row of the last click.
const tl = {t0: 0, t1: 1, v0: 0, v1: 1, w: 0, lanes: [], nodes: new Map(), drag: null, frame: 0, clicked: -1};
let hooks = {toggle: () => {}, searchRange: () => {}, play: () => {}, isTicked: () => false};
let resizer = null;

// Rows read per step of a search's intake: a day of 20,000 recordings is taken in over
// a few frames instead of in one long task.
const kRowsPerStep = 4000;

function nextFrame() { return new Promise(resolve => requestAnimationFrame(() => resolve())); }

// cams: [{nvr, name}] of the search in its order; rows: its answer; from, to: its interval.
// Resolves once drawn; `current()` says whether this search is still the one to show.
export async function drawTimeline(cams, rows, from, to, current = () => true) {
  const {t0, t1} = tm.intervalOf(from, to);
  const lanes = tm.lanesOf(cams, rows);
  const clipped = [];
  let done = 0;
  for (const lane of lanes) {
    const spans = [];
    for (const k of lane.rows) {
      const c = tm.clip(rows[k].start, rows[k].end, t0, t1);
      if (c) spans.push({k, a: c.a, b: c.b});  // none outside the interval or unreadable
      if (++done % kRowsPerStep === 0) {
        await nextFrame();
        if (!current()) return;
      }
    }
    spans.sort((x, y) => x.a - y.a);
    clipped.push(spans);
  }
  tl.rows = rows;
  tl.lanes = lanes.map((lane, j) => {
    const spans = clipped[j];
    const label = 'NVR ' + (lane.nvr + 1) + ' - ' + lane.name;
    const track = el('div', {className: 'track'});
    const row = el('div', {className: 'tl-row lane'}, el('div', {className: 'name', title: label}, label), track);
    return {label: 'NVR ' + (lane.nvr + 1) + ', ' + lane.name, spans, track, row};
  });
  $('tllanes').replaceChildren(...tl.lanes.map(l => l.row));
  $('timeline').hidden = false;
  tl.w = $('tlaxis').clientWidth;  // the one layout read: the lanes are still empty
  Object.assign(tl, {t0, t1, v0: t0, v1: t1});
  drawView();
}

// Draws the marks of every lane, the scale and its grid lines for the view [v0, v1], in
// pixels of the tracks' width; nothing here reads the layout.
function drawView() {
  tl.frame = 0;
  const {t0, t1, v0, v1, w} = tl;
  const focused = document.activeElement?.closest?.('#tllanes .span');
  const focusKey = focused ? focused.dataset.key : null;
  tl.nodes = new Map();
  let refocus = null;
  for (const lane of tl.lanes) {
    const marks = tm.marksOf(lane.spans, v0, v1, w);
    const nodes = marks.map(m => {
      const node = m.from === m.to ? spanNode(lane, lane.spans[m.from]) : groupNode(lane, m);
      node.style.left = m.x + 'px';
      node.style.width = m.w + 'px';
      if (node.dataset.key === focusKey) refocus = node;
      return node;
    });
    if (nodes.length && !nodes.includes(refocus)) nodes[0].tabIndex = 0;
    lane.track.replaceChildren(...nodes);
  }
  if (refocus) { refocus.tabIndex = 0; refocus.focus(); }

  const ticks = [], lines = [];
  for (const t of tm.ticksOf(t0, t1, v0, v1, w)) {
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

// One recording: a tick box for the keyboard and for assistive technology.
function spanNode(lane, s) {
  const r = tl.rows[s.k];
  const what = shownTime(r.start) + ' - ' + shownTime(r.end);
  const on = hooks.isTicked(s.k);
  const node = el('div', {className: on ? 'span on' : 'span', title: what, tabIndex: -1, role: 'checkbox',
                          ariaChecked: on ? 'true' : 'false', ariaLabel: lane.label + ', ' + what});
  node.dataset.k = String(s.k);
  node.dataset.key = 'k' + s.k;
  tl.nodes.set(s.k, node);
  return node;
}

// Recordings too close together to tell apart at this zoom: a click or Space zooms in
// on them.
function groupNode(lane, m) {
  const first = tl.rows[lane.spans[m.from].k], last = tl.rows[lane.spans[m.to].k];
  const n = m.to - m.from + 1;
  let on = true;
  for (let i = m.from; i <= m.to && on; i++) on = hooks.isTicked(lane.spans[i].k);
  const what = n + ' inregistrari, ' + shownTime(first.start) + ' - ' + shownTime(last.end);
  const node = el('div', {className: on ? 'span grp on' : 'span grp', title: what + ' (clic: mareste)',
                          tabIndex: -1, role: 'button', ariaLabel: lane.label + ', ' + what + ', mareste'});
  node.dataset.lane = String(tl.lanes.indexOf(lane));
  node.dataset.from = String(m.from);
  node.dataset.to = String(m.to);
  node.dataset.key = 'g' + node.dataset.lane + ':' + lane.spans[m.from].k;
  return node;
}

// The view on the recordings of a group, with a little room on each side.
function zoomTo(node) {
  const lane = tl.lanes[Number(node.dataset.lane)];
  const a = lane.spans[Number(node.dataset.from)].a, b = lane.spans[Number(node.dataset.to)].b;
  const room = Math.max((b - a) * 0.05, tm.kMinute);
  const v0 = Math.max(tl.t0, a - room), v1 = Math.min(tl.t1, b + room);
  setView(v0, Math.max(v1, Math.min(tl.t1, v0 + 2 * tm.kMinute)));
}

function setView(v0, v1) {
  tl.v0 = v0;
  tl.v1 = v1;
  if (!tl.frame) tl.frame = requestAnimationFrame(drawView);
}

// Marks the span of row k as ticked or not; a group it is in is drawn anew.
export function markSpan(k, on) {
  const span = tl.nodes.get(k);
  if (span) {
    span.classList.toggle('on', on);
    span.setAttribute('aria-checked', on ? 'true' : 'false');
  } else if (!$('timeline').hidden) {
    setView(tl.v0, tl.v1);
  }
}

// The keyboard on the marks: Tab reaches one mark per lane, Left and Right go to the
// lane's previous and next mark, Up and Down to the nearest mark of the lane above or
// below, Space ticks (a group: zooms in on it), Enter plays.
function onKey(ev) {
  const span = ev.target.closest('.span');
  if (!span) return;
  if (ev.key === ' ' || ev.key === 'Enter') {
    ev.preventDefault();
    if (span.dataset.k === undefined) zoomTo(span);
    else if (ev.key === ' ') hooks.toggle(Number(span.dataset.k));
    else hooks.play(Number(span.dataset.k));
    return;
  }
  let to = null;
  if (ev.key === 'ArrowRight') to = span.nextElementSibling;
  else if (ev.key === 'ArrowLeft') to = span.previousElementSibling;
  else if (ev.key === 'ArrowUp' || ev.key === 'ArrowDown') {
    const j = tl.lanes.findIndex(l => l.track === span.parentElement) + (ev.key === 'ArrowUp' ? -1 : 1);
    const track = tl.lanes[j]?.track;
    if (track && track.firstElementChild) {
      // The mark of that lane that starts nearest to this one's start.
      const x = parseFloat(span.style.left);
      let best = track.firstElementChild;
      for (const s of track.children) {
        if (Math.abs(parseFloat(s.style.left) - x) < Math.abs(parseFloat(best.style.left) - x)) best = s;
      }
      to = best;
    }
  }
  if (!to) return;
  ev.preventDefault();
  span.tabIndex = -1;
  to.tabIndex = 0;
  to.focus();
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
  const k = span && span.dataset.k !== undefined ? Number(span.dataset.k) : -1;
  tl.drag = {x0: x, x: x, moved: false, k, group: span && k < 0 ? span : null};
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
    tl.clicked = d.k;
    if (d.k >= 0) hooks.toggle(d.k);
    else if (d.group) zoomTo(d.group);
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

// toggle(k): a click on row k's span; searchRange(from, to): a drag over the tracks;
// play(k): a double click on the span; isTicked(k): whether row k is ticked.
export function initTimeline(h) {
  hooks = {...hooks, ...h};
  const body = $('tlbody');
  body.addEventListener('pointerdown', onPointerDown);
  body.addEventListener('pointermove', onPointerMove);
  body.addEventListener('pointerup', onPointerUp);
  body.addEventListener('pointercancel', endPress);
  body.addEventListener('wheel', onWheel, {passive: false});
  body.addEventListener('keydown', onKey);
  // The pointer is captured by the body during a press, so the double click's target is
  // the body: the span is the one the last click was on.
  body.addEventListener('dblclick', () => { if (tl.clicked >= 0) hooks.play(tl.clicked); });
  // A wider or narrower page spaces the scale's labels anew.
  resizer = new ResizeObserver(entries => {
    tl.w = entries[entries.length - 1].contentRect.width;
    if (!$('timeline').hidden) setView(tl.v0, tl.v1);
  });
  resizer.observe($('tlaxis'));
}

// The page's content is about to go (the program quits): nothing may read it any more.
export function closeTimeline() {
  resizer?.disconnect();
  if (tl.frame) cancelAnimationFrame(tl.frame);
  tl.frame = 0;
}
