// The timeline's arithmetic, apart from the page: times, the scale and its labels, the
// view's zoom and shift, and the clipping of recordings to the searched interval. No
// DOM here, so that Node's test runner checks it as it is.
//
// Times are wall-clock values without a zone, so they are read and written as UTC.

export const kMinute = 60000;
export const kHour = 3600000;
export const kDay = 86400000;
export const isapiForm = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)Z$/;
export const pageForm = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d)$/;

// Milliseconds of a time text in the given form, NaN when it is not in that form.
export function wallMs(form, text) {
  const m = form.exec(String(text ?? ''));
  if (!m) return NaN;
  const year = Number(m[1]);
  // Date.UTC takes years 0 to 99 for 1900 to 1999; only those need the slower way.
  if (year >= 100) return Date.UTC(year, Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6] ?? 0));
  const d = new Date(0);
  d.setUTCFullYear(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  d.setUTCHours(Number(m[4]), Number(m[5]), Number(m[6] ?? 0));
  return d.getTime();
}

export function two(n) { return String(n).padStart(2, '0'); }
export function clockOf(ms) { const d = new Date(ms); return two(d.getUTCHours()) + ':' + two(d.getUTCMinutes()); }
export function dayOf(ms) { const d = new Date(ms); return two(d.getUTCDate()) + '.' + two(d.getUTCMonth() + 1); }
export function dateOf(ms) { return dayOf(ms) + '.' + String(new Date(ms).getUTCFullYear()).padStart(4, '0'); }
export function pageTimeOf(ms) {
  const d = new Date(ms);
  return String(d.getUTCFullYear()).padStart(4, '0') + '-' + two(d.getUTCMonth() + 1) + '-' +
    two(d.getUTCDate()) + 'T' + clockOf(ms);
}

// The interval of a search as times: From and To in the page's form. An interval that
// cannot be read starts at 0; one that ends before it starts lasts an hour.
export function intervalOf(from, to) {
  let t0 = wallMs(pageForm, from), t1 = wallMs(pageForm, to);
  if (!Number.isFinite(t0)) t0 = 0;
  if (!(t1 > t0)) t1 = t0 + 60 * kMinute;
  return {t0, t1};
}

// A recording's [a, b] clipped to [t0, t1]; null when nothing of it is inside, or its
// times cannot be read.
export function clip(start, end, t0, t1) {
  const a = Math.max(wallMs(isapiForm, start), t0), b = Math.min(wallMs(isapiForm, end), t1);
  return b > a ? {a, b} : null;
}

// Steps of the time scale; the first that leaves room for its labels is used.
export const kSteps = [1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720, 1440, 2880, 10080].map(m => m * kMinute);
export const kLabelRoom = 56;  // px from one label of the scale to the next
const kEdgeRoom = 14;          // px kept free at the right edge: no label cut by it

// The labels of the scale for the view [v0, v1] on a track `w` pixels wide: each with its
// time, its place as a share of the width, its text, and whether it marks a new day
// (midnights carry the date when the interval [t0, t1] spans more than one day).
export function ticksOf(t0, t1, v0, v1, w) {
  const view = v1 - v0;
  const step = kSteps.find(s => s / view * w >= kLabelRoom) || kSteps[kSteps.length - 1];
  const days = Math.floor(t0 / kDay) !== Math.floor((t1 - 1) / kDay);
  const out = [];
  for (let t = Math.ceil(v0 / step) * step; t <= v1; t += step) {
    const at = (t - v0) / view;
    if (at * w > w - kEdgeRoom) break;
    const midnight = (t % kDay + kDay) % kDay === 0;
    const day = midnight && days;
    out.push({t, at, day, text: day ? dayOf(t) : clockOf(t)});
  }
  return out;
}

// Where the whole interval's layer sits for the view: its left edge and width as shares
// of the track (so a span placed in shares of the whole needs no change on zoom).
export function layerOf(t0, t1, v0, v1) {
  const view = v1 - v0;
  return {left: -(v0 - t0) / view, width: (t1 - t0) / view};
}

// The time under pixel x of a track `w` wide showing [v0, v1], clamped to the view.
export function timeAt(v0, v1, x, w) { return v0 + Math.min(Math.max(x / w, 0), 1) * (v1 - v0); }

// The view after a wheel step of dx, dy pixels with the pointer at x on a track `w` wide:
// a mostly sideways step moves the view, an upright one zooms around the pointer (up is
// in), down to two minutes (or a 20,000th of the interval) and out to the whole interval.
// The view stays inside [t0, t1]. null when the view would not change.
export function wheelView({t0, t1, v0, v1}, x, w, dx, dy) {
  const whole = t1 - t0, view = v1 - v0;
  let nv0, nview;
  if (Math.abs(dx) > Math.abs(dy)) {
    nview = view;
    nv0 = v0 + dx / w * view;
  } else {
    const least = Math.min(whole, Math.max(2 * kMinute, whole / 20000));
    nview = Math.min(Math.max(view * Math.exp(dy * 0.0015), least), whole);
    nv0 = timeAt(v0, v1, x, w) - Math.min(Math.max(x / w, 0), 1) * nview;
  }
  nv0 = Math.min(Math.max(nv0, t0), t1 - nview);
  if (nv0 === v0 && nview === view) return null;
  return {v0: nv0, v1: nv0 + nview};
}

// The interval a drag from x0 to x1 asks for: rounded to the minute, inside [t0, t1] and
// at least a minute long.
export function dragRange({t0, t1, v0, v1}, x0, x1, w) {
  const round = t => Math.round(t / kMinute) * kMinute;
  const a = Math.max(round(timeAt(v0, v1, Math.min(x0, x1), w)), t0);
  const b = Math.max(Math.min(round(timeAt(v0, v1, Math.max(x0, x1), w)), t1), a + kMinute);
  return {a, b};
}

// The text above the lanes: the interval, or the zoomed view inside it.
export function viewText(t0, t1, v0, v1) {
  const range = (a, b) => dateOf(a) + ' ' + clockOf(a) + ' - ' +
    (dateOf(a) === dateOf(b) ? '' : dateOf(b) + ' ') + clockOf(b);
  return v0 > t0 || v1 < t1 ? 'Vedere marita: ' + range(v0, v1) : range(t0, t1);
}

// One lane per camera of the search (cams: [{nvr, name}] in the search's order). The
// program answers the rows of each camera together and in that order, so a row belongs
// to the first lane, from the previous row's on, whose slot and camera name it carries;
// a row of no searched camera gets a lane of its own.
export function lanesOf(cams, rows) {
  const lanes = cams.map(c => ({nvr: c.nvr, name: c.name, rows: []}));
  let at = 0;
  rows.forEach((r, k) => {
    const name = String(r.cam ?? '');
    const fits = l => l.nvr === r.nvr && l.name === name;
    let j = lanes.findIndex((l, i) => i >= at && fits(l));
    if (j < 0) j = lanes.findIndex(fits);
    if (j < 0) j = lanes.push({nvr: r.nvr, name: name, rows: []}) - 1;
    at = j;
    lanes[j].rows.push(k);
  });
  return lanes;
}

// A mark at least this wide is told apart from a neighbour that touches it, by the line
// at the neighbour's left edge.
export const kApartPx = 2;

// The marks of one lane for the view [v0, v1] on a track `w` pixels wide. `spans` are
// the lane's recordings clipped to the interval, as {k, a, b} in time order. Spans that
// end before the view or start after it are left out; neighbours less than a pixel apart
// (a long day on a narrow track) become one mark, unless both are kApartPx wide or more
// (recordings back to back, as a recorder that never pauses cuts them, each a mark of its
// own once the view is narrow enough), so a lane never holds more marks than its track
// has pixels. Each mark: {x, w} in pixels from the track's left edge and the positions
// `from` to `to` (inclusive) of its spans in `spans`.
export function marksOf(spans, v0, v1, w) {
  const px = w / (v1 - v0);
  const out = [];
  // The first span that ends after the view starts (spans are in time order, and their
  // ends follow their starts' order closely enough for a lower bound).
  let lo = 0, hi = spans.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (spans[mid].b <= v0) lo = mid + 1; else hi = mid;
  }
  let cur = null;
  for (let i = Math.max(0, lo - 1); i < spans.length; i++) {
    const s = spans[i];
    if (s.a >= v1) break;
    if (s.b <= v0) continue;
    const x0 = (s.a - v0) * px, x1 = (s.b - v0) * px;
    if (cur && x0 - (cur.x + cur.w) < 1 && !(cur.w >= kApartPx && x1 - x0 >= kApartPx)) {
      cur.w = Math.max(cur.w, x1 - cur.x);
      cur.to = i;
    } else {
      cur = {x: x0, w: x1 - x0, from: i, to: i};
      out.push(cur);
    }
  }
  return out;
}
