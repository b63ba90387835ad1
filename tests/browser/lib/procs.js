// Child processes of the browser tests: tarnovid, nvr-sim and the RTSP test server, each
// started with its own temporary folders, waited for with a bound, and stopped by its
// process id (with every process it started itself, such as live FFmpeg children).
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');

const started = new Set();
const temps = [];

// A new temporary folder, removed when the test file's process ends.
function tempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  temps.push(dir);
  return dir;
}
process.on('exit', () => {
  for (const d of temps) { try { fs.rmSync(d, { recursive: true, force: true }); } catch { /* busy */ } }
});

// Resolves with the first match of `re` in the child's stdout, or rejects after `ms` or
// when the child ends first.
function waitForLine(child, re, ms, what) {
  return new Promise((resolve, reject) => {
    let buf = '';
    const done = (err, v) => {
      clearTimeout(timer);
      child.stdout.off('data', onData);
      child.off('exit', onExit);
      err ? reject(err) : resolve(v);
    };
    const onData = d => {
      buf += d.toString();
      const m = re.exec(buf);
      if (m) done(null, m);
    };
    const onExit = code => done(new Error(`${what} ended (status ${code}) before printing ${re}; output: ${buf}`));
    const timer = setTimeout(() => done(new Error(`${what} printed no ${re} within ${ms} ms; output: ${buf}`)), ms);
    child.stdout.on('data', onData);
    child.on('exit', onExit);
  });
}

function track(child, name) {
  const info = { child, pid: child.pid, name, exitCode: undefined, stderr: '' };
  info.exited = new Promise(resolve => child.on('exit', (code, sig) => {
    info.exitCode = code === null ? sig : code;
    started.delete(info);
    resolve(info.exitCode);
  }));
  child.stderr.on('data', d => { info.stderr += d.toString(); });
  started.add(info);
  return info;
}

// The ids of every living descendant of `pid`, read from /proc.
function descendants(pid) {
  const parent = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parent.set(Number(name), ppid);
    } catch { /* ended meanwhile */ }
  }
  const out = [];
  const walk = p => { for (const [c, pp] of parent) if (pp === p) { out.push(c); walk(c); } };
  walk(pid);
  return out;
}

// The command name (comm) of each living child of `pid`.
function childNames(pid) {
  return descendants(pid).map(c => {
    try { return fs.readFileSync(`/proc/${c}/comm`, 'utf8').trim(); } catch { return ''; }
  }).filter(Boolean);
}

function isAlive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch { return false; }
}

// Kills the process and what it started, and waits (bounded) for it to be reaped.
async function stop(info) {
  if (!info || info.exitCode !== undefined) return;
  for (const c of descendants(info.pid)) { try { process.kill(c, 'SIGKILL'); } catch { /* gone */ } }
  try { process.kill(info.pid, 'SIGKILL'); } catch { /* gone */ }
  await Promise.race([info.exited, new Promise(r => setTimeout(r, 5000))]);
}

async function stopAll() {
  for (const info of [...started]) await stop(info);
}

// Starts tarnovid with its own settings and temporary folders (those of an earlier run
// when `home` is given). `config` (an object) is written as the settings file first.
// Resolves once the program has printed its address, with `url` (the address as printed,
// secret included), `origin`, `port` and `secret`.
async function startTarnovid({ config, home = tempDir('tv-browser-') } = {}) {
  const bin = process.env.TARNOVID_BIN;
  const cfgHome = path.join(home, 'config');
  const tmp = path.join(home, 'tmp');
  fs.mkdirSync(tmp, { recursive: true });
  if (config) {
    fs.mkdirSync(path.join(cfgHome, 'Tarnovid'), { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(cfgHome, 'Tarnovid', 'config.json'), JSON.stringify(config, null, 1));
  }
  const env = { ...process.env, XDG_CONFIG_HOME: cfgHome, TMPDIR: tmp, HOME: home };
  // No display and no browser preference: the program's own browser opener fails quietly.
  for (const k of ['DISPLAY', 'WAYLAND_DISPLAY', 'BROWSER', 'DBUS_SESSION_BUS_ADDRESS']) delete env[k];
  const child = spawn(bin, [], { env, cwd: home, stdio: ['ignore', 'pipe', 'pipe'] });
  const info = track(child, 'tarnovid');
  const m = await waitForLine(child, /^Deschid (http:\/\/127\.0\.0\.1:(\d+)\/\?t=([0-9a-f]+))\n/m, 10000,
    'tarnovid');
  info.url = m[1];  // the page address with the run's secret; a page opened on it gets the cookie
  info.port = Number(m[2]);
  info.secret = m[3];
  info.origin = `http://127.0.0.1:${info.port}`;
  info.home = home;
  info.configFile = path.join(cfgHome, 'Tarnovid', 'config.json');
  return info;
}

// Starts nvr-sim with the given arguments; resolves with its address.
async function startSim(args) {
  const child = spawn(process.env.NVR_SIM_BIN, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const info = track(child, 'nvr-sim');
  const m = await waitForLine(child, /nvr-sim (https?):\/\/127\.0\.0\.1:(\d+)/, 10000, 'nvr-sim');
  info.port = Number(m[2]);
  info.https = m[1] === 'https';
  return info;
}

// Resolves once a TCP connection to 127.0.0.1:port succeeds, or rejects after `ms`.
async function waitForPort(port, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const ok = await new Promise(resolve => {
      const s = net.connect({ host: '127.0.0.1', port }, () => { s.destroy(); resolve(true); });
      s.on('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise(r => setTimeout(r, 100));
  }
  throw new Error(`nothing listens on 127.0.0.1:${port} after ${ms} ms`);
}

// Waits (bounded) until `pred` returns true; returns its last value.
async function until(pred, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await pred();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await new Promise(r => setTimeout(r, 100));
  }
}

module.exports = {
  tempDir, startTarnovid, startSim, stop, stopAll, track, waitForLine, waitForPort,
  descendants, childNames, isAlive, until,
};

// The RTSP test server on 127.0.0.1:554 with the given credentials (in the test's own
// network namespace, so the port is free).
async function startRtsp(user, pass) {
  const bin = process.env.RTSP_SERVER_BIN;
  if (!bin) throw new Error('RTSP_SERVER_BIN is not set: build tv_rtsp_server and run through ctest -L browser');
  const child = spawn(bin, ['--user', user, '--pass', pass], { stdio: ['ignore', 'pipe', 'pipe'] });
  const info = track(child, 'tv_rtsp_server');
  await waitForLine(child, /^listening /m, 250000, 'tv_rtsp_server');
  return info;
}

module.exports.startRtsp = startRtsp;

// A request to the program from this test process, as a script would send it: the secret
// in the X-Tarnovid-Token header (pass `secret: null` to send none). Resolves with
// { status, headers, body }.
async function api(tv, pathAndQuery, { method = 'GET', body, headers = {}, secret = tv.secret } = {}) {
  const h = { ...headers };
  if (secret !== null) h['X-Tarnovid-Token'] = secret;
  if (body !== undefined && !h['Content-Type']) h['Content-Type'] = 'application/json';
  const res = await fetch(tv.origin + pathAndQuery, { method, headers: h, body });
  return { status: res.status, headers: res.headers, body: await res.text() };
}

module.exports.api = api;
