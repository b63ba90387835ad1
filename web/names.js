// The name a recording's file will get, as the program will give it: the search's name
// (camera and start), the start of the cut when the recording is cut to the interval, and
// the recorder's slot when another recorder of the same job has a camera of that name.
import {wallMs, isapiForm, pageForm, two} from './timeline_math.js';

const kStamp = /\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.mp4$/;
// A recording that overruns the interval by a second or less at an end is kept whole.
const kCutSlackMs = 1000;

function stampOf(ms) {
  const d = new Date(ms);
  return String(d.getUTCFullYear()).padStart(4, '0') + '-' + two(d.getUTCMonth() + 1) + '-' +
    two(d.getUTCDate()) + '_' + two(d.getUTCHours()) + '-' + two(d.getUTCMinutes()) + '-' +
    two(d.getUTCSeconds()) + '.mp4';
}

// The time the file is named after: the recording's start, or the start of what is kept
// when it is cut to [from, to] (page times).
export function nameStart(row, cut, from, to) {
  const start = wallMs(isapiForm, row.start), end = wallMs(isapiForm, row.end);
  const f = wallMs(pageForm, from), t = wallMs(pageForm, to);
  if (!cut || !Number.isFinite(start) || !Number.isFinite(end) || !Number.isFinite(f) || !Number.isFinite(t)) {
    return start;
  }
  const keepStart = Math.max(f, start), keepEnd = Math.min(t, end);
  if (keepEnd <= keepStart) return start;
  const cuts = keepStart - start > kCutSlackMs || end - keepEnd > kCutSlackMs;
  return cuts ? keepStart : start;
}

// The camera names that more than one slot has among `rows`.
export function twinNames(rows) {
  const slots = new Map();
  for (const r of rows) {
    const name = String(r.cam ?? '');
    const s = slots.get(name);
    if (s === undefined) slots.set(name, r.nvr);
    else if (s !== r.nvr) slots.set(name, -1);
  }
  const out = new Set();
  for (const [name, s] of slots) if (s === -1) out.add(name);
  return out;
}

// The row's file name ("Camera_1_2024-03-05_00-06-00.mp4", "Camera_1_NVR2_..."); the
// program's own name for it when its form is not the usual one.
export function fileNameOf(row, {cut, from, to, twins}) {
  const file = String(row.file ?? '');
  if (!kStamp.test(file)) return file;
  const at = nameStart(row, cut, from, to);
  let base = file.replace(kStamp, '');
  if (twins && twins.has(String(row.cam ?? ''))) base += 'NVR' + (row.nvr + 1) + '_';
  return base + (Number.isFinite(at) ? stampOf(at) : file.match(kStamp)[0]);
}
