// Where the run's secret goes once the page has it: into the tab's sessionStorage and the
// header of the page's own requests, never into the address bar after the first load,
// a cookie, a picture's address, or a request to another program on 127.0.0.1.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const procs = require('./lib/procs');
const { openPage } = require('./lib/browser');
const { shareBrowser } = require('./lib/suite');

let browser;
shareBrowser((b) => { browser = b; });

// A server of the test's own on another port of 127.0.0.1 that notes every request's
// address and headers.
async function listener() {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push({ url: req.url, headers: req.headers });
    res.setHeader('Content-Type', 'text/html');
    res.end('<!doctype html><title>alt</title><img src="/x.png">');
  });
  await new Promise(r => server.listen(0, '127.0.0.1', r));
  return { seen, port: server.address().port, close: () => new Promise(r => server.close(r)) };
}

test('the secret stays in the tab: not in the address, a cookie, or another port', async () => {
  const tv = await procs.startTarnovid();
  const { page, context, seen } = await openPage(browser, tv.url);
  const apiCalls = () => seen.requests.filter(r => new URL(r.url).pathname.startsWith('/api/'));
  await page.waitForFunction(() => location.search === '');
  assert.equal(page.url(), tv.origin + '/');
  assert.deepEqual(await context.cookies(), []);
  assert.equal(await page.evaluate(() => sessionStorage.getItem('tarnovid-token')), tv.secret);
  await procs.until(() => apiCalls().length > 0, 10000, 'a call of the page');

  // A reload finds the secret again; its calls are answered.
  const before = seen.requests.length;
  const config = page.waitForResponse(r => r.url().endsWith('/api/config'));
  await page.reload();
  assert.equal((await config).status(), 200);
  assert.equal(page.url(), tv.origin + '/');
  assert.deepEqual(seen.refused, []);
  for (const r of seen.requests.slice(before)) assert.ok(!r.url.includes(tv.secret), r.url);

  // The same browser visits another program on 127.0.0.1: nothing of the run reaches it.
  const alt = await listener();
  try {
    const other = await context.newPage();
    await other.goto(`http://127.0.0.1:${alt.port}/`);
    await procs.until(() => alt.seen.some(s => s.url === '/x.png'), 10000, 'the picture');
    for (const s of alt.seen) {
      assert.ok(!JSON.stringify(s).includes(tv.secret), JSON.stringify(s));
      assert.equal(s.headers.cookie, undefined);
    }
  } finally {
    await alt.close();
  }

  // A cookie alone opens nothing, and the page set none.
  const res = await procs.api(tv, '/api/config', {
    secret: null, headers: { Cookie: `tarnovid_${tv.port}=${tv.secret}` } });
  assert.equal(res.status, 403);
  const answer = await procs.api(tv, '/api/config');
  assert.equal(answer.headers.get('cache-control'), 'no-store');
  assert.doesNotMatch(answer.body, /Parola/);
});

test('a tab opened without the secret says which address to open', async () => {
  const tv = await procs.startTarnovid();
  const { page, seen } = await openPage(browser, tv.origin + '/');
  await page.locator('#nv0 button', { hasText: 'Conectare' }).click();
  await page.waitForFunction(() => /^Eroare/.test(document.getElementById('cst0').textContent));
  assert.equal(await page.locator('#cst0').textContent(),
    'Eroare: deschide adresa afisata de Tarnovid la pornire (linia "Deschid http://...")');
  assert.ok(seen.refused.length > 0);
});
