// Downloading searched recordings from the simulated recorder through the page: the
// request the page sends, the bar, the message and the log, and the files on disk.
'use strict';

const { test, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const procs = require('./lib/procs');
const { launch, sent, takeErrors } = require('./lib/browser');
const flows = require('./lib/flows');

// The files of a download folder but the job's report (raport_*), sorted.
const recordings = dir => fs.readdirSync(dir).filter(f => !f.startsWith('raport_')).sort();

let browser;
let media;
before(async () => {
  browser = await launch();
  // A 3-second recording with video and audio, served for every recording of the device.
  media = path.join(procs.tempDir('tv-media-'), 'rec.ts');
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=440',
    '-t', '3', '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'mp2',
    '-f', 'mpegts', media], { timeout: 60000 });
});
after(async () => { await browser?.close(); await procs.stopAll(); });
afterEach(async () => {
  await procs.stopAll();
  assert.deepEqual(takeErrors(), [], 'no script error from load to quit');
});

// Records every progress answer the page's polls receive, with the number of log lines
// the poll said it held.
function watchProgress(page) {
  const answers = [];
  page.on('response', async r => {
    const u = new URL(r.url());
    if (u.pathname !== '/api/progress' || !u.searchParams.has('since')) return;
    try { answers.push({ ...(await r.json()), since: Number(u.searchParams.get('since')) }); } catch { /* page gone */ }
  });
  return answers;
}

// Waits until a poll answer from index `from` on says the job ended; resolves with the
// whole board then (msg, percent, running and every log line), asked without "since".
async function finished(page, answers, from = 0, ms = 60000) {
  await procs.until(() => answers.slice(from).some(a => a.running === false), ms, 'the end of the job');
  return page.evaluate(() => fetch('/api/progress', {
    headers: { 'X-Tarnovid-Token': sessionStorage.getItem('tarnovid-token') } }).then(r => r.json()));
}

// What the user sees of the job on the page.
async function shown(page) {
  return page.evaluate(() => ({
    msg: document.getElementById('msg').textContent,
    width: document.getElementById('pb').style.width,
    log: document.getElementById('log').textContent,
  }));
}

function isMp4(file) {
  const head = Buffer.alloc(8);
  const fd = fs.openSync(file, 'r');
  fs.readSync(fd, head, 0, 8, 0);
  fs.closeSync(fd);
  return head.toString('latin1', 4, 8) === 'ftyp';
}

test('download of all rows: bar, message, log newest first and the files', async () => {
  const { sim, page, seen } = await flows.setup(browser, { simArgs: ['--media', media] });
  const progress = watchProgress(page);
  await flows.connect(page, 0, sim);
  const answer = page.waitForResponse(r => r.url().endsWith('/api/search'));
  assert.equal(await flows.search(page, [[0, 1], [0, 3]]), '6 inregistrari');
  const rows = await (await answer).json();
  const dir = path.join(procs.tempDir('tv-dl-'), 'filme noi');
  await page.fill('#dir', dir);
  await page.click('text=Descarca');
  const last = await finished(page, progress);

  assert.equal(last.msg, `Terminat: 6/6 descarcate in ${dir}`);
  await page.waitForFunction(m => document.getElementById('msg').textContent === m, last.msg);
  const view = await shown(page);
  assert.equal(view.width, '100%');
  assert.equal(view.log, last.log.slice().reverse().join('\n'));
  assert.equal(view.log.split('\n')[0], last.log.at(-1), 'newest line on top');
  assert.ok(last.log.filter(l => l.startsWith('OK: ')).length === 6, last.log.join('\n'));

  const files = recordings(dir);
  assert.deepEqual(files, rows.map(r => r.file).sort());
  for (const f of files) assert.ok(isMp4(path.join(dir, f)), `${f} is an MP4 file`);

  const [req] = sent(seen, '/api/download').map(r => r.json);
  assert.deepEqual(req, { Dir: dir, Clips: rows, From: '2024-03-05T00:00', To: '2024-03-05T00:40',
    Clamp: true, Merge: false });
  // The polling ends with the job.
  const polls = sent(seen, '/api/progress').length;
  await new Promise(r => setTimeout(r, 1500));
  assert.equal(sent(seen, '/api/progress').length, polls, 'no polls after the job ended');
  assert.deepEqual(seen.refused, []);
});

test('download of ticked rows uses the interval of the last search', async () => {
  const { sim, page, seen } = await flows.setup(browser, { simArgs: ['--media', media] });
  const progress = watchProgress(page);
  await flows.connect(page, 0, sim);
  const answer = page.waitForResponse(r => r.url().endsWith('/api/search'));
  assert.equal(await flows.search(page, [[0, 1]], '2024-03-05T00:05', '2024-03-05T00:50'), '4 inregistrari');
  const rows = await (await answer).json();
  // Changing the inputs after the search does not change the download's interval.
  await page.fill('#from', '2024-03-06T10:00');
  await page.fill('#to', '2024-03-06T11:00');
  await page.uncheck('#clamp');
  await page.check('#tb input.cl[value="1"]');
  await page.check('#tb input.cl[value="3"]');
  const dir = procs.tempDir('tv-dl-');
  await page.fill('#dir', dir);
  await page.click('text=Descarca');
  const last = await finished(page, progress);
  assert.equal(last.msg, `Terminat: 2/2 descarcate in ${dir}`);

  const [req] = sent(seen, '/api/download').map(r => r.json);
  assert.deepEqual(req, { Dir: dir, Clips: [rows[1], rows[3]], From: '2024-03-05T00:05',
    To: '2024-03-05T00:50', Clamp: false, Merge: false });
  assert.deepEqual(recordings(dir), [rows[1].file, rows[3].file].sort());

  // A second download once the first has ended is accepted.
  const before = progress.length;
  await page.click('text=Descarca');
  await finished(page, progress, before);
  assert.equal(sent(seen, '/api/download').length, 2);
  assert.deepEqual(seen.dialogs, []);
  assert.deepEqual(seen.refused, []);
});

test('stop during the second transfer keeps the first file and ends the job', async () => {
  // Recordings of filler bytes sent at 2 MiB/s: each transfer takes 4 s. Their conversion
  // fails, which the job logs while keeping the file as fetched, named for what it is.
  const { sim, page, seen } = await flows.setup(browser,
    { simArgs: ['--recording-size', String(8 << 20), '--download-rate', String(2 << 20)] });
  const progress = watchProgress(page);
  await flows.connect(page, 0, sim);
  assert.equal(await flows.search(page, [[0, 1], [0, 3]]), '6 inregistrari');
  const dir = procs.tempDir('tv-dl-');
  await page.fill('#dir', dir);
  await page.click('text=Descarca');
  await procs.until(() => progress.some(p => /^\(2\/6\)/.test(p.msg)), 30000, 'the second transfer');
  await page.getByRole('button', { name: 'Opreste', exact: true }).click();
  const last = await finished(page, progress);
  assert.equal(last.msg, `Oprit: 1/6 descarcate in ${dir} (in formatul NVR-ului: 1)`, last.log.join('\n'));
  assert.equal(await page.locator('#msg').textContent(), last.msg);
  assert.deepEqual(sent(seen, '/api/stop').map(r => r.body), ['{}']);
  assert.deepEqual(recordings(dir), ['Camera_1_2024-03-05_00-00-00.mpg'], 'only the first file, no .part');
  assert.deepEqual(seen.refused, []);
});

test('a log line and a message with markup in a camera name stay text', async () => {
  const { sim, page, seen } = await flows.setup(browser, { simArgs: ['--media', media] });
  const progress = watchProgress(page);
  await flows.connect(page, 0, sim);
  assert.equal(await flows.search(page, [[0, 2]]), '3 inregistrari');
  // With the recorder gone, every fetch fails with a line naming the merge part, which
  // carries the camera's name.
  await procs.stop(sim);
  await page.check('#merge');
  const dir = procs.tempDir('tv-dl-');
  await page.fill('#dir', dir);
  await page.click('text=Descarca');
  const last = await finished(page, progress);
  const line = last.log.find(l => l.startsWith(`Eroare ${flows.kNastyName} (partea 1): `));
  assert.ok(line, last.log.join('\n'));
  await page.waitForFunction(l => document.getElementById('log').textContent.includes(l), line);
  assert.equal(await page.locator('#injected').count(), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.deepEqual(seen.refused, []);
});

test('the log grows by the new lines of each poll; each transfer shows its MB, speed and time left', async () => {
  // Slot 0 names the size of its recordings in their playback addresses, slot 1 does not;
  // both send 6 MiB at 2 MiB/s.
  const simArgs = ['--recording-size', String(6 << 20), '--download-rate', String(2 << 20)];
  const { sim, page, seen } = await flows.setup(browser, { simArgs });
  const unsized = await flows.startSim([...simArgs, '--no-size']);
  const progress = watchProgress(page);
  await flows.connect(page, 0, sim);
  await flows.connect(page, 1, unsized);
  assert.equal(await flows.search(page, [[0, 1], [1, 1]], '2024-03-05T00:00', '2024-03-05T00:20'), '4 inregistrari');

  // Every text the transfer lines show while the job runs.
  await page.evaluate(() => {
    window.xfers = [];
    new MutationObserver(() => {
      window.xfers.push([...document.querySelectorAll('#xfers > div')].map(d => d.textContent));
    }).observe(document.getElementById('xfers'), { childList: true, subtree: true, characterData: true });
  });
  await page.fill('#dir', procs.tempDir('tv-dl-'));
  await page.click('text=Descarca');
  // The oldest block of lines, marked once it is there, stays while newer lines come.
  await page.waitForFunction(() => document.querySelector('#log > div'));
  await page.evaluate(() => { document.querySelector('#log > div:last-child').dataset.first = '1'; });
  const board = await finished(page, progress);

  const polls = progress.slice();
  assert.equal(polls[0].since, 0);
  for (let i = 1; i < polls.length; i++) {
    assert.equal(polls[i].since, polls[i - 1].logTotal, `poll ${i} asks for the lines after those it has`);
    assert.equal(polls[i].logFrom, polls[i].since);
  }
  const view = await page.evaluate(() => ({
    log: document.getElementById('log').textContent,
    blocks: document.querySelectorAll('#log > div').length,
    first: document.querySelector('#log > div:last-child').dataset.first,
    xfers: document.getElementById('xfers').textContent,
  }));
  assert.equal(view.log, board.log.slice().reverse().join('\n'));
  assert.ok(view.blocks >= 2, `lines added by ${view.blocks} polls`);
  assert.equal(view.first, '1', 'the first lines were kept, not drawn again');
  assert.equal(view.xfers, '', 'no transfer line once the job has ended');

  // Each line shown is one transfer of a poll's answer, with the size, speed and time left
  // where the size is known and the size and speed where it is not.
  const mb = b => (b / 1048576).toFixed(1);
  const shownLines = (await page.evaluate(() => window.xfers)).flat();
  const transfers = polls.flatMap(p => p.transfers);
  const kinds = new Set();
  for (const line of shownLines) {
    const sized = /^(.+): (\d+\.\d) din 6\.0 MB(?:, (?:\d+\.\d MB\/s|\d+ KB\/s), mai sunt (\d+) s)?$/.exec(line);
    const plain = /^(.+): (\d+\.\d) MB(?:, (?:\d+\.\d MB\/s|\d+ KB\/s))?$/.exec(line);
    assert.ok(sized || plain, line);
    const m = sized || plain;
    assert.ok(transfers.some(x => x.label === m[1] && mb(x.bytes) === m[2] &&
      (sized ? x.size === 6 << 20 && (m[3] === undefined || x.eta === Number(m[3])) : x.size === 0)), line);
    if (/MB\/s|KB\/s/.test(line)) kinds.add(sized ? 'sized' : 'plain');
  }
  assert.deepEqual([...kinds].sort(), ['plain', 'sized'], shownLines.join('\n'));

  // The next job's log starts empty on the page.
  await page.check('#tb input.cl[value="0"]');
  const next = progress.length;
  await page.click('text=Descarca');
  const again = await finished(page, progress, next);
  assert.equal(progress[next].since, 0);
  await page.waitForFunction(l => document.getElementById('log').textContent === l,
    again.log.slice().reverse().join('\n'));
  assert.deepEqual(seen.refused, []);
});

test('cameras of one name on two recorders: the slot in the names, as the table showed them', async () => {
  const simArgs = ['--media', media, '--camera-name', '1=Poarta'];
  const { sim, page, seen } = await flows.setup(browser, { simArgs });
  const other = await flows.startSim(simArgs);
  const progress = watchProgress(page);
  await flows.connect(page, 0, sim);
  await flows.connect(page, 1, other);
  assert.equal(await flows.search(page, [[0, 1], [1, 1]], '2024-03-05T00:05', '2024-03-05T00:20'), '4 inregistrari');
  // Rows 0 and 2: the first recording of each recorder, cut to start at 00:05.
  await page.check('#tb input.cl[value="0"]');
  await page.check('#tb input.cl[value="2"]');
  // The names follow the ticks on the next frame; wait for that frame's names, then compare.
  const want = ['Poarta_NVR1_2024-03-05_00-05-00.mp4', 'Poarta_NVR2_2024-03-05_00-05-00.mp4'];
  const namesOf = () => page.$$eval('#tb tr.r', trs => trs.map(tr => tr.children[6].textContent));
  await page.waitForFunction(w => {
    const trs = [...document.querySelectorAll('#tb tr.r')];
    return trs.length > 2 && trs[0].children[6].textContent === w[0] &&
      trs[2].children[6].textContent === w[1];
  }, want, { timeout: 5000 }).catch(() => {});
  const names = await namesOf();
  assert.deepEqual([names[0], names[2]], want);
  const dir = procs.tempDir('tv-dl-');
  await page.fill('#dir', dir);
  await page.click('text=Descarca');
  const last = await finished(page, progress);
  assert.match(last.msg, /^Terminat: 2\/2/, last.log.join('\n'));
  // The 3-second recording holds nothing of an interval from 00:05 on: it is kept as the
  // recorder sent it, under the same names with its own extension.
  const base = f => f.replace(/\.(mp4|ts)$/, '');
  assert.deepEqual(recordings(dir).map(base).sort(), [base(names[0]), base(names[2])], last.log.join('\n'));
  assert.deepEqual(seen.refused, []);
});
