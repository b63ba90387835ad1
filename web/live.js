// The picture tiles beside the page: live cameras (/live) and recordings played from
// their start (/play), four at most together, as the program relays. Each tile can be
// enlarged over the page, and says so when its camera sends no picture.
import {$, el, shownTime} from './dom.js';
import {mediaUrl} from './api.js';

// Pictures at once, as many as the program relays.
export const kMaxPictures = 4;
// A tile without a first picture after this long says that its camera sends none.
const kNoPictureMs = 10000;

let liveSeq = 0;  // only the newest press fills the live tiles

function tilesOf(kind) { return [...$('live').querySelectorAll('.tile.' + kind)]; }

function layout() { document.body.classList.toggle('tiles', $('live').childElementCount > 0); }

// A tile: its caption with its buttons, and the picture from `src`.
function tile(kind, caption, src, extra) {
  const img = el('img', {src, alt: caption});
  const note = el('div', {className: 'nopic', hidden: true}, 'Camera nu trimite imagine');
  const big = el('button', {className: 'g', title: 'Mareste sau micsoreaza imaginea'}, 'Mareste');
  const t = el('div', {className: 'tile ' + kind},
    el('div', {className: 'cap'}, el('span', {title: caption}, caption), big, ...(extra || [])),
    el('div', {className: 'pic'}, img, note));
  big.addEventListener('click', () => {
    const on = t.classList.toggle('big');
    big.textContent = on ? 'Micsoreaza' : 'Mareste';
  });
  const silent = () => { if (!img.naturalWidth) note.hidden = false; };
  const timer = setTimeout(silent, kNoPictureMs);
  img.addEventListener('load', () => { note.hidden = true; });
  img.addEventListener('error', () => { clearTimeout(timer); note.hidden = false; });
  t.close = () => { clearTimeout(timer); img.removeAttribute('src'); t.remove(); layout(); };
  return t;
}

// sel: [{nvr, id, name}] of the ticked cameras, in page order; q: "main" or "sub". The
// live tiles shown before go; the players stay, and the cameras take the places left.
export async function startLive(sel, q) {
  const mine = ++liveSeq;
  const t = String(Date.now());
  const picks = sel.slice(0, Math.max(0, kMaxPictures - tilesOf('player').length));
  const srcs = await Promise.all(picks.map(c => mediaUrl('/live', {nvr: c.nvr, ch: c.id, q, t})));
  if (mine !== liveSeq) return;
  clear('live');
  const tiles = picks.map((c, k) => tile('live', 'NVR ' + (c.nvr + 1) + ' - ' + c.name, srcs[k]));
  $('live').prepend(...tiles);
  layout();
}

// Drops the live tiles; dropping a picture's source aborts its request, so the program
// ends its relay.
export function stopLive() {
  ++liveSeq;  // a press still waiting for its addresses shows nothing
  clear('live');
}

function clear(kind) { for (const t of tilesOf(kind)) t.close(); }

// Plays recording `row` (a row of the search) from its start in a tile of its own; with
// four pictures shown, the oldest player (else the last live picture) makes room.
export async function openPlayer(row) {
  const src = await mediaUrl('/play', {nvr: row.nvr, uri: row.uri, t: String(Date.now())});
  const all = [...$('live').children];
  if (all.length >= kMaxPictures) (tilesOf('player')[0] || all[all.length - 1]).close();
  const caption = 'NVR ' + (row.nvr + 1) + ' - ' + String(row.cam ?? '') + ', ' +
    shownTime(row.start) + ' - ' + shownTime(row.end);
  const stop = el('button', {className: 'g', title: 'Opreste redarea'}, 'Opreste');
  const t = tile('player', caption, src, [stop]);
  stop.addEventListener('click', () => t.close());
  $('live').append(t);
  layout();
}

// Every tile goes (the program quits).
export function closeTiles() {
  ++liveSeq;
  for (const t of [...$('live').children]) t.close();
}
