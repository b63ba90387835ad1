// Connecting to a simulated recorder and searching its recordings, as the user sees it.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { sent } = require('./lib/browser');
const { shareBrowser } = require('./lib/suite');
const flows = require('./lib/flows');

let browser;
shareBrowser((b) => { browser = b; });

test('connect with a wrong and then the right password', async () => {
  const { sim, page, seen } = await flows.setup(browser);
  await page.fill('#off0', '5');
  const bad = await flows.connect(page, 0, sim, 'gresita');
  assert.equal(bad, 'Eroare: utilizator sau parola gresite');
  assert.equal(await page.locator('#cst0').getAttribute('class'), 'err');
  assert.equal(await page.locator('#cams0 input').count(), 0);

  const good = await flows.connect(page, 0, sim);
  assert.match(good, /^Conectat: 3 camere(\. Ora NVR: .+)?$/);
  assert.equal(await page.locator('#cst0').getAttribute('class'), '');
  assert.equal(await page.locator('#off0').inputValue(), '0', 'the offset is reset on connect');
  const entries = await page.$$eval('#cams0 label', ls => ls.map(l =>
    [l.querySelector('input.cam').value, l.textContent]));
  assert.deepEqual(entries, [
    ['0:1', ' 1 - Camera 1'], ['0:2', ' 2 - ' + flows.kNastyName], ['0:3', ' 3 - Camera 3']]);
  // The name stayed text: no element of it exists and no script of it ran.
  assert.equal(await page.locator('#injected').count(), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);

  const bodies = sent(seen, '/api/connect').map(r => r.json);
  assert.deepEqual(bodies[1], { Idx: 0, Host: '127.0.0.1', Port: String(sim.port), User: 'admin',
    Pass: flows.kPass, Https: false, SavePass: false });
  assert.deepEqual(seen.refused, []);
});

test('a password saved on connect is shown as saved and used at the next start', async () => {
  const { first, sim, again, page: page2 } = await flows.restartWithSavedPassword(browser);
  assert.match(first, /^Conectat: 3 camere/);
  await page2.waitForFunction(() => document.getElementById('host0').value !== '');
  const fields = { '#host0': '127.0.0.1', '#port0': String(sim.port), '#user0': 'admin', '#pass0': '' };
  for (const [sel, want] of Object.entries(fields)) {
    assert.equal(await page2.locator(sel).inputValue(), want, sel);
  }
  assert.equal(await page2.locator('#pass0').getAttribute('placeholder'), 'parola salvata');
  assert.equal(await page2.locator('#save0').isChecked(), true);
  // The page connects at once: the empty field with the box ticked means the saved password.
  await page2.waitForFunction(() => /^(Conectat|Eroare)/.test(document.getElementById('cst0').textContent));
  assert.match(await page2.locator('#cst0').textContent(), /^Conectat: 3 camere/);
  assert.doesNotMatch(fs.readFileSync(again.configFile, 'utf8'), /Parola\.123/, 'not stored in clear');
});

test('a failed connect keeps the camera list it had', async () => {
  const { sim, page } = await flows.setup(browser);
  await flows.connect(page, 0, sim);
  assert.equal(await flows.connect(page, 0, sim, 'gresita'), 'Eroare: utilizator sau parola gresite');
  assert.equal(await page.locator('#cams0 input.cam').count(), 3);
});

test('search fills the table; failures keep it; offsets are read from the fields', async () => {
  const { sim, page, seen } = await flows.setup(browser);
  await flows.connect(page, 0, sim);
  const answer = page.waitForResponse(r => r.url().endsWith('/api/search'));
  assert.equal(await flows.search(page, [[0, 1], [0, 2]]), '6 inregistrari');
  const rows = await (await answer).json();
  const table = await flows.tableText(page);
  assert.deepEqual(table[0], ['', 'NVR', 'Camera', 'Start', 'Sfarsit', 'Durata', 'Nume fisier', '']);
  assert.deepEqual(table[1].slice(0, 6), ['', '1', 'Camera 1', '2024-03-05 00:00:00', '2024-03-05 00:10:00', '10 min']);
  // Within the interval nothing is cut: each file is named after its recording's start.
  assert.deepEqual(table.slice(1), rows.map(r => ['', String(r.nvr + 1), r.cam,
    r.start.replace('T', ' ').replace('Z', ''), r.end.replace('T', ' ').replace('Z', ''), '10 min', r.file, '\u25B6']));
  assert.equal(table[4][2], flows.kNastyName, 'the name shown as text in the table');
  // The main screen after a search, kept for a look (under the build tree in ctest runs).
  const shots = process.env.BROWSER_ARTIFACTS || path.join(os.tmpdir(), 'tarnovid-browser-artifacts');
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, 'main_after_search.png'), fullPage: true });
  assert.equal(await page.locator('#injected').count(), 0);
  assert.deepEqual(await page.$$eval('#tb input.cl', cs => cs.map(c => c.value)),
    ['0', '1', '2', '3', '4', '5']);
  assert.deepEqual(sent(seen, '/api/search')[0].json, {
    Cams: [{ Nvr: 0, ID: 1 }, { Nvr: 0, ID: 2 }], From: '2024-03-05T00:00', To: '2024-03-05T00:40',
    Offs: [0, 0, 0, 0] });

  // A search the program refuses shows its error and keeps the table.
  await page.fill('#from', '');
  await page.click('text=Cauta inregistrari');
  await page.waitForFunction(() => document.getElementById('sst').textContent.startsWith('Eroare'));
  assert.equal(await page.locator('#sst').textContent(), 'Eroare: data/ora invalida');
  assert.equal(await page.locator('#sst').getAttribute('class'), 'err');
  assert.equal((await flows.tableText(page)).length, 7);
  // "Alege cel putin o camera." leaves the colour as it was.
  await page.uncheck('input.cam[value="0:1"]');
  await page.uncheck('input.cam[value="0:2"]');
  await page.click('text=Cauta inregistrari');
  assert.equal(await page.locator('#sst').textContent(), 'Alege cel putin o camera.');
  assert.equal(await page.locator('#sst').getAttribute('class'), 'err');

  // Each offset field gives the number at its start: page time = NVR time + offset.
  const offsets = { '#off0': '-1.5h', '#off1': '1,5', '#off2': 'abc', '#off3': ' +2' };
  for (const [sel, v] of Object.entries(offsets)) {
    await page.evaluate(([s, val]) => { document.querySelector(s).value = val; }, [sel, v]);
  }
  assert.equal(await flows.search(page, [[0, 1]], '2024-03-05T02:00', '2024-03-05T02:20'), '2 inregistrari');
  assert.deepEqual(sent(seen, '/api/search').at(-1).json.Offs, [-1.5, 1, 0, 2]);
  // NVR 03:30 and 03:45 are shown at 02:00 and 02:15.
  assert.deepEqual((await flows.tableText(page)).slice(1).map(r => r[3]),
    ['2024-03-05 02:00:00', '2024-03-05 02:15:00']);
  assert.equal(await page.locator('#sst').getAttribute('class'), '');

  // No recordings: only the header row.
  assert.equal(await flows.search(page, [], '2023-01-01T00:00', '2023-01-01T01:00'), '0 inregistrari');
  assert.equal((await flows.tableText(page)).length, 1);
  assert.deepEqual(seen.refused, []);
});

test('a recorder without cameras connects and says so; a second press ends a connect that hangs', async () => {
  const { sim, page, seen } = await flows.setup(browser, { simArgs: ['--cameras', '0'] });
  assert.match(await flows.connect(page, 0, sim), /^Conectat: NVR-ul nu are inca nicio camera(\. Ora NVR: .+)?$/);
  assert.equal(await page.locator('#cams0 input').count(), 0);

  // A recorder that takes the connection and never answers.
  const silent = net.createServer(() => {});
  await new Promise(r => silent.listen(0, '127.0.0.1', r));
  try {
    await page.click('#addnvr');
    await page.fill('#host1', '127.0.0.1');
    await page.fill('#port1', String(silent.address().port));
    const failed = page.waitForEvent('requestfailed', r => new URL(r.url()).pathname === '/api/connect');
    await page.locator('#nv1 button', { hasText: 'Conectare' }).click();
    await page.waitForFunction(() => document.getElementById('cst1').textContent === 'Ma conectez...');
    await page.locator('#nv1 button', { hasText: 'Conectare' }).click();
    assert.equal(await page.locator('#cst1').textContent(), 'Conectare anulata.');
    assert.match((await failed).failure().errorText, /ABORTED/);
    assert.equal(await page.locator('#nv1.folded').count(), 0);
  } finally {
    silent.close();
  }
  assert.deepEqual(seen.refused, []);
});
