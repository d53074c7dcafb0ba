// The installer page in a real browser: Debian's Chromium, driven through
// playwright-core, against the built roku_installer serving its own page and
// roku_sim players on 127.0.0.2, 127.0.0.3 and 127.0.0.4. Run by run_in_private_network.sh
// inside a network namespace whose only interface is loopback.
import { before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, mkdirSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import os from 'node:os';
import { createInterface } from 'node:readline';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const here = path.dirname(fileURLToPath(import.meta.url));

export function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (the CTest test sets it)`);
  return value;
}
export const INSTALLER_BIN = required('ROKU_INSTALLER_BIN');
export const SIM_BIN = required('ROKU_SIM_BIN');
export const SAMPLE_ZIP = required('SAMPLE_ZIP');
export const SCREENSHOTS = required('SCREENSHOT_DIR');
mkdirSync(SCREENSHOTS, { recursive: true });

export const AXE_SOURCE = readFileSync(path.join(here, 'node_modules/axe-core/axe.min.js'), 'utf8');
export const CONTROL_PORT = 9100;
export const CLOSED = 'The installer has closed. You can close this tab.';
export const DEV_KEYS = ['Home', 'Home', 'Home', 'Up', 'Up', 'Right', 'Left', 'Right', 'Left', 'Right'];

// Nothing may leave this namespace: loopback only.
before(() => {
  const links = execFileSync('ip', ['-o', 'link'], { encoding: 'utf8' })
    .trim().split('\n').map((l) => l.split(': ')[1]);
  assert.deepEqual(links, ['lo'], 'the tests must run in a namespace with only lo');
});

// --- Child processes ---------------------------------------------------------

export const children = new Set();

// Starts a program and gives it with a line reader over its standard output.
export function startChild(bin, args, env = process.env) {
  const child = spawn(bin, args, { stdio: ['ignore', 'pipe', 'pipe'], env });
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

export async function stopChild(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await child.exited;
  clearTimeout(timer);
}

afterEach(async () => {
  await Promise.all([...children].map(stopChild));
});

// A simulated player on `address` with its control endpoint on CONTROL_PORT.
export async function startPlayer(address, args = []) {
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
// page address it prints. Each has a state folder of its own (inside the one that
// run_in_private_network.sh removes), so that no test finds the players
// that an earlier test's install remembered.
export let installersStarted = 0;
// Without a zip (null) it installs the newest release, which this build
// cannot download: its feed host is a reserved name.
export async function startInstaller(zip = SAMPLE_ZIP) {
  const state = path.join(required('XDG_STATE_HOME'), String(++installersStarted));
  const installer = startChild(INSTALLER_BIN, ['--no-browser', ...(zip === null ? [] : ['--zip', zip])],
    { ...process.env, XDG_STATE_HOME: state });
  const line = await installer.waitForLine((l) => /^ {2}http:\/\/127\.0\.0\.1:\d+\/\?t=\S+$/.test(l));
  installer.url = line.trim();
  return installer;
}

// --- The browser -------------------------------------------------------------

export let browser;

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
export async function openPage(options = {}, zip = SAMPLE_ZIP) {
  const installer = await startInstaller(zip);
  // Dark is the page's default scheme; the light-scheme test asks for light.
  const context = await browser.newContext({ viewport: { width: 900, height: 1000 }, colorScheme: 'dark', ...options });
  const page = await context.newPage();
  const calls = [];
  const errors = [];
  page.on('request', (req) => {
    const url = new URL(req.url());
    if (url.pathname === '/api/package') {
      // Its body is a file, not JSON.
      calls.push({ path: url.pathname, body: null });
    } else if (url.pathname.startsWith('/api/') && url.pathname !== '/api/ping') {
      calls.push({ path: url.pathname, body: req.postData() ? JSON.parse(req.postData()) : null });
    }
  });
  const scans = [];
  page.on('response', async (res) => {
    if (new URL(res.url()).pathname === '/api/scan') scans.push(await res.json().catch(() => null));
  });
  page.on('console', (msg) => { if (msg.type() === 'error') errors.push(msg.text()); });
  page.on('pageerror', (err) => errors.push(String(err)));
  await page.goto(installer.url);
  const done = async () => {
    await context.close();
  };
  return { installer, page, calls, errors, scans, done, callsTo: (p) => calls.filter((c) => c.path === p) };
}

export async function screenshot(page, name) {
  await page.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`), fullPage: true });
}

// Runs axe-core in the page. The only findings allowed are the contrast of
// the white marks on the ok and bad step circles, whose colours are fixed.
export async function audit(page, state) {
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

export const text = (page, selector) => page.locator(selector).innerText();

export async function expectText(page, selector, expected) {
  await page.waitForFunction(([s, e]) => {
    const node = document.querySelector(s);
    return node && (e instanceof RegExp ? e.test(node.textContent) : node.textContent === e);
  }, [selector, expected], { timeout: 15000 }).catch(async () => {
    assert.fail(`${selector}: wanted ${expected}, got ${JSON.stringify(await page.locator(selector).textContent())}`);
  });
}

export const isHidden = (page, id) => page.evaluate((i) => document.getElementById(i).hidden, id);
export const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
export const pressed = (page) => page.$$eval('#devices button', (bs) => bs.map((b) => b.getAttribute('aria-pressed')));

// Chooses the one player, types the password and starts the install.
export async function startInstall(page, password = '1234') {
  await expectText(page, '#devState', 'Developer mode is on');
  await page.fill('#pw', password);
  await page.click('#showPw');
  assert.equal(await page.getAttribute('#pw', 'type'), 'text');
  assert.equal(await page.getAttribute('#showPw', 'aria-pressed'), 'true');
  assert.equal(await text(page, '#showPw'), 'Hide');
  await page.click('#showPw');
  assert.equal(await page.getAttribute('#pw', 'type'), 'password');
  assert.equal(await page.getAttribute('#showPw', 'aria-pressed'), 'false');
  await page.click('#install');
}

export const waitForResult = (page) => page.waitForFunction(
  () => !document.getElementById('result').hidden, null, { timeout: 60000 });

// Whether the whole of `selector`'s box (or its top `height` pixels) is
// inside the window.
export const inView = (page, selector, height) => page.evaluate(([s, h]) => {
  const r = document.querySelector(s).getBoundingClientRect();
  const bottom = h === undefined ? r.bottom : Math.min(r.bottom, r.top + h);
  return r.top >= 0 && bottom <= window.innerHeight;
}, [selector, height]);

// The uploads (POST /plugin_install) a player received, and whether any
// carried a body of the package.
export async function uploadsTo(sim) {
  const records = await sim.control('/records');
  const posts = records.filter((r) => r.path === '/plugin_install' && r.method === 'POST');
  return { count: posts.length, bodies: posts.filter((r) => r.upload && r.upload.bodySize > 0).length };
}
