// Small helpers for building the page. Everything that comes from the program or an
// NVR is put into the page with textContent, never as markup: camera names and log
// lines are outside input.

export function $(id) { return document.getElementById(id); }

// el('label', {title: 't'}, child, 'text', ...): an element with properties and children;
// strings become text nodes.
// ARIA names and roles are set as attributes.
export function el(tag, props, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props || {})) {
    if (k === 'role') e.setAttribute('role', v);
    else if (k.startsWith('aria')) e.setAttribute('aria-' + k.slice(4).toLowerCase(), v);
    else e[k] = v;
  }
  for (const c of children) e.append(c);
  return e;
}

// A button that runs the action `act` (see the page's actions) with an optional slot.
export function actButton(text, act, slot, className) {
  const b = el('button', {className: className || ''}, text);
  b.dataset.act = act;
  if (slot !== undefined) b.dataset.slot = String(slot);
  return b;
}

export function setStatus(node, text, isErr) {
  node.className = isErr ? 'err' : '';
  node.textContent = text;
}

export function shownTime(t) { return String(t ?? '').replace('T', ' ').replace('Z', ''); }
