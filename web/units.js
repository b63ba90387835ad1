// Lengths and sizes as the page writes them.
import {wallMs, isapiForm} from './timeline_math.js';

// "45 s", "10 min", "1 h 5 min", "16 h 0 min": a length in milliseconds.
export function lengthText(ms) {
  const s = Math.max(0, Math.round(ms / 1000));
  if (s < 60) return s + ' s';
  const m = Math.floor(s / 60);
  if (m < 60) return m + ' min' + (s % 60 ? ' ' + (s % 60) + ' s' : '');
  return Math.floor(m / 60) + ' h ' + (m % 60) + ' min';
}

// The length of a recording, "" when its times cannot be read.
export function spanMs(start, end) {
  const d = wallMs(isapiForm, end) - wallMs(isapiForm, start);
  return d >= 0 ? d : NaN;
}

export function durationText(start, end) {
  const d = spanMs(start, end);
  return Number.isFinite(d) ? lengthText(d) : '';
}

// The size the recorder gives in a playback address ("...&size=123"), else NaN.
export function sizeOf(uri) {
  const m = /[?&]size=(\d+)/.exec(String(uri ?? ''));
  return m ? Number(m[1]) : NaN;
}

export function sizeText(bytes) {
  const mb = bytes / 1048576;
  return mb >= 1024 ? (mb / 1024).toFixed(1) + ' GB' : mb.toFixed(1) + ' MB';
}

// "1 inregistrare", "96 inregistrari"; "1 camera", "3 camere".
export function countText(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

// The total of rows as ", 16 h 0 min" and ", 2.1 GB" when the recorder gives sizes:
// {ms, bytes, sized} with the sum of what could be read.
export function totalsOf(rows) {
  let ms = 0, bytes = 0, sized = 0;
  for (const r of rows) {
    const d = spanMs(r.start, r.end);
    if (Number.isFinite(d)) ms += d;
    const b = sizeOf(r.uri);
    if (Number.isFinite(b)) { bytes += b; sized++; }
  }
  return {ms, bytes, sized};
}

export function totalsText(rows) {
  if (!rows.length) return '';
  const t = totalsOf(rows);
  return lengthText(t.ms) + (t.sized ? ', ' + sizeText(t.bytes) : '');
}
