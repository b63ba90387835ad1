// The page without a recorder: its defaults, the stored settings at load, adding and
// removing NVR fieldsets, and the checks that stop a search or a download early.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const procs = require('./lib/procs');
const { openPage, sent } = require('./lib/browser');
const { shareBrowser } = require('./lib/suite');

let browser;
shareBrowser((b) => { browser = b; });

function slot(host, port, user, https) {
  return { host, port, user, https, savePass: false, pass: '' };
}
const emptySlot = slot('', '', '', false);

const visible = (page, sel) => page.locator(sel).isVisible();

test('a first start shows the defaults', async () => {
  const tv = await procs.startTarnovid();
  const { page, seen } = await openPage(browser, tv.url);
  await page.waitForFunction(() => document.querySelectorAll('fieldset[id^=nv]').length === 4);
  const d = new Date();
  const two = n => String(n).padStart(2, '0');
  const today = `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
  const values = {
    '#host0': '', '#port0': '80', '#user0': 'admin', '#pass0': '', '#off0': '0',
    '#from': today + 'T00:00', '#to': today + 'T23:59', '#dir': '',
  };
  for (const [sel, want] of Object.entries(values)) {
    assert.equal(await page.locator(sel).inputValue(), want, sel);
  }
  const checked = { '#https0': false, '#save0': false, '#livemain': false, '#merge': false, '#clamp': true };
  for (const [sel, want] of Object.entries(checked)) {
    assert.equal(await page.locator(sel).isChecked(), want, sel);
  }
  assert.equal(await page.title(), 'Tarnovid');
  assert.equal(await page.locator('main h1').textContent(), 'Tarnovid');
  assert.equal(await page.locator('html').getAttribute('lang'), 'ro');
  assert.equal(await page.locator('#msg').textContent(), 'Gata.');
  // The footer names the program's version once the settings are in.
  await page.waitForFunction(() => document.getElementById('foot').textContent !== '');
  assert.match(await page.locator('footer').textContent(), /^Tarnovid \d+\.\d+\.\d+$/);
  assert.equal(await page.locator('#dir').getAttribute('placeholder'), 'C:\\Filme');
  assert.equal(await page.locator('#off0').getAttribute('title'),
    'Diferenta dintre ora NVR si ora afisata. Se completeaza automat la conectare.');
  assert.deepEqual([await visible(page, '#nv0'), await visible(page, '#nv1'),
    await visible(page, '#nv2'), await visible(page, '#nv3'), await visible(page, '#addnvr')],
    [true, false, false, false, true]);
  assert.deepEqual(seen.refused, []);
});

test('stored settings fill slots 0 and 2; adding and removing fieldsets', async () => {
  const tv = await procs.startTarnovid({ config: {
    dir: '/srv/filme <noi>',
    nvr: [slot('127.0.0.5', '8000', 'operator', true), emptySlot,
          slot('127.0.0.3', '', 'admin3', false), emptySlot],
  } });
  const { page, seen } = await openPage(browser, tv.url);
  await page.waitForFunction(() => document.getElementById('host2').value === '127.0.0.3');

  const shown = async () => Promise.all(['#nv0', '#nv1', '#nv2', '#nv3', '#addnvr'].map(s => visible(page, s)));
  assert.deepEqual(await shown(), [true, false, true, false, true]);
  const fields = {
    '#host0': '127.0.0.5', '#port0': '8000', '#user0': 'operator', '#pass0': '',
    '#host2': '127.0.0.3', '#port2': '80', '#user2': 'admin3', '#dir': '/srv/filme <noi>',
  };
  for (const [sel, want] of Object.entries(fields)) {
    assert.equal(await page.locator(sel).inputValue(), want, sel);
  }
  assert.equal(await page.locator('#https0').isChecked(), true);
  assert.equal(await page.locator('#https2').isChecked(), false);

  await page.click('#addnvr');
  assert.deepEqual(await shown(), [true, true, true, false, true]);
  await page.click('#addnvr');
  assert.deepEqual(await shown(), [true, true, true, true, false]);

  // Remove NVR 3 after changing its fields: host, password, offset and "Salveaza parola"
  // are reset; port, user and HTTPS stay as typed.
  await page.fill('#port2', '8443');
  await page.fill('#pass2', 'secret');
  await page.fill('#off2', '2');
  await page.check('#https2');
  await page.check('#save2');
  await page.locator('#nv2 legend button', { hasText: 'Sterge' }).click();
  await page.locator('#nv2').waitFor({ state: 'hidden' });
  assert.deepEqual(await shown(), [true, true, false, true, true]);
  assert.deepEqual(sent(seen, '/api/removenvr').map(r => r.json), [{ Idx: 2 }]);
  const stored = JSON.parse(fs.readFileSync(tv.configFile, 'utf8'));
  assert.equal(stored.nvr[2].host, '', 'slot 2 forgotten in the settings');
  assert.equal(stored.nvr[0].host, '127.0.0.5', 'slot 0 kept in the settings');

  await page.click('#addnvr');
  assert.deepEqual(await shown(), [true, true, true, true, false]);
  const after = {
    '#host2': '', '#pass2': '', '#off2': '0', '#port2': '8443', '#user2': 'admin3',
  };
  for (const [sel, want] of Object.entries(after)) {
    assert.equal(await page.locator(sel).inputValue(), want, sel);
  }
  assert.equal(await page.locator('#https2').isChecked(), true);
  assert.equal(await page.locator('#save2').isChecked(), false);
  assert.deepEqual(seen.refused, []);
});

test('search without a ticked camera and download without a search send nothing', async () => {
  const tv = await procs.startTarnovid();
  const { page, seen } = await openPage(browser, tv.url);
  await page.click('text=Cauta inregistrari');
  assert.equal(await page.locator('#sst').textContent(), 'Alege cel putin o camera.');
  await page.click('text=Descarca');
  await page.fill('#dir', '/tmp/nowhere');
  await page.click('text=Descarca');
  assert.deepEqual(seen.dialogs, ['Cauta inregistrari mai intai.', 'Cauta inregistrari mai intai.']);
  await page.click('text=Vezi live');
  assert.deepEqual(seen.dialogs.slice(2), ['Bifeaza o camera.']);
  await page.fill('#dir', '');
  await page.click('text=Deschide folder');
  await procs.until(() => seen.dialogs.length === 4, 5000, 'the open-folder alert');
  assert.equal(seen.dialogs[3], 'alege mai intai folderul');
  assert.deepEqual(sent(seen, '/api/search'), []);
  assert.deepEqual(sent(seen, '/api/download'), []);
  assert.deepEqual(seen.refused, []);
});

test('a folder dialog that cannot open tells the user to type the path', async () => {
  const tv = await procs.startTarnovid();
  const { page, seen } = await openPage(browser, tv.url);
  await page.click('text=Alege folder...');
  await procs.until(() => seen.dialogs.length === 1, 20000, 'the alert');
  assert.deepEqual(seen.dialogs, ['Nu s-a ales niciun folder. Daca fereastra nu s-a deschis, ' +
    'scrie calea direct in casuta, de exemplu C:\\Filme']);
  assert.equal(await page.locator('#dir').inputValue(), '');
  assert.deepEqual(seen.refused, []);
});

test('labels, sizes, tooltips and the look of the controls', async () => {
  const tv = await procs.startTarnovid();
  const { page, seen } = await openPage(browser, tv.url);
  await page.waitForFunction(() => document.querySelectorAll('fieldset[id^=nv]').length === 4);
  const got = await page.evaluate(() => {
    const $ = id => document.getElementById(id);
    const css = (e, ...props) => props.map(p => getComputedStyle(e)[p]);
    // Each control with the text of its label and whether that text stands before it.
    const field = id => {
      const e = $(id);
      const l = e.closest('label');
      return [l && l.textContent.trim(), l && l.firstChild !== e, e.type, Number(e.getAttribute('size'))];
    };
    const ids = ['host', 'port', 'user', 'pass', 'https', 'off', 'save'];
    const err = document.body.appendChild(Object.assign(document.createElement('span'), { className: 'err' }));
    return {
      slots: [0, 3].map(i => ids.map(f => field(f + i))),
      others: ['livemain', 'from', 'to', 'dir', 'merge', 'clamp'].map(field),
      legends: [...document.querySelectorAll('legend')].map(l => l.textContent),
      buttons: [...document.querySelectorAll('button:not(.sum)')].map(b => [b.textContent, ...css(b, 'backgroundColor', 'cssFloat')]),
      sterge: css(document.querySelector('#nv1 legend button'), 'paddingTop', 'paddingLeft'),
      note: [...document.querySelectorAll('fieldset span')].filter(s => s.textContent.startsWith('fara'))
        .map(s => [s.textContent, ...css(s, 'color')]),
      look: {
        body: css(document.body, 'fontSize', 'fontFamily', 'backgroundColor', 'color', 'marginTop'),
        column: css($('nvrs').parentElement, 'maxWidth', 'paddingLeft'),
        fieldset: css($('nv0'), 'backgroundColor', 'borderTopColor', 'borderTopLeftRadius', 'marginBottom'),
        input: css($('host0'), 'paddingLeft', 'borderTopColor', 'borderTopLeftRadius'),
        clips: css($('clips'), 'maxHeight', 'overflowY'),
        bar: css($('pb').parentElement, 'height', 'backgroundColor', 'borderTopLeftRadius', 'overflow'),
        pb: css($('pb'), 'backgroundColor', 'width'),
        log: css($('log'), 'maxHeight', 'overflowY', 'fontSize', 'color'),
        live: css($('live'), 'flexWrap', 'columnGap', 'marginTop'),
        err: css(err, 'color'),
      },
    };
  });
  const slot = [['IP', true, 'text', 14], ['Port', true, 'text', 5], ['Utilizator', true, 'text', 10],
    ['Parola', true, 'password', 12], ['HTTPS', false, 'checkbox', 0], ['Decalaj ore', true, 'text', 3],
    ['Salveaza parola', false, 'checkbox', 0]];
  assert.deepEqual(got.slots, [slot, slot]);
  assert.deepEqual(got.others, [
    ['calitate mare (mai greu)', false, 'checkbox', 0], ['De la', true, 'datetime-local', 0],
    ['Pana la', true, 'datetime-local', 0], [null, null, 'text', 60],
    ['Uneste filmele din interval intr-un singur fisier (pentru fiecare camera)', false, 'checkbox', 0],
    ['Taie filmele exact la intervalul ales', false, 'checkbox', 0]]);
  assert.deepEqual(got.legends, ['NVR 1', 'NVR 2Sterge', 'NVR 3Sterge', 'NVR 4Sterge',
    'Live (camerele bifate)', 'Interval', 'Locatie salvare', 'Inregistrari (nimic bifat = toate)']);
  const blue = 'rgb(37, 99, 235)', grey = 'rgb(107, 114, 128)', red = 'rgb(185, 28, 28)';
  assert.deepEqual(got.buttons, [
    ['Inchide programul', red, 'none'], ['Conectare', blue, 'none'], ['Sterge', grey, 'none'], ['Conectare', blue, 'none'],
    ['Sterge', grey, 'none'], ['Conectare', blue, 'none'], ['Sterge', grey, 'none'],
    ['Conectare', blue, 'none'], ['+ Adauga NVR', grey, 'none'], ['Vezi live', blue, 'none'],
    ['Opreste live', grey, 'none'], ['Cauta inregistrari', blue, 'none'], ['Alege folder...', grey, 'none'],
    ['Inapoi', grey, 'none'], ['Descarca', blue, 'none'], ['Opreste', grey, 'none'], ['Deschide folder', grey, 'none']]);
  assert.deepEqual(got.sterge, ['1px', '8px']);
  assert.deepEqual(got.note, [['fara sunet, maxim 4 camere odata', grey]]);
  assert.deepEqual(got.look, {
    body: ['14px', '"Segoe UI", Arial, sans-serif', 'rgb(243, 244, 246)', 'rgb(17, 17, 17)', '0px'],
    column: ['1000px', '16px'],
    fieldset: ['rgb(255, 255, 255)', 'rgb(209, 213, 219)', '8px', '12px'],
    input: ['5px', 'rgb(156, 163, 175)', '4px'],
    clips: ['280px', 'auto'],
    bar: ['14px', 'rgb(229, 231, 235)', '7px', 'hidden'],
    pb: ['rgb(22, 163, 74)', '0px'],
    log: ['100px', 'auto', '12px', 'rgb(55, 65, 81)'],
    live: ['nowrap', '8px', '0px'],
    err: [red],
  });
  assert.deepEqual(seen.refused, []);
});
