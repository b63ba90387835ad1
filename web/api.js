// The page's way to the program: every request goes through send, and every address of
// a picture stream (/live, /play) is made by mediaUrl, so that how the page proves who
// it is lives in these two places only.

// The run's secret comes once in the page's address ("?t=..."): it is kept for this tab
// (and this program's port) in sessionStorage, where a reload finds it again, and taken
// out of the address bar, the history and whatever would read the address later.
const kTokenKey = 'tarnovid-token';
const token = (() => {
  const url = new URL(location.href);
  const t = url.searchParams.get('t');
  if (t) {
    try { sessionStorage.setItem(kTokenKey, t); } catch (e) { /* kept for this load only */ }
    url.searchParams.delete('t');
    history.replaceState(history.state, '', url.pathname + url.search + url.hash);
    return t;
  }
  try { return sessionStorage.getItem(kTokenKey) || ''; } catch (e) { return ''; }
})();

// The one fetch of the page. `init` is fetch's own; the secret goes in its header.
export function send(path, init = {}) {
  const headers = new Headers(init.headers || {});
  headers.set('X-Tarnovid-Token', token);
  return fetch(path, {...init, headers, credentials: 'omit'});
}

// The address of a picture stream: `path` with `params` as its query, and a fresh
// ticket (good for this one request) in place of the secret, which an <img> cannot send.
export async function mediaUrl(path, params) {
  const res = await send('/api/ticket', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{}'});
  const {ticket} = res.ok ? await res.json() : {ticket: ''};
  return path + '?' + new URLSearchParams({...params, k: ticket}).toString();
}

// A POST with a JSON body when there is a body, else a GET. An answer with a failure
// status fails with the program's error text, or with its status when it carries none.
// `signal` (an AbortSignal) may end the request early.
export async function api(path, body, signal) {
  const opts = body === undefined ? {method: 'GET'} :
    {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)};
  if (signal) opts.signal = signal;
  const res = await send(path, opts);
  // A tab opened on the bare address (not the one the program printed) has no secret.
  if (res.status === 403 && !token) {
    throw new Error('deschide adresa afisata de Tarnovid la pornire (linia "Deschid http://...")');
  }
  if (!res.ok) {
    let text = '';
    try { text = String((await res.json()).error ?? ''); } catch (e) { /* not JSON */ }
    throw new Error(text || 'HTTP ' + res.status);
  }
  return res.json();
}

// The sign of life the program waits for while the page is open.
export function ping() {
  send('/api/ping', {method: 'POST', body: '{}'}).catch(() => {});
}

// The page goes away (closed or reloaded): the program ends after a grace unless a page
// loads again.
export function bye() {
  // A beacon cannot carry the header; a keepalive request outlives the page as well.
  try { send('/api/bye', {method: 'POST', body: '{}', keepalive: true}).catch(() => {}); } catch (e) { /* gone */ }
}
