// The recordings table: a row per recording of the search shown, with its tick box.
import {$, el, shownTime} from './dom.js';

let rows = [];       // the recordings shown, as received
let rowBoxes = [];   // the tick box of each row of the table, by row position
let onMark = () => {};

// `mark(k, on)` is told whenever row k is ticked or unticked.
export function initTable(mark) {
  onMark = mark;
  $('tb').addEventListener('change', ev => {
    if (ev.target.matches('input.cl')) onMark(Number(ev.target.value), ev.target.checked);
  });
}

export function showClips(clips) {
  rows = clips;
  const head = el('tr', {}, ...['', 'NVR', 'Camera', 'Start', 'Sfarsit', 'Nume fisier']
    .map(h => el('th', {}, h)));
  rowBoxes = clips.map((r, k) => el('input', {type: 'checkbox', className: 'cl', value: String(k)}));
  const trs = clips.map((r, k) => el('tr', {},
    el('td', {}, rowBoxes[k]),
    el('td', {}, String(r.nvr + 1)),
    el('td', {}, String(r.cam ?? '')),
    el('td', {className: 't'}, shownTime(r.start)),
    el('td', {className: 't'}, shownTime(r.end)),
    el('td', {}, String(r.file ?? ''))));
  $('tb').replaceChildren(head, ...trs);
}

export function isTicked(k) { return !!rowBoxes[k]?.checked; }

// The ticked rows, in the table's order.
export function tickedRows() { return rows.filter((r, k) => rowBoxes[k].checked); }

// Ticks or unticks row k and scrolls the table to it.
export function toggleRow(k) {
  const box = rowBoxes[k];
  if (!box) return;
  box.checked = !box.checked;
  onMark(k, box.checked);
  const list = $('clips'), row = box.closest('tr');
  const top = row.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
  if (top < list.scrollTop || top + row.offsetHeight > list.scrollTop + list.clientHeight) {
    list.scrollTop = top - list.clientHeight / 2;
  }
}
