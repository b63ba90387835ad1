// Debian's chromium, headless, driven by playwright-core (which never downloads a browser
// here: it is only told where the installed one is). Each test opens its own context.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

let playwright;
try {
  playwright = require('playwright-core');
} catch (e) {
  throw new Error('playwright-core is missing: run "npm ci" in tests/browser (' + e.message + ')');
}

function findChromium() {
  for (const dir of (process.env.PATH || '').split(':')) {
    if (!dir.startsWith('/')) continue;
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        if (fs.statSync(p).isFile()) return p;
      } catch { /* not here */ }
    }
  }
  throw new Error('chromium is not on PATH: install Debian\'s "chromium" package');
}

function requireBinaries() {
  for (const k of ['TARNOVID_BIN', 'NVR_SIM_BIN']) {
    const p = process.env[k];
    if (!p) throw new Error(`${k} is not set: run the browser tests through ctest -L browser`);
    try { fs.accessSync(p, fs.constants.X_OK); } catch {
      throw new Error(`${k}=${p} is not an executable: build it first`);
    }
  }
}

async function launch() {
  requireBinaries();
  return playwright.chromium.launch({
    executablePath: findChromium(),
    headless: true,
    timeout: 30000,
    args: ['--headless', '--disable-gpu', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

// Script errors and refusals by the page's content policy of every page opened, for
// takeErrors.
const errors = [];

// The errors recorded since the last call, emptied. Each test file checks after every
// test that none happened from load to quit.
function takeErrors() { return errors.splice(0); }

// A fresh page on `url` that answers every alert and records it, and records every
// request and every answer the program refused (status 403 is only its guard's).
// `viewport` is the window's size; `dialog(d)` may answer a dialog itself (it returns
// true when it did).
async function openPage(browser, url, { viewport = { width: 1100, height: 900 }, dialog } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const seen = { dialogs: [], requests: [], refused: [] };
  page.on('pageerror', e => errors.push('script error: ' + e.message));
  page.on('console', m => {
    if (m.type() === 'error' && /Content Security Policy/i.test(m.text())) errors.push(m.text());
  });
  page.on('dialog', d => {
    seen.dialogs.push(d.message());
    if (dialog && dialog(d)) return;
    d.accept().catch(() => {});
  });
  page.on('request', r => seen.requests.push({ url: r.url(), method: r.method(), body: r.postData() }));
  page.on('response', r => { if (r.status() === 403) seen.refused.push(r.url()); });
  await page.goto(url);
  return { context, page, seen };
}

// The requests to one API path sent so far, with their bodies parsed.
function sent(seen, apiPath) {
  return seen.requests.filter(r => new URL(r.url).pathname === apiPath)
    .map(r => ({ ...r, json: r.body ? JSON.parse(r.body) : undefined }));
}

module.exports = { launch, openPage, sent, findChromium, takeErrors };
