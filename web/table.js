// The recordings table: a row per recording of the search shown, with its tick box, its
// times, its length, the name its file will get and a play button. Only the rows in view
// (and a margin around them) are built: a day of 20,000 recordings scrolls like 20. The
// ticks live in `picked`, not in the boxes, so they outlast the rows that scroll away.
import {$, el, shownTime} from './dom.js';
import {durationText} from './units.js';

const kRowPx = 28;      // every row is this high (see #tb tr.r in the style sheet)
const kMargin = 15;     // rows built above and below the visible ones

let rows = [];          // the recordings shown, as received
let picked = new Set(); // the ticked rows, by position
let first = 0, last = 0;  // the rows now built: [first, last)
let hooks = {mark: () => {}, play: () => {}, nameOf: k => String(rows[k].file ?? '')};
let head, allBox, padTop, padBottom, body;

const kHeads = ['NVR', 'Camera', 'Start', 'Sfarsit', 'Durata', 'Nume fisier'];

// mark(k, on): row k was ticked or unticked; play(k): its play button; nameOf(k): the
// name its file will get.
export function initTable(h) {
  hooks = {...hooks, ...h};
  allBox = el('input', {type: 'checkbox', id: 'all', ariaLabel: 'Bifeaza toate inregistrarile'});
  head = el('thead', {}, el('tr', {}, el('th', {className: 'pick'}, allBox),
    ...kHeads.map(t => el('th', {}, t)), el('th', {className: 'play'})));
  padTop = el('tr', {className: 'pad'}, el('td', {colSpan: kHeads.length + 2}));
  padBottom = el('tr', {className: 'pad'}, el('td', {colSpan: kHeads.length + 2}));
  body = el('tbody');
  $('tb').replaceChildren(head, body);
  const cols = el('colgroup', {}, ...['pick', 'nvr', 'cam', 't', 't', 'd', 'f', 'play']
    .map(c => el('col', {className: 'c-' + c})));
  $('tb').prepend(cols);
  allBox.addEventListener('change', () => setAll(allBox.checked));
  body.addEventListener('change', ev => {
    if (!ev.target.matches('input.cl')) return;
    const k = Number(ev.target.value);
    setPicked(k, ev.target.checked);
  });
  body.addEventListener('click', ev => {
    const b = ev.target.closest('button.play');
    if (b) hooks.play(Number(b.dataset.k));
  });
  body.addEventListener('keydown', onKey);
  let frame = 0;
  $('clips').addEventListener('scroll', () => {
    if (!frame) frame = requestAnimationFrame(() => { frame = 0; render(); });
  });
}

export function showClips(clips) {
  rows = clips;
  picked = new Set();
  first = last = 0;
  $('clips').scrollTop = 0;
  render(true);
}

// The names may have changed (the cut, the rows a download takes): the name cells of the
// rows built are written anew, in place, so a box keeps the focus.
export function refreshNames() {
  for (const tr of body.querySelectorAll('tr.r')) {
    const k = Number(tr.querySelector('input.cl').value);
    const cell = tr.children[6], name = hooks.nameOf(k);
    if (cell.textContent !== name) { cell.textContent = name; cell.title = name; }
  }
}

export function isTicked(k) { return picked.has(k); }

// The ticked rows, in the table's order.
export function tickedRows() { return rows.filter((r, k) => picked.has(k)); }

// Ticks or unticks row k and scrolls the table to it.
export function toggleRow(k) {
  if (!rows[k]) return;
  setPicked(k, !picked.has(k));
  reveal(k);
}

function setPicked(k, on) {
  if (on) picked.add(k); else picked.delete(k);
  const box = boxOf(k);
  if (box) box.checked = on;
  hooks.mark(k, on);
  showAll();
}

function setAll(on) {
  for (let k = 0; k < rows.length; k++) {
    if (picked.has(k) === on) continue;
    if (on) picked.add(k); else picked.delete(k);
    hooks.mark(k, on);
  }
  for (const box of body.querySelectorAll('input.cl')) box.checked = on;
  showAll();
}

function showAll() {
  allBox.checked = rows.length > 0 && picked.size === rows.length;
  allBox.indeterminate = picked.size > 0 && picked.size < rows.length;
}

function boxOf(k) { return k >= first && k < last ? body.children[k - first + 1]?.querySelector('input.cl') : null; }

// Scrolls the table so that row k is built and in view, unless it is already.
function reveal(k) {
  const list = $('clips');
  const top = k * kRowPx + head.offsetHeight;
  if (top < list.scrollTop + head.offsetHeight || top + kRowPx > list.scrollTop + list.clientHeight) {
    list.scrollTop = top - list.clientHeight / 2;
  }
  render();
}

// Builds the rows in view, keeping those already built when the range has not changed.
function render(anew) {
  const list = $('clips');
  const n = rows.length;
  const seen = Math.ceil((list.clientHeight || 280) / kRowPx);
  const top = Math.floor(Math.max(0, list.scrollTop - head.offsetHeight) / kRowPx);
  const a = Math.max(0, top - kMargin), b = Math.min(n, top + seen + kMargin);
  if (!anew && a === first && b === last) return;
  first = a;
  last = b;
  padTop.firstChild.style.height = a * kRowPx + 'px';
  padBottom.firstChild.style.height = (n - b) * kRowPx + 'px';
  const built = [];
  for (let k = a; k < b; k++) built.push(rowOf(k));
  body.replaceChildren(padTop, ...built, padBottom);
  showAll();
}

function rowOf(k) {
  const r = rows[k];
  const what = 'NVR ' + (r.nvr + 1) + ', ' + String(r.cam ?? '') + ', ' +
    shownTime(r.start) + ' - ' + shownTime(r.end);
  const box = el('input', {type: 'checkbox', className: 'cl', value: String(k), checked: picked.has(k),
                           ariaLabel: what});
  const play = el('button', {className: 'play', title: 'Porneste in player', ariaLabel: 'Porneste ' + what}, '\u25B6');
  play.dataset.k = String(k);
  const name = hooks.nameOf(k);
  return el('tr', {className: 'r'},
    el('td', {className: 'pick'}, box),
    el('td', {}, String(r.nvr + 1)),
    el('td', {title: String(r.cam ?? '')}, String(r.cam ?? '')),
    el('td', {className: 't'}, shownTime(r.start)),
    el('td', {className: 't'}, shownTime(r.end)),
    el('td', {className: 't'}, durationText(r.start, r.end)),
    el('td', {title: name}, name),
    el('td', {className: 'play'}, play));
}

// Up and down move between the rows' boxes, the table scrolling along; Page Up and Page
// Down go a screen at a time, Home and End to the first and last row.
function onKey(ev) {
  if (!ev.target.matches('input.cl')) return;
  const k = Number(ev.target.value);
  const page = Math.max(1, Math.floor($('clips').clientHeight / kRowPx) - 1);
  const to = {ArrowDown: k + 1, ArrowUp: k - 1, PageDown: k + page, PageUp: k - page,
              Home: 0, End: rows.length - 1}[ev.key];
  if (to === undefined) return;
  ev.preventDefault();
  const j = Math.min(Math.max(to, 0), rows.length - 1);
  reveal(j);
  boxOf(j)?.focus();
}
