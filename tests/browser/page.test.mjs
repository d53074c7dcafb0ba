// The installer page in a real browser: Debian's Chromium, driven through
// playwright-core, against the built roku_installer serving its own page and
// roku_sim players on 127.0.0.2 and 127.0.0.3. Run by run_in_private_network.sh
// inside a network namespace whose only interface is loopback.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, mkdirSync } from 'node:fs';
import { createInterface } from 'node:readline';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (the CTest test sets it)`);
  return value;
}
const INSTALLER_BIN = required('ROKU_INSTALLER_BIN');
const SIM_BIN = required('ROKU_SIM_BIN');
const SAMPLE_ZIP = required('SAMPLE_ZIP');
const SCREENSHOTS = required('SCREENSHOT_DIR');
mkdirSync(SCREENSHOTS, { recursive: true });

const AXE_SOURCE = readFileSync(path.join(here, 'node_modules/axe-core/axe.min.js'), 'utf8');
const CONTROL_PORT = 9100;
const CLOSED = 'The installer has closed. You can close this tab.';
const DEV_KEYS = ['Home', 'Home', 'Home', 'Up', 'Up', 'Right', 'Left', 'Right', 'Left', 'Right'];

// Nothing may leave this namespace: loopback only.
before(() => {
  const links = execFileSync('ip', ['-o', 'link'], { encoding: 'utf8' })
    .trim().split('\n').map((l) => l.split(': ')[1]);
  assert.deepEqual(links, ['lo'], 'the tests must run in a namespace with only lo');
});

// --- Child processes ---------------------------------------------------------

const children = new Set();

// Starts a program and gives it with a line reader over its standard output.
function startChild(bin, args) {
  const child = spawn(bin, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stderrText = '';
  child.stderr.on('data', (d) => { child.stderrText += d; });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  children.add(child);
  child.exited.then(() => children.delete(child));
  const lines = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(line);
    waiters.splice(0).forEach((w) => w());
  });
  // Waits for the first line that `match` accepts.
  child.waitForLine = async (match, timeoutMs = 10000) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = lines.find(match);
      if (found !== undefined) return found;
      if (child.exitCode !== null || Date.now() > deadline) {
        throw new Error(`${path.basename(bin)}: no expected line; stdout ${JSON.stringify(lines)}, stderr ${child.stderrText}`);
      }
      await new Promise((resolve) => { waiters.push(resolve); setTimeout(resolve, 100); });
    }
  };
  return child;
}

async function stopChild(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await child.exited;
  clearTimeout(timer);
}

afterEach(async () => {
  await Promise.all([...children].map(stopChild));
});

// A simulated player on `address` with its control endpoint on CONTROL_PORT.
async function startPlayer(address, args = []) {
  const sim = startChild(SIM_BIN, ['--address', address, '--control-port', String(CONTROL_PORT), ...args]);
  await sim.waitForLine((l) => l.startsWith('roku_sim ready:'));
  sim.address = address;
  sim.control = async (route, body) => {
    const res = await fetch(`http://${address}:${CONTROL_PORT}${route}`,
      body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) });
    assert.equal(res.status, 200, `${route} on ${address}`);
    return res.json();
  };
  return sim;
}

// The installer in browser mode without a desktop browser; gives it and the
// page address it prints.
async function startInstaller() {
  const installer = startChild(INSTALLER_BIN, ['--no-browser', '--zip', SAMPLE_ZIP]);
  const line = await installer.waitForLine((l) => /^ {2}http:\/\/127\.0\.0\.1:\d+\/\?t=\S+$/.test(l));
  installer.url = line.trim();
  return installer;
}

// --- The browser -------------------------------------------------------------

let browser;

before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
});

// Opens the page of a fresh installer. Records the interface calls the page
// makes and every console error (a content security policy breach among them).
async function openPage(options = {}) {
  const installer = await startInstaller();
  const context = await browser.newContext({ viewport: { width: 900, height: 1000 }, ...options });
  const page = await context.newPage();
  const calls = [];
  const errors = [];
  page.on('request', (req) => {
    const url = new URL(req.url());
    if (url.pathname.startsWith('/api/') && url.pathname !== '/api/ping') {
      calls.push({ path: url.pathname, body: req.postData() ? JSON.parse(req.postData()) : null });
    }
  });
  page.on('console', (msg) => { if (msg.type() === 'error') errors.push(msg.text()); });
  page.on('pageerror', (err) => errors.push(String(err)));
  await page.goto(installer.url);
  const done = async () => {
    await context.close();
  };
  return { installer, page, calls, errors, done, callsTo: (p) => calls.filter((c) => c.path === p) };
}

async function screenshot(page, name) {
  await page.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`), fullPage: true });
}

// Runs axe-core in the page. The only findings allowed are the contrast of
// the white marks on the ok and bad step circles, whose colours are fixed.
async function audit(page, state) {
  // Evaluated through the DevTools protocol, so the page's own content
  // security policy stays in force for everything else.
  await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id, impact: v.impact, targets: v.nodes.map((n) => n.target.join(' ')),
    }));
  });
  const serious = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  const unexpected = serious.filter((v) => !(v.id === 'color-contrast'
    && v.targets.every((t) => /\.ico\.(done|fail)/.test(t))));
  assert.deepEqual(unexpected, [], `accessibility findings in state "${state}"`);
}

const text = (page, selector) => page.locator(selector).innerText();

async function expectText(page, selector, expected) {
  await page.waitForFunction(([s, e]) => {
    const node = document.querySelector(s);
    return node && (e instanceof RegExp ? e.test(node.textContent) : node.textContent === e);
  }, [selector, expected], { timeout: 15000 }).catch(async () => {
    assert.fail(`${selector}: wanted ${expected}, got ${JSON.stringify(await page.locator(selector).textContent())}`);
  });
}

const isHidden = (page, id) => page.evaluate((i) => document.getElementById(i).hidden, id);
const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const pressed = (page) => page.$$eval('#devices button', (bs) => bs.map((b) => b.getAttribute('aria-pressed')));

// --- Scenarios ---------------------------------------------------------------

test('one player found chooses itself and checks', async () => {
  await startPlayer('127.0.0.2', ['--name', 'Den']);
  const { page, calls, errors, done } = await openPage();
  await screenshot(page, '01-searching');
  await audit(page, 'searching');
  await expectText(page, '#scanState', 'Found one Roku.');
  await expectText(page, '#devState', 'Developer mode is on');
  assert.deepEqual(await pressed(page), ['true']);
  assert.match(await text(page, '#devices'), /Den/);
  assert.equal(await isHidden(page, 's3'), false);
  assert.equal(await isHidden(page, 'devHelp'), true);
  assert.equal(await focusedId(page), 'pw');
  assert.match(await page.getAttribute('#badge2', 'class'), /\bfin\b/);
  assert.deepEqual(calls.filter((c) => c.path === '/api/check').map((c) => c.body), [{ host: '127.0.0.2' }]);
  await screenshot(page, '02-start-one-player');
  await audit(page, 'one player chosen');
  assert.deepEqual(errors, []);
  await done();
});

test('two players wait for a click', async () => {
  await startPlayer('127.0.0.2', ['--name', 'Den']);
  await startPlayer('127.0.0.3', ['--name', 'Kitchen']);
  const { page, calls, errors, done } = await openPage();
  await expectText(page, '#scanState', 'Found 2 Rokus. Pick one.');
  assert.deepEqual(await pressed(page), ['false', 'false']);
  assert.equal(await isHidden(page, 's2'), true);
  assert.equal(calls.filter((c) => c.path === '/api/check').length, 0);
  await screenshot(page, '03-two-players');
  await audit(page, 'two players');

  await page.locator('#devices button', { hasText: 'Kitchen' }).click();
  await expectText(page, '#devState', 'Developer mode is on');
  const labels = await page.$$eval('#devices button', (bs) => bs.map((b) => [b.textContent, b.getAttribute('aria-pressed')]));
  assert.deepEqual(labels.map((l) => l[1]), labels.map((l) => (/Kitchen/.test(l[0]) ? 'true' : 'false')));
  assert.deepEqual(calls.filter((c) => c.path === '/api/check').map((c) => c.body), [{ host: '127.0.0.3' }]);
  assert.deepEqual(errors, []);
  await done();
});

test('a rescan chooses nothing', async () => {
  await startPlayer('127.0.0.2');
  const { page, callsTo, done } = await openPage();
  await expectText(page, '#devState', 'Developer mode is on');
  assert.equal(callsTo('/api/check').length, 1);

  await page.click('#rescan');
  await page.waitForFunction(() => document.getElementById('rescan').disabled === false);
  await expectText(page, '#scanState', 'Found one Roku.');
  assert.equal(callsTo('/api/scan').length, 2);
  assert.equal(callsTo('/api/check').length, 1, 'a rescan must not check again');
  assert.deepEqual(await pressed(page), ['false']);
  // The chosen player stays chosen.
  await expectText(page, '#devState', 'Developer mode is on');
  assert.equal(await isHidden(page, 's3'), false);
  await done();
});

test('a typed address with spaces is used without them; an empty one does nothing', async () => {
  await startPlayer('127.0.0.2', ['--no-ssdp']);
  const { page, callsTo, errors, done } = await openPage();
  await expectText(page, '#scanState', 'No Roku found. Type its address below.');
  await screenshot(page, '04-none-found');
  await audit(page, 'none found');

  await page.fill('#addr', '   ');
  await page.click('#useAddr');
  await page.waitForTimeout(300);
  assert.equal(callsTo('/api/check').length, 0);
  assert.equal(await isHidden(page, 's2'), true);

  await page.fill('#addr', '  127.0.0.2 \t');
  await page.press('#addr', 'Enter');
  await expectText(page, '#devState', 'Developer mode is on');
  assert.deepEqual(callsTo('/api/check').map((c) => c.body), [{ host: '127.0.0.2' }]);
  assert.equal(await focusedId(page), 'pw');
  assert.deepEqual(errors, []);
  await done();
});

test('a player not found shows the chip and neither help nor card 3', async () => {
  const { page, done } = await openPage();
  await expectText(page, '#scanState', 'No Roku found. Type its address below.');
  await page.fill('#addr', '127.0.0.9');
  await page.click('#useAddr');
  await expectText(page, '#devState', 'Not found Nothing answered at 127.0.0.9. Check the address, and that the Roku is on and on this network.');
  assert.equal(await page.locator('#devState .chip.bad').textContent(), 'Not found');
  assert.equal(await isHidden(page, 'devHelp'), true);
  assert.equal(await isHidden(page, 's3'), true);
  await screenshot(page, '05-not-found');
  await audit(page, 'not found');
  await done();
});

test('developer mode off, then Developer Settings and Check again', async () => {
  const sim = await startPlayer('127.0.0.2', ['--developer-mode', 'off',
    '--config', '{"enableDeveloperModeOnSequence":false}']);
  const { page, callsTo, errors, done } = await openPage();
  await expectText(page, '#devState', 'Developer mode is off');
  assert.equal(await page.locator('#devState .chip.bad').textContent(), 'Developer mode is off');
  assert.equal(await isHidden(page, 'devHelp'), false);
  assert.equal(await isHidden(page, 's3'), true);
  assert.doesNotMatch(await page.getAttribute('#badge2', 'class'), /\bfin\b/);
  await screenshot(page, '06-developer-mode-off');
  await audit(page, 'developer mode off');

  await page.click('#openDev');
  await expectText(page, '#devMsg', 'Done. Look at the TV: the Developer Settings screen should be showing.');
  assert.deepEqual(callsTo('/api/devsettings').map((c) => c.body), [{ host: '127.0.0.2' }]);
  const keys = (await sim.control('/records'))
    .map((r) => r.path).filter((p) => p && p.startsWith('/keypress/')).map((p) => p.slice('/keypress/'.length));
  assert.deepEqual(keys, DEV_KEYS);

  await sim.control('/config', { developerMode: true });
  await page.click('#recheck');
  await expectText(page, '#devState', 'Developer mode is on');
  assert.deepEqual(callsTo('/api/check').map((c) => c.body), [{ host: '127.0.0.2' }, { host: '127.0.0.2' }]);
  assert.equal(await isHidden(page, 'devHelp'), true);
  assert.equal(await isHidden(page, 's3'), false);
  assert.equal(await focusedId(page), 'pw');
  assert.equal(await page.locator('#devMsg').textContent(), '');
  assert.deepEqual(errors, []);
  await done();
});

test('an empty password never reaches the server', async () => {
  const sim = await startPlayer('127.0.0.2');
  const { page, callsTo, done } = await openPage();
  await expectText(page, '#devState', 'Developer mode is on');
  await page.click('#install');
  await expectText(page, '#result', 'Type the password you chose on the TV.');
  assert.match(await page.getAttribute('#result', 'class'), /\bbad\b/);
  assert.equal(await focusedId(page), 'pw');
  await page.press('#pw', 'Enter');
  await page.waitForTimeout(300);
  assert.equal(callsTo('/api/install').length, 0);
  const uploads = (await sim.control('/records')).filter((r) => r.path === '/plugin_install' && r.method === 'POST');
  assert.equal(uploads.length, 0);
  await screenshot(page, '07-empty-password');
  await audit(page, 'empty password');
  await done();
});
