// A day's work on the page: the controls at hand on a small screen, the keyboard, what a
// download will be called and asks first, a running job's buttons, playing a recording,
// and slots that connect by themselves.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const procs = require('./lib/procs');
const { openPage, sent } = require('./lib/browser');
const { shareBrowser } = require('./lib/suite');
const flows = require('./lib/flows');

let browser;
shareBrowser((b) => { browser = b; });

function artifacts() {
  const dir = process.env.BROWSER_ARTIFACTS || path.join(os.tmpdir(), 'tarnovid-browser-artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

const inView = (page, sel) => page.locator(sel).evaluate(e => {
  const r = e.getBoundingClientRect();
  return r.top >= 0 && r.bottom <= innerHeight && r.width > 0;
});

for (const viewport of [{ width: 1366, height: 768 }, { width: 1920, height: 1080 }]) {
  test(`four recorders at ${viewport.width}x${viewport.height}: folded slots, the dock, names and the keyboard`, async () => {
    const sims = [];
    for (let i = 0; i < 4; i++) {
      sims.push(await flows.startSim(['--recordings', '96', '--camera-name', '1=Poarta', ...(i === 3 ? ['--cameras', '1'] : [])]));
    }
    const tv = await procs.startTarnovid();
    const { page, seen } = await openPage(browser, tv.url, { viewport, dialog: d => {
      if (d.type() !== 'confirm') return false;
      d.dismiss().catch(() => {});
      return true;
    } });
    for (let i = 0; i < 3; i++) assert.match(await flows.connect(page, i, sims[i]), /^Conectat: 3 camere/);
    // Enter in a field connects; a recorder of one camera says "1 camera".
    await page.click('#addnvr');
    await page.fill('#host3', '127.0.0.1');
    await page.fill('#port3', String(sims[3].port));
    await page.fill('#pass3', flows.kPass);
    await page.press('#pass3', 'Enter');
    await page.waitForFunction(() => /^Conectat/.test(document.getElementById('cst3').textContent));
    assert.match(await page.locator('#cst3').textContent(), /^Conectat: 1 camera\b/);
    // Each connected slot is one line, and the dock's buttons are on the first screen.
    for (let i = 0; i < 4; i++) {
      assert.equal(await page.locator(`#nv${i}.folded`).count(), 1);
      assert.equal(await page.locator('#host' + i).isVisible(), false);
    }
    assert.ok(await inView(page, 'text=Descarca'), 'Descarca on screen');
    assert.ok(await inView(page, '#msg'), 'the message on screen');

    // Enter in the interval searches: camera 1 of recorders 1 and 2, both named "Poarta".
    await page.check('input.cam[value="0:1"]');
    await page.check('input.cam[value="1:1"]');
    await page.fill('#from', '2024-03-05T00:06');
    await page.fill('#to', '2024-03-05T23:59');
    const answer = page.waitForResponse(r => new URL(r.url()).pathname === '/api/search');
    await page.press('#to', 'Enter');
    const rows = await (await answer).json();
    const n = rows.length;
    await page.waitForFunction(() => /inregistrari$/.test(document.getElementById('sst').textContent));
    assert.equal(await page.locator('#sst').textContent(), n + ' inregistrari');
    // The total: the recordings' lengths summed, and their sizes.
    const ms = rows.reduce((a, r) => a + Date.parse(r.end) - Date.parse(r.start), 0);
    const total = `${Math.floor(ms / 3600000)} h ${Math.floor(ms / 60000) % 60} min`;
    assert.match(await page.locator('#stot').textContent(), new RegExp(`^, ${total}, \\d+\\.\\d MB$`));

    // The first row is cut at 00:06 and named so; the twins carry their slot. Without the
    // cut the name is the recording's own start.
    const nameCell = k => page.locator('#tb tr.r').nth(k).locator('td').nth(6).textContent();
    assert.equal(await nameCell(0), 'Poarta_NVR1_2024-03-05_00-06-00.mp4');
    await page.uncheck('#clamp');
    assert.equal(await nameCell(0), 'Poarta_NVR1_2024-03-05_00-00-00.mp4');
    await page.check('#clamp');

    // Names for every box; the header box ticks every row, and a row unticked unticks it.
    const unnamed = await page.$$eval('input[type=checkbox]', bs => bs.filter(b => {
      const l = b.getAttribute('aria-label') || (b.closest('label') && b.closest('label').textContent.trim());
      return !l;
    }).length);
    assert.equal(unnamed, 0);
    assert.match(await page.locator('#tb input.cl').first().getAttribute('aria-label'),
      /^NVR 1, Poarta, 2024-03-05 00:00:00 - 2024-03-05 00:10:00$/);
    assert.equal(await page.locator('main h1').count(), 1);
    await page.check('#all');
    assert.equal(await page.locator('#tb input.cl:not(:checked)').count(), 0);
    assert.equal(await page.locator('#timeline .span.on').count(), n);
    await page.locator('#tb input.cl').first().uncheck();
    assert.equal(await page.locator('#all').evaluate(b => [b.checked, b.indeterminate].join()), 'false,true');
    // Half ticked, the header box ticks all first, then unticks all.
    await page.check('#all');
    assert.equal(await page.locator('#timeline .span.on').count(), n);
    await page.uncheck('#all');
    assert.equal(await page.locator('#timeline .span.on').count(), 0);

    // Down the table by keyboard: rows out of view are built as the focus reaches them.
    await page.locator('#tb input.cl').first().focus();
    await page.keyboard.press('End');
    await page.waitForFunction(last => document.activeElement.value === last, String(n - 1));
    await page.keyboard.press('Space');
    assert.equal(await page.locator(`#tb input.cl[value="${n - 1}"]`).isChecked(), true);
    await page.keyboard.press('Space');

    // The timeline's bars by keyboard: Tab reaches a lane's first bar, Right the next,
    // Space ticks it.
    await page.locator('#timeline .span').first().focus();
    await page.keyboard.press('ArrowRight');
    const k = await page.evaluate(() => document.activeElement.dataset.k);
    await page.keyboard.press('Space');
    assert.equal(await page.locator(`#timeline .span[data-k="${k}"]`).getAttribute('aria-checked'), 'true');
    await page.locator(`#timeline .span[data-k="${k}"]`).press('Space');

    // Nothing ticked and more than 20 recordings: "Descarca" asks, and "No" starts nothing.
    await page.fill('#dir', procs.tempDir('tv-dl-'));
    await page.click('text=Descarca');
    await procs.until(() => seen.dialogs.length === 1, 5000, 'the question');
    assert.match(seen.dialogs[0], new RegExp(`^Nu ai bifat nimic: descarc toate cele ${n} inregistrari, ${total}, \\d+\\.\\d MB\\. Continui\\?$`));
    assert.deepEqual(sent(seen, '/api/download'), []);

    const name = `workday_${viewport.width}x${viewport.height}.png`;
    await page.screenshot({ path: path.join(artifacts(), name) });
    await page.screenshot({ path: path.join(artifacts(), 'full_' + name), fullPage: true });
    assert.deepEqual(seen.refused, []);
  });
}

test('a running job: only "Opreste" to press, quitting asks first, a stopped job is not green', async () => {
  const { sim, tv, page, seen } = await flows.setup(browser,
    { simArgs: ['--recording-size', String(8 << 20), '--download-rate', String(2 << 20)] });
  let answer = false;
  page.removeAllListeners('dialog');
  page.on('dialog', d => { seen.dialogs.push(d.message()); (answer ? d.accept() : d.dismiss()).catch(() => {}); });
  await flows.connect(page, 0, sim);
  assert.equal(await flows.search(page, [[0, 1]]), '3 inregistrari');
  await page.fill('#dir', procs.tempDir('tv-dl-'));
  await page.click('text=Descarca');
  await page.waitForFunction(() => document.getElementById('dlbtn').disabled);
  assert.equal(await page.locator('#searchbtn').isDisabled(), true);
  assert.equal(await page.locator('#stopbtn').evaluate(b => getComputedStyle(b).backgroundColor), 'rgb(37, 99, 235)');
  // Quitting asks; "No" keeps the program and its job.
  await page.click('text=Inchide programul');
  assert.deepEqual(seen.dialogs, ['O descarcare ruleaza inca. Inchid programul si o opresc?']);
  assert.deepEqual(sent(seen, '/api/quit'), []);
  assert.ok(procs.isAlive(tv.pid));

  await page.click('#stopbtn');
  await page.waitForFunction(() => !document.getElementById('dlbtn').disabled, null, { timeout: 30000 });
  const msg = await page.locator('#msg').textContent();
  const colour = await page.locator('#pb').evaluate(b => getComputedStyle(b).backgroundColor);
  if (/^Oprit:/.test(msg)) assert.notEqual(colour, 'rgb(22, 163, 74)', 'a stopped job is not green');
  assert.equal(await page.locator('#searchbtn').isDisabled(), false);
  assert.deepEqual(seen.refused, []);
});

test('a recording plays from its start in a tile of its own, from a row or a bar', async () => {
  await procs.startRtsp(flows.kUser, flows.kPass);
  const { sim, tv, page, seen } = await flows.setup(browser, { simArgs: ['--cameras', '1'] });
  await flows.connect(page, 0, sim);
  const answer = page.waitForResponse(r => new URL(r.url()).pathname === '/api/search');
  assert.equal(await flows.search(page, [[0, 1]]), '3 inregistrari');
  const rows = await (await answer).json();
  // The row's address names the simulator's own host and port: the player must use the
  // configured host and 554 to get a picture.
  assert.match(rows[0].uri, /^rtsp:\/\/[^/]+\/Streaming\/tracks\/101\/\?starttime=/);

  await page.locator('#tb tr.r').first().getByRole('button').click();
  const tile = page.locator('#live > .tile.player');
  await tile.waitFor();
  assert.equal(await tile.locator('.cap span').textContent(),
    'NVR 1 - Camera 1, 2024-03-05 00:00:00 - 2024-03-05 00:10:00');
  const u = new URL(await tile.locator('img').getAttribute('src'), tv.origin);
  assert.deepEqual([u.pathname, u.searchParams.get('nvr'), u.searchParams.get('uri')], ['/play', '0', rows[0].uri]);
  await page.waitForFunction(() => document.querySelector('#live .player img').naturalWidth === 640, null, { timeout: 30000 });
  assert.equal(procs.childNames(tv.pid).filter(n => n === 'ffmpeg').length, 1);
  await page.screenshot({ path: path.join(artifacts(), 'player.png') });

  await tile.getByRole('button', { name: 'Opreste' }).click();
  assert.equal(await page.locator('#live > .tile').count(), 0);
  await procs.until(() => procs.childNames(tv.pid).every(n => n !== 'ffmpeg'), 15000, 'no FFmpeg left');

  // A double click on a bar opens it too.
  await page.locator('#timeline .span[data-k="1"]').dblclick();
  await page.waitForFunction(() => document.querySelector('#live .player img')?.naturalWidth === 640, null, { timeout: 30000 });
  assert.equal(new URL(await tile.locator('img').getAttribute('src'), tv.origin).searchParams.get('uri'), rows[1].uri);
  assert.deepEqual(seen.refused, []);
});

test('a slot with a saved password connects when the page opens', async () => {
  const { first, page: page2, seen } = await flows.restartWithSavedPassword(browser);
  assert.match(first, /^Conectat: 3 camere/);
  await page2.waitForFunction(() => /^Conectat: 3 camere/.test(document.getElementById('cst0').textContent));
  assert.equal(await page2.locator('#nv0.folded').count(), 1);
  assert.equal(sent(seen, '/api/connect').length, 1);
});
