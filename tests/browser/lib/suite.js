// The hooks every browser test file shares: one browser for the file's tests, every
// process a test started stopped after it, and no script error from load to quit.
'use strict';

const { before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const procs = require('./procs');
const { launch, takeErrors } = require('./browser');

// Launches the file's browser before its first test and hands it to `use`.
function shareBrowser(use) {
  let browser;
  before(async () => { browser = await launch(); use(browser); });
  after(async () => { await browser?.close(); await procs.stopAll(); });
  afterEach(async () => {
    await procs.stopAll();
    assert.deepEqual(takeErrors(), [], 'no script error from load to quit');
  });
}

module.exports = { shareBrowser };
