// The page's way to the program: every request goes through send, and every address of
// a picture stream (/live, /play) is made by mediaUrl, so that how the page proves who
// it is lives in these two places only.

// The one fetch of the page. `init` is fetch's own.
export function send(path, init) {
  return fetch(path, init);
}

// The address of a picture stream: `path` with `params` as its query.
export async function mediaUrl(path, params) {
  return path + '?' + new URLSearchParams(params).toString();
}

// A POST with a JSON body when there is a body, else a GET. An answer with a failure
// status fails with the program's error text, or with its status when it carries none.
// `signal` (an AbortSignal) may end the request early.
export async function api(path, body, signal) {
  const opts = body === undefined ? {method: 'GET'} :
    {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)};
  if (signal) opts.signal = signal;
  const res = await send(path, opts);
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
  try { navigator.sendBeacon('/api/bye'); } catch (e) { /* gone */ }
}
