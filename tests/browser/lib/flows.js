// Steps shared by the flows: a simulated recorder, a program and a page, and the
// connect and search steps as the user does them.
'use strict';

const procs = require('./procs');
const { openPage } = require('./browser');

const kUser = 'admin';
const kPass = 'Parola.123';
// A camera name that is markup if the page ever treats it as HTML.
const kNastyName = 'Curte <b id="injected">spate</b> & <img src=x onerror="window.pwned=1">';

// Four recordings per camera on 2024-03-05 from 00:00, ten minutes each, a quarter of an
// hour apart; camera 2 has the nasty name.
async function startSim(extra = []) {
  return procs.startSim(['--user', kUser, '--pass', kPass, '--cameras', '3', '--recordings', '16',
    '--camera-name', '2=' + kNastyName, ...extra]);
}

async function setup(browser, { simArgs, config } = {}) {
  const sim = await startSim(simArgs);
  const tv = await procs.startTarnovid({ config });
  const { page, seen, context } = await openPage(browser, tv.url);
  return { sim, tv, page, seen, context };
}

// Fills slot i with the simulator's address and presses "Conectare"; resolves with the
// final status text.
async function connect(page, i, sim, pass = kPass) {
  if (!(await page.locator('#nv' + i).isVisible())) await page.click('#addnvr');
  // A connected slot is folded into one line: its address unfolds it.
  if (await page.locator('#nv' + i + '.folded').count()) await page.click('#sum' + i);
  await page.fill('#host' + i, '127.0.0.1');
  await page.fill('#port' + i, String(sim.port));
  await page.fill('#user' + i, kUser);
  await page.fill('#pass' + i, pass);
  await page.locator('#nv' + i + ' button', { hasText: 'Conectare' }).click();
  await page.waitForFunction(k => !/^Ma conectez/.test(document.getElementById('cst' + k).textContent) &&
    document.getElementById('cst' + k).textContent !== '', i);
  return page.locator('#cst' + i).textContent();
}

// Ticks the cameras given as [slot, id] pairs, sets the interval and searches; resolves
// with the search status once the answer is shown.
async function search(page, ticks, from = '2024-03-05T00:00', to = '2024-03-05T00:40') {
  for (const [s, id] of ticks) await page.check(`input.cam[value="${s}:${id}"]`);
  await page.fill('#from', from);
  await page.fill('#to', to);
  await page.click('text=Cauta inregistrari');
  await page.waitForFunction(() => !/^Caut\.\.\./.test(document.getElementById('sst').textContent));
  return page.locator('#sst').textContent();
}

// Connects slot 0 with "Salveaza parola" ticked, closes the page and the program, and
// starts the program again on the same settings with a new page. Resolves with the first
// connect's status text, the simulator, the new program and its page.
async function restartWithSavedPassword(browser) {
  const { sim, tv, page, context } = await setup(browser);
  await page.check('#save0');
  const first = await connect(page, 0, sim);
  await context.close();
  await procs.stop(tv);
  const again = await procs.startTarnovid({ home: tv.home });
  const { page: page2, seen } = await openPage(browser, again.url);
  return { first, sim, again, page: page2, seen };
}

// The recordings table as text: one array of cell texts per row built, header first.
async function tableText(page) {
  return page.$$eval('#tb tr:not(.pad)', trs => trs.map(tr => [...tr.children].map(c => c.textContent)));
}

module.exports = {
  kUser, kPass, kNastyName, startSim, setup, connect, search, restartWithSavedPassword, tableText,
};
