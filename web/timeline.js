// The timeline above the table: a row per searched camera, its name on the left and its
// recordings as spans across the searched interval. Only the spans in the view are
// drawn, in pixels, and recordings closer than a pixel are drawn as one mark, so a day of
// 20,000 recordings costs a lane no more nodes than its track has pixels; the arithmetic
// is in timeline_math.js.
import {$, el, shownTime} from './dom.js';
import * as tm from './timeline_math.js';

// The interval [t0, t1] of the search shown, the view [v0, v1] inside it, the tracks'
// width in pixels (read once when the timeline appears, then told by the resize
// observer, so drawing never asks the layout), the view [b0, b1] the marks were placed
// for (see drawView), whether the next drawing places them anew, the lanes, the node of
// each row's span made so far, the press in progress, the pending redraw, the pending
// placing anew and the row of the last click.
const tl = {t0: 0, t1: 1, v0: 0, v1: 1, w: 0, b0: 0, b1: 1, anew: true, lanes: [], nodes: new Map(),
            drag: null, frame: 0, settle: 0, clicked: -1};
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
  tl.nodes = new Map();
  tl.lanes = lanes.map((lane, j) => {
    const spans = clipped[j];
    const label = 'NVR ' + (lane.nvr + 1) + ' - ' + lane.name;
    const layer = el('div', {className: 'in'});
    const track = el('div', {className: 'track'}, layer);
    const row = el('div', {className: 'tl-row lane'}, el('div', {className: 'name', title: label}, label), track);
    return {label: 'NVR ' + (lane.nvr + 1) + ', ' + lane.name, spans, layer, row, runs: new Map(), shown: [],
            groups: new Map(), stop: null};
  });
  $('tllanes').replaceChildren(...tl.lanes.map(l => l.row));
  $('timeline').hidden = false;
  tl.w = $('tlaxis').clientWidth;  // the one layout read: the lanes are still empty
  Object.assign(tl, {t0, t1, v0: t0, v1: t1, anew: true});
  drawView();
}

// The view is placed anew when it is this many times wider or narrower than the one the
// marks were placed for, or has moved this many track widths from it; and whenever no
// more than kCheapMarks marks are in view.
const kDrift = 4;
const kCheapMarks = 150;
// A view left alone this long is placed anew, in whole pixels of its own.
const kSettleMs = 200;
// A lane's marks are kept in runs of this many recordings (by their place in the lane),
// each run a box of its own: a step that adds or removes marks at the view's edges lays
// out and paints only the runs it touches, and a run that leaves the view goes whole.
const kRun = 32;

// Draws the marks of every lane, the scale and its grid lines for the view [v0, v1], in
// pixels of the tracks' width; nothing here reads the layout. Each lane's marks sit in a
// layer, placed in pixels of the view [b0, b1]; the layer is stretched and moved onto the
// view shown, so a wheel step writes one transform per lane and places only the marks
// that come into view: a thousand marks that stay where they are cost the page no style,
// layout or paint of their own. A span keeps its node for the whole search and a group
// its node while it stays in view. A while after the last step (or once the stretch
// grows large) the marks are placed anew for the view itself, their edges a pixel again.
function drawView() {
  tl.frame = 0;
  const {t0, t1, v0, v1, w} = tl;
  const marks = tl.lanes.map(lane => tm.marksOf(lane.spans, v0, v1, w));
  let scale = (tl.b1 - tl.b0) / (v1 - v0), shift = (tl.b0 - v0) / (v1 - v0) * w;
  const count = marks.reduce((n, m) => n + m.length, 0);
  if (tl.anew || count <= kCheapMarks || !(scale <= kDrift && scale >= 1 / kDrift) || !(Math.abs(shift) <= kDrift * w)) {
    Object.assign(tl, {b0: v0, b1: v1, anew: false});
    scale = 1;
    shift = 0;
  }
  clearTimeout(tl.settle);
  tl.settle = scale === 1 && shift === 0 ? 0 : setTimeout(() => {
    tl.anew = true;
    setView(tl.v0, tl.v1);
  }, kSettleMs);
  const transform = scale === 1 && shift === 0 ? '' : 'translateX(' + shift + 'px) scaleX(' + scale + ')';

  const focused = document.activeElement?.closest?.('#tllanes .span');
  const focusKey = focused ? focused.dataset.key : null;
  let refocus = null;
  tl.lanes.forEach((lane, j) => {
    const groups = new Map(), runs = [];
    let stop = null;
    lane.shown = marks[j].map(m => {
      const node = m.from === m.to ? spanNode(lane, lane.spans[m.from]) : groupNode(lane, m, groups);
      place(node, (m.x - shift) / scale, m.w / scale);
      if (node.dataset.key === focusKey) refocus = stop = node;
      const r = Math.floor(m.from / kRun);
      if (runs.at(-1)?.r !== r) runs.push({r, nodes: []});
      runs.at(-1).nodes.push(node);
      return node;
    });
    lane.groups = groups;
    if (lane.layer.style.transform !== transform) lane.layer.style.transform = transform;
    for (const run of runs) setChildren(runBox(lane, run.r), run.nodes);
    setChildren(lane.layer, runs.map(run => runBox(lane, run.r)));
    if (!stop) stop = lane.stop?.isConnected ? lane.stop : lane.shown[0] || null;
    setStop(lane, stop);
  });
  if (refocus && refocus !== document.activeElement) refocus.focus();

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

// Where each node was last put, so that a redraw that does not move it writes nothing
// (a mark that stays has the same place, but for the rounding of the sums).
const placed = new WeakMap();

function place(node, x, w) {
  const at = placed.get(node);
  if (at && Math.abs(at.x - x) < 1e-3 && Math.abs(at.w - w) < 1e-3) return;
  node.style.left = x + 'px';
  node.style.width = w + 'px';
  placed.set(node, {x, w});
}

// The box of the lane's run r (see kRun); a run out of view keeps its box and marks,
// out of the page.
function runBox(lane, r) {
  let box = lane.runs.get(r);
  if (!box) lane.runs.set(r, box = el('div', {className: 'run'}));
  return box;
}

// Makes `nodes` the box's children in their order, leaving in place those already there.
function setChildren(box, nodes) {
  const keep = new Set(nodes);
  for (let c = box.firstChild; c;) {
    const next = c.nextSibling;
    if (!keep.has(c)) c.remove();
    c = next;
  }
  let at = box.firstChild;
  for (const node of nodes) {
    if (node === at) at = at.nextSibling;
    else box.insertBefore(node, at);
  }
}

// The lane's one mark that Tab reaches.
function setStop(lane, node) {
  if (lane.stop && lane.stop !== node) lane.stop.tabIndex = -1;
  if (node) node.tabIndex = 0;
  lane.stop = node;
}

// One recording: a tick box for the keyboard and for assistive technology, made the first
// time it is drawn.
function spanNode(lane, s) {
  const had = tl.nodes.get(s.k);
  if (had) return had;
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
// on them. The node drawn for the same recordings last time is kept (into `groups`), its
// colour brought up to date.
function groupNode(lane, m, groups) {
  const id = m.from + ':' + m.to;
  let on = true;
  for (let i = m.from; i <= m.to && on; i++) on = hooks.isTicked(lane.spans[i].k);
  let node = lane.groups.get(id);
  if (node) {
    node.classList.toggle('on', on);
  } else {
    const first = tl.rows[lane.spans[m.from].k], last = tl.rows[lane.spans[m.to].k];
    const n = m.to - m.from + 1;
    const what = n + ' inregistrari, ' + shownTime(first.start) + ' - ' + shownTime(last.end);
    node = el('div', {className: on ? 'span grp on' : 'span grp', title: what + ' (clic: mareste)',
                      tabIndex: -1, role: 'button', ariaLabel: lane.label + ', ' + what + ', mareste'});
    node.dataset.lane = String(tl.lanes.indexOf(lane));
    node.dataset.from = String(m.from);
    node.dataset.to = String(m.to);
    node.dataset.key = 'g' + node.dataset.lane + ':' + lane.spans[m.from].k;
  }
  groups.set(id, node);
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

// Marks the span of row k as ticked or not; when it is not drawn as itself, a group it
// is in is drawn anew.
export function markSpan(k, on) {
  const span = tl.nodes.get(k);
  if (span) {
    span.classList.toggle('on', on);
    span.setAttribute('aria-checked', on ? 'true' : 'false');
  }
  if (!span?.isConnected && !$('timeline').hidden) setView(tl.v0, tl.v1);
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
  const i = tl.lanes.findIndex(l => l.row === span.closest('.lane'));
  const shown = tl.lanes[i]?.shown || [];
  let to = null, j = i;
  if (ev.key === 'ArrowRight') to = shown[shown.indexOf(span) + 1];
  else if (ev.key === 'ArrowLeft') to = shown[shown.indexOf(span) - 1];
  else if (ev.key === 'ArrowUp' || ev.key === 'ArrowDown') {
    j = i + (ev.key === 'ArrowUp' ? -1 : 1);
    // The mark of that lane that starts nearest to this one's start (the lanes' marks
    // are placed for the same view).
    const x = parseFloat(span.style.left);
    for (const s of tl.lanes[j]?.shown || []) {
      if (!to || Math.abs(parseFloat(s.style.left) - x) < Math.abs(parseFloat(to.style.left) - x)) to = s;
    }
  }
  if (!to) return;
  ev.preventDefault();
  setStop(tl.lanes[j], to);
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
    tl.anew = true;
    if (!$('timeline').hidden) setView(tl.v0, tl.v1);
  });
  resizer.observe($('tlaxis'));
}

// The page's content is about to go (the program quits): nothing may read it any more.
export function closeTimeline() {
  resizer?.disconnect();
  if (tl.frame) cancelAnimationFrame(tl.frame);
  clearTimeout(tl.settle);
  tl.frame = tl.settle = 0;
}
