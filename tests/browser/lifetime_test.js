// The program lives as long as its page: pings keep it, the page-hide beacon ends it a
// few seconds after the tab closes, and "Inchide programul" ends it at once.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const procs = require('./lib/procs');
const { openPage, sent } = require('./lib/browser');
const { shareBrowser } = require('./lib/suite');

let browser;
shareBrowser((b) => { browser = b; });

const sleep = ms => new Promise(r => setTimeout(r, ms));

test('quit shows the closing text and ends the program', async () => {
  const tv = await procs.startTarnovid();
  const { page, seen } = await openPage(browser, tv.url);
  await page.click('text=Inchide programul');
  // The body holds the closing block and nothing else.
  await page.waitForFunction(() => document.body.childElementCount === 1 &&
    document.body.firstElementChild.className === 'closed');
  assert.equal((await page.locator('body').innerText()).trim(),
    'Programul s-a inchis. Poti inchide aceasta fila.');
  const code = await Promise.race([tv.exited, sleep(5000).then(() => 'still running')]);
  assert.equal(code, 0);
  assert.deepEqual(sent(seen, '/api/quit').map(r => r.body), ['{}']);
  assert.deepEqual(seen.refused, []);
});

test('a reload and the pings keep the program; closing the tab ends it', async () => {
  const tv = await procs.startTarnovid();
  const { page, seen } = await openPage(browser, tv.url);
  // A reload sends the beacon of the old page and loads the new one.
  await page.reload();
  await sleep(7000);
  assert.ok(procs.isAlive(tv.pid), 'alive 7 s after a reload');
  const pings = sent(seen, '/api/ping');
  assert.ok(pings.length >= 2, `${pings.length} pings in 7 s`);
  for (const p of pings) assert.deepEqual([p.method, p.body], ['POST', '{}']);
  assert.deepEqual(seen.refused, []);

  const closedAt = Date.now();
  await page.close({ runBeforeUnload: true });
  // The beacon only counts after 4 s of grace; the watchdog checks once a second.
  await sleep(2500);
  assert.ok(procs.isAlive(tv.pid), 'still alive 2.5 s after closing');
  const code = await Promise.race([tv.exited, sleep(10000).then(() => 'still running')]);
  assert.equal(code, 0, 'ended after the beacon');
  const took = Date.now() - closedAt;
  assert.ok(took >= 3500, `ended ${took} ms after the tab closed`);
});
