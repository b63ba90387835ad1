// Live pictures: a tile per camera, each an image fed by the program's /live stream.
import {$, el} from './dom.js';
import {mediaUrl} from './api.js';

// Live pictures at once, as many as the program relays.
export const kMaxPictures = 4;

let liveSeq = 0;  // only the newest press fills the tiles

// sel: [{nvr, id, name}] of the ticked cameras, in page order; q: "main" or "sub".
export async function startLive(sel, q) {
  const mine = ++liveSeq;
  const t = String(Date.now());
  const picks = sel.slice(0, kMaxPictures);
  const srcs = await Promise.all(picks.map(c => mediaUrl('/live', {nvr: c.nvr, ch: c.id, q, t})));
  if (mine !== liveSeq) return;
  const tiles = picks.map((c, k) => el('div', {},
    el('div', {className: 'cap'}, 'NVR ' + (c.nvr + 1) + ' - ' + c.name),
    el('img', {src: srcs[k], alt: ''})));
  clearTiles();
  $('live').replaceChildren(...tiles);
}

export function stopLive() {
  ++liveSeq;  // a press still waiting for its addresses shows nothing
  clearTiles();
}

// Dropping the source aborts the image's request, so the program ends its relay.
function clearTiles() {
  for (const img of $('live').querySelectorAll('img')) img.removeAttribute('src');
  $('live').replaceChildren();
}
