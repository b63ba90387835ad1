// The page: the NVR slots, the search, the download and its progress, and what each
// button does. The table, the timeline and the live pictures are modules of their own.
import {api, ping, bye} from './api.js';
import {$, el, actButton, setStatus} from './dom.js';
import {two} from './timeline_math.js';
import {initTable, showClips, tickedRows, toggleRow, refreshNames, isTicked} from './table.js';
import {initTimeline, drawTimeline, markSpan, closeTimeline} from './timeline.js';
import {startLive as showLive, stopLive, openPlayer, closeTiles} from './live.js';
import {countText, lengthText, sizeText, totalsOf, totalsText} from './units.js';
import {fileNameOf, twinNames} from './names.js';

const kSlots = 4;                                  // NVR slots, shown as NVR 1 to 4
const cams = Array.from({length: kSlots}, () => []);  // per slot: cameras of its last connect
let clips = [];                 // rows of the last successful search, as received
let lastReq = {};               // the last search sent: its cameras, From, To and Offs

// ---- NVR fieldsets ----

function textField(label, id, size, value, type) {
  const input = el('input', {type: type || 'text', id: id, size: size, value: value});
  return {label: el('label', {}, label + ' ', input), input: input};
}

function checkField(label, id) {
  return el('label', {}, el('input', {type: 'checkbox', id: id}), ' ' + label);
}

function buildNvr(i) {
  const legend = el('legend', {}, 'NVR ' + (i + 1));
  if (i > 0) legend.append(actButton('Sterge', 'removeNvr', i, 'g'));
  const off = textField('Decalaj ore', 'off' + i, 3, '0');
  off.input.title = 'Diferenta dintre ora NVR si ora afisata. Se completeaza automat la conectare.';
  return el('fieldset', {id: 'nv' + i, hidden: i > 0}, legend,
    textField('IP', 'host' + i, 14, '').label,
    textField('Port', 'port' + i, 5, '80').label,
    textField('Utilizator', 'user' + i, 10, 'admin').label,
    textField('Parola', 'pass' + i, 12, '', 'password').label,
    checkField('HTTPS', 'https' + i),
    off.label,
    checkField('Salveaza parola', 'save' + i),
    actButton('Conectare', 'connect', i), ' ',
    actButton('', 'unfold', i, 'sum'),
    el('span', {id: 'cst' + i}),
    el('div', {id: 'cams' + i, className: 'cams'}));
}

function slotShown(i) { return !$('nv' + i).hidden; }

function showNvr(i, visible) {
  $('nv' + i).hidden = !visible;
  let all = true;
  for (let k = 0; k < kSlots; k++) if (!slotShown(k)) all = false;
  $('addnvr').hidden = all;
}

function addNvr() {
  for (let i = 1; i < kSlots; i++) {
    if (!slotShown(i)) { showNvr(i, true); return; }
  }
}

// A connected recorder shows as one line; a click on its address shows its fields again.
function fold(i, on) {
  const f = $('nv' + i);
  f.classList.toggle('folded', on);
  const sum = f.querySelector('.sum');
  sum.id = 'sum' + i;
  sum.textContent = $('host' + i).value + ':' + $('port' + i).value + ' (' + $('user' + i).value + ')';
  sum.title = 'Arata campurile NVR ' + (i + 1);
}

function unfold(i) {
  fold(i, false);
  $('host' + i).focus();
}

async function removeNvr(i) {
  try { await api('/api/removenvr', {Idx: i}); } catch (e) { /* the page forgets it anyway */ }
  cams[i] = [];
  $('cams' + i).replaceChildren();
  setStatus($('cst' + i), '', false);
  $('host' + i).value = '';
  $('pass' + i).value = '';
  $('off' + i).value = '0';
  $('save' + i).checked = false;
  fold(i, false);
  showNvr(i, false);
}

// The connect under way in each slot, ended by a second press of "Conectare".
const connecting = Array(kSlots).fill(null);

async function connect(i) {
  const st = $('cst' + i);
  if (connecting[i]) {
    connecting[i].abort();
    connecting[i] = null;
    setStatus(st, 'Conectare anulata.', false);
    return;
  }
  const ctl = new AbortController();
  connecting[i] = ctl;
  setStatus(st, 'Ma conectez...', false);
  try {
    const r = await api('/api/connect', {
      Idx: i, Host: $('host' + i).value, Port: $('port' + i).value,
      User: $('user' + i).value, Pass: $('pass' + i).value,
      Https: $('https' + i).checked, SavePass: $('save' + i).checked}, ctl.signal);
    if (ctl.signal.aborted) return;
    cams[i] = r.cams || [];
    $('off' + i).value = String(r.offset ?? 0);
    $('cams' + i).replaceChildren(...cams[i].map(c => el('label', {},
      el('input', {type: 'checkbox', className: 'cam', value: i + ':' + c.id,
                   ariaLabel: 'NVR ' + (i + 1) + ', camera ' + c.id + ' - ' + c.name}),
      ' ' + c.id + ' - ' + c.name)));
    let text = cams[i].length ? 'Conectat: ' + countText(cams[i].length, 'camera', 'camere')
                              : 'Conectat: NVR-ul nu are inca nicio camera';
    if (r.nvrTime) text += '. Ora NVR: ' + String(r.nvrTime).trim() + (r.zone ? ' (' + r.zone + ')' : '');
    setStatus(st, text, false);
    fold(i, true);
  } catch (e) {
    if (ctl.signal.aborted) return;
    setStatus(st, 'Eroare: ' + e.message, true);
  } finally {
    if (connecting[i] === ctl) connecting[i] = null;
  }
}

// The settings at load; a slot whose password is saved connects by itself.
function loadConfig() {
  api('/api/config').then(c => {
    if (c.version) $('foot').textContent = 'Tarnovid ' + c.version;
    if (c.dir) $('dir').value = c.dir;
    (c.nvr || []).slice(0, kSlots).forEach((n, i) => {
      if (!n || !n.host) return;
      showNvr(i, true);
      $('host' + i).value = n.host;
      $('port' + i).value = n.port || '80';
      $('user' + i).value = n.user || '';
      $('https' + i).checked = !!n.https;
      $('save' + i).checked = !!n.savePass;
      // The program never hands a saved password back: an empty field with the box
      // ticked connects with the saved one.
      $('pass' + i).value = '';
      $('pass' + i).placeholder = n.passSaved ? 'parola salvata' : '';
      if (n.passSaved) connect(i);
    });
  }).catch(() => {});
}

// ---- search ----

// The ticked camera checkboxes in page order, as {nvr, id}.
function tickedCams() {
  return [...document.querySelectorAll('input.cam:checked')].map(c => {
    const [nvr, id] = c.value.split(':').map(Number);
    return {nvr: nvr, id: id};
  });
}

// The decimal number at the start of an hour-offset field ("1,5" gives 1), else 0.
function hourOffset(text) {
  const m = /^\s*([+-]?(\d+(\.\d*)?|\.\d+))/.exec(text);
  return m ? Number(m[1]) : 0;
}

// The name under which the program searches camera `id` of slot `nvr`: the last camera
// with that id in the slot's list, else "Camera" and the id.
function camName(nvr, id) {
  let name = 'Camera' + id;
  for (const c of cams[nvr] || []) if (c.id === id) name = String(c.name);
  return name;
}

let shown = null;    // the search whose answer the table and the timeline show
const earlier = [];  // the searches shown before it, newest last, for "Inapoi"
let searchSeq = 0;   // only the answer of the newest search is shown

// Sends a search ({Cams, names, From, To, Offs}) and shows its answer in the table and the
// timeline. The search shown before it can be gone back to, unless this is a step back.
async function runSearch(req, goingBack) {
  const mine = ++searchSeq;
  const st = $('sst');
  setStatus(st, 'Caut...', false);
  $('stot').textContent = '';
  lastReq = req;
  try {
    const r = await api('/api/search', {Cams: req.Cams, From: req.From, To: req.To, Offs: req.Offs});
    if (mine !== searchSeq) return;
    if (shown && !goingBack) earlier.push(shown);
    shown = req;
    clips = r || [];
    twins = twinNames(clips);
    showClips(clips);
    await drawTimeline(req.Cams.map((c, j) => ({nvr: c.Nvr, name: req.names[j]})), clips, req.From, req.To,
                       () => mine === searchSeq);
    if (mine !== searchSeq) return;
    setStatus(st, countText(clips.length, 'inregistrare', 'inregistrari'), false);
    $('stot').textContent = clips.length ? ', ' + totalsText(clips) : '';
  } catch (e) {
    if (goingBack) earlier.push(req);
    if (mine !== searchSeq) return;
    setStatus(st, 'Eroare: ' + e.message, true);
    if (clips.length) $('stot').textContent = ', ' + totalsText(clips);
  } finally {
    $('back').disabled = !earlier.length;
  }
}

function search() {
  if (jobRunning) return;
  const sel = tickedCams();
  if (!sel.length) { $('sst').textContent = 'Alege cel putin o camera.'; return; }
  runSearch({Cams: sel.map(c => ({Nvr: c.nvr, ID: c.id})), names: sel.map(c => camName(c.nvr, c.id)),
             From: $('from').value, To: $('to').value,
             Offs: Array.from({length: kSlots}, (_, i) => hourOffset($('off' + i).value))});
}

// A drag over the timeline: the dragged range with the cameras and offsets of the search
// shown, its interval put in the fields.
function searchRange(from, to) {
  $('from').value = from;
  $('to').value = to;
  runSearch({...shown, From: from, To: to});
}

// "Inapoi": the search shown before the present one, with its interval back in the fields.
function back() {
  const req = earlier.pop();
  if (!req) return;
  $('from').value = req.From;
  $('to').value = req.To;
  runSearch(req, true);
}

// ---- folder, download and progress ----

async function pick() {
  try {
    const r = await api('/api/pickdir');
    if (r.dir) $('dir').value = r.dir;
    else alert('Nu s-a ales niciun folder. Daca fereastra nu s-a deschis, scrie calea direct in casuta, de exemplu C:\\Filme');
  } catch (e) {
    alert(e.message);
  }
}

// With nothing ticked, more than this many recordings are downloaded only when the user
// says so.
const kAskAbove = 20;

// The camera names shared by two recorders among the rows a download would take.
let twins = new Set();

function downloadRows() {
  const ticked = tickedRows();
  return ticked.length ? ticked : clips;
}

// The name the file of row k will get in the download the page would start now.
function nameOf(k) {
  return fileNameOf(clips[k], {cut: $('clamp').checked, from: lastReq.From, to: lastReq.To, twins});
}

// Once per frame however many rows were ticked at once (the header box ticks them all).
let namesFrame = 0;
function namesChanged() {
  if (namesFrame) return;
  namesFrame = requestAnimationFrame(() => {
    namesFrame = 0;
    twins = twinNames(downloadRows());
    refreshNames();
  });
}

function askBig(rows) {
  const t = totalsOf(rows);
  let text = 'Nu ai bifat nimic: descarc toate cele ' + rows.length + ' inregistrari, ' + lengthText(t.ms);
  if (t.sized) text += ', ' + sizeText(t.bytes);
  return confirm(text + '. Continui?');
}

async function download() {
  if (jobRunning) return;
  const rows = downloadRows();
  if (!rows.length) { alert('Cauta inregistrari mai intai.'); return; }
  const dir = $('dir').value;
  if (!dir) { alert('Alege folderul de salvare.'); return; }
  if (rows === clips && rows.length > kAskAbove && !askBig(rows)) return;
  try {
    // The interval is that of the last search, which produced these rows.
    await api('/api/download', {Dir: dir, Clips: rows, From: lastReq.From, To: lastReq.To,
                                Clamp: $('clamp').checked, Merge: $('merge').checked});
  } catch (e) {
    alert(e.message);
    return;
  }
  // The job starts on a fresh board: its log begins anew.
  logHeld = 0;
  $('log').replaceChildren();
  setRunning(true);
  poll();
}

// While a job runs, "Descarca" and "Cauta inregistrari" rest and "Opreste" is the button
// to press.
let jobRunning = false;

function setRunning(on) {
  jobRunning = on;
  $('dlbtn').disabled = on;
  $('searchbtn').disabled = on;
  $('stopbtn').classList.toggle('hot', on);
}

// The log shows the newest line at the top. Each poll asks only for the lines after the
// ones held and puts them, newest first, in a block of their own above the older blocks,
// so a long log is neither sent again nor laid out again. A block ends with a line break
// when older lines follow it.
let logHeld = 0;

function addLogLines(from, lines) {
  const log = $('log');
  if (from !== logHeld) {  // a board of a newer job: its lines from the first
    log.replaceChildren();
    logHeld = 0;
  }
  if (!lines.length) return;
  let text = lines.map(String).reverse().join('\n');
  if (logHeld > 0) text += '\n';
  log.prepend(el('div', {}, text));
  logHeld += lines.length;
}

const kMiB = 1048576;

function mb(bytes) { return (bytes / kMiB).toFixed(1); }

function speedText(perSecond) {
  return perSecond >= kMiB ? mb(perSecond) + ' MB/s' : Math.round(perSecond / 1024) + ' KB/s';
}

function timeLeft(seconds) {
  if (seconds < 60) return seconds + ' s';
  if (seconds < 3600) return Math.floor(seconds / 60) + ' min ' + two(seconds % 60) + ' s';
  return Math.floor(seconds / 3600) + ' h ' + two(Math.floor(seconds / 60) % 60) + ' min';
}

// One line per transfer in progress: "NAME: 3.2 din 8.0 MB, 2.1 MB/s, mai sunt 3 s", or
// without a known size "NAME: 3.2 MB, 2.1 MB/s"; the speed once it is measured.
function transferText(x) {
  const bytes = Number(x.bytes) || 0, size = Number(x.size) || 0;
  const speed = Number(x.speed) || 0, eta = Number(x.eta);
  const parts = [size > 0 ? mb(bytes) + ' din ' + mb(size) + ' MB' : mb(bytes) + ' MB'];
  if (speed > 0) parts.push(speedText(speed));
  if (size > 0 && eta >= 0) parts.push('mai sunt ' + timeLeft(eta));
  return String(x.label ?? '') + ': ' + parts.join(', ');
}

// One polling loop at a time: a newer call makes an older loop stop after its request.
let pollSeq = 0;
async function poll() {
  const mine = ++pollSeq;
  let p;
  try { p = await api('/api/progress?since=' + logHeld); } catch (e) { return; }
  if (mine !== pollSeq) return;
  const msg = String(p.msg ?? '');
  $('msg').textContent = msg;
  $('pb').style.width = Math.max(0, Math.min(100, Number(p.percent) || 0)) + '%';
  // A stopped job is no success: its bar is not green.
  $('pb').className = /^Oprit/.test(msg) ? 'stopped' : /^Eroare/.test(msg) ? 'failed' : '';
  setRunning(!!p.running);
  addLogLines(Number(p.logFrom) || 0, p.log || []);
  const xfers = p.running ? p.transfers || [] : [];
  $('xfers').replaceChildren(...xfers.map(x => el('div', {}, transferText(x))));
  if (p.running) setTimeout(() => { if (mine === pollSeq) poll(); }, 700);
}

function stopJob() { api('/api/stop', {}).catch(() => {}); }

async function openFolder() {
  try { await api('/api/openfolder', {Dir: $('dir').value}); } catch (e) { alert(e.message); }
}

async function quit() {
  if (jobRunning && !confirm('O descarcare ruleaza inca. Inchid programul si o opresc?')) return;
  try { await api('/api/quit', {}); } catch (e) { /* it may be gone already */ }
  closeTimeline();
  closeTiles();
  ++pollSeq;
  document.body.replaceChildren(
    el('div', {className: 'closed'}, 'Programul s-a inchis. Poti inchide aceasta fila.'));
  try { window.close(); } catch (e) { /* a tab the script did not open stays */ }
}

// ---- live view ----

function startLive() {
  const sel = tickedCams();
  if (!sel.length) { alert('Bifeaza o camera.'); return; }
  showLive(sel.map(c => {
    const cam = cams[c.nvr].find(x => x.id === c.id);
    return {nvr: c.nvr, id: c.id, name: cam ? String(cam.name) : String(c.id)};
  }), $('livemain').checked ? 'main' : 'sub');
}

// ---- events ----

// What each button does, by its data-act; per-slot buttons carry their slot in data-slot.
const actions = {
  addNvr, removeNvr, connect, unfold, search, back, pick, download, stopJob, openFolder, quit,
  startLive, stopLive,
};

// Enter in a slot's fields connects it; Enter in the interval searches.
function onEnter(ev) {
  if (ev.key !== 'Enter' || ev.isComposing) return;
  const t = ev.target;
  if (!t.matches('input')) return;
  const slot = /^(host|port|user|pass|off)(\d)$/.exec(t.id);
  if (slot) { ev.preventDefault(); connect(Number(slot[2])); return; }
  if (t.id === 'from' || t.id === 'to') { ev.preventDefault(); search(); }
}

function bindEvents() {
  document.addEventListener('click', ev => {
    const b = ev.target.closest('button[data-act]');
    if (!b) return;
    actions[b.dataset.act](b.dataset.slot === undefined ? undefined : Number(b.dataset.slot));
  });
  document.addEventListener('keydown', onEnter);
  // The table's tick boxes and the timeline's spans show the same choice; the names
  // follow the cut and the rows a download would take.
  initTable({mark: (k, on) => { markSpan(k, on); namesChanged(); }, play: k => openPlayer(clips[k]), nameOf});
  initTimeline({toggle: toggleRow, searchRange, play: k => openPlayer(clips[k]), isTicked});
  $('clamp').addEventListener('change', refreshNames);
  setInterval(ping, 3000);
  addEventListener('pagehide', bye);
}

function init() {
  const box = $('nvrs');
  for (let i = 0; i < kSlots; i++) box.append(buildNvr(i));
  const d = new Date();
  const today = String(d.getFullYear()).padStart(4, '0') + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate());
  $('from').value = today + 'T00:00';
  $('to').value = today + 'T23:59';
  loadConfig();
  bindEvents();
  resume();
}

// A page loaded again while a job runs shows that job and follows it.
async function resume() {
  let p;
  try { p = await api('/api/progress'); } catch (e) { return; }
  if (p.running && !pollSeq) { setRunning(true); poll(); }
}

init();
