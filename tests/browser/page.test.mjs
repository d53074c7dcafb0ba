// The installer page in a real browser: Debian's Chromium, driven through
// playwright-core, against the built roku_installer serving its own page and
// roku_sim players on 127.0.0.2, 127.0.0.3 and 127.0.0.4. Run by run_in_private_network.sh
// inside a network namespace whose only interface is loopback.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, mkdirSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import os from 'node:os';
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
function startChild(bin, args, env = process.env) {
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
// page address it prints. Each has a state folder of its own (inside the one that
// run_in_private_network.sh removes), so that no test finds the players
// that an earlier test's install remembered.
let installersStarted = 0;
// Without a zip (null) it installs the newest release, which this build
// cannot download: its feed host is a reserved name.
async function startInstaller(zip = SAMPLE_ZIP) {
  const state = path.join(required('XDG_STATE_HOME'), String(++installersStarted));
  const installer = startChild(INSTALLER_BIN, ['--no-browser', ...(zip === null ? [] : ['--zip', zip])],
    { ...process.env, XDG_STATE_HOME: state });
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
async function openPage(options = {}, zip = SAMPLE_ZIP) {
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
  assert.match(await page.getAttribute('#badge1', 'class'), /\bfin\b/);
  assert.match(await page.getAttribute('#badge2', 'class'), /\bfin\b/);
  assert.equal(await page.getAttribute('#s1', 'aria-busy'), null);
  assert.equal(await page.locator('#scanState .spinner').count(), 0);
  assert.deepEqual(calls.filter((c) => c.path === '/api/check').map((c) => c.body), [{ host: '127.0.0.2' }]);
  await screenshot(page, '02-start-one-player');
  await audit(page, 'one player chosen');
  assert.deepEqual(errors, []);
  await done();
});

test('a reload brings the page back, working; an old address gets a sentence', async () => {
  await startPlayer('127.0.0.2', ['--name', 'Den']);
  const { installer, page, errors, done } = await openPage();
  await expectText(page, '#devState', 'Developer mode is on');
  assert.equal(new URL(page.url()).search, '', 'the token left the address bar');

  const reloaded = await page.reload();
  assert.equal(reloaded.status(), 200);
  await expectText(page, '#scanState', 'Found one Roku.');
  await expectText(page, '#devState', 'Developer mode is on');

  // Another browser (no cookie) at the address without its token, and the
  // address of another run.
  const other = await browser.newContext();
  const stranger = await other.newPage();
  const origin = new URL(installer.url).origin;
  for (const address of [`${origin}/`, `${origin}/?t=${'0'.repeat(32)}`]) {
    const res = await stranger.goto(address);
    assert.equal(res.status(), 403, address);
    assert.match(await stranger.locator('body').innerText(),
      /This page belongs to a VelvetCast Roku installer that has ended, or it was opened from another address\. Start VelvetCast Roku Installer again\./);
  }
  await other.close();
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

test('a rescan chooses nothing, and keeps the chosen player marked', async () => {
  await startPlayer('127.0.0.2');
  const { page, callsTo, done } = await openPage();
  await expectText(page, '#devState', 'Developer mode is on');
  assert.equal(callsTo('/api/check').length, 1);

  await page.click('#rescan');
  // The search shows that it is at work.
  assert.equal(await page.getAttribute('#s1', 'aria-busy'), 'true');
  assert.equal(await page.locator('#scanState .spinner').count(), 1);
  await page.waitForFunction(() => document.getElementById('rescan').disabled === false);
  await expectText(page, '#scanState', 'Found one Roku.');
  assert.equal(await page.getAttribute('#s1', 'aria-busy'), null);
  assert.equal(callsTo('/api/scan').length, 2);
  assert.equal(callsTo('/api/check').length, 1, 'a rescan must not check again');
  assert.deepEqual(await pressed(page), ['true']);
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
  // No empty room under the buttons before there is an answer to show.
  assert.equal(await page.$eval('#devMsg', (e) => e.getBoundingClientRect().height), 0);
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
  // Without a keyring (the test's session has no bus) the page offers none:
  // the field, no checkbox, no remembered password.
  assert.equal(await isHidden(page, 'pwKeepBox'), true);
  assert.equal(await isHidden(page, 'pwRemembered'), true);
  assert.equal(await isHidden(page, 'pwTyped'), false);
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

// Chooses the one player, types the password and starts the install.
async function startInstall(page, password = '1234') {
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

const waitForResult = (page) => page.waitForFunction(
  () => !document.getElementById('result').hidden, null, { timeout: 60000 });

test('a full install with the steps refreshing until done', async () => {
  const sim = await startPlayer('127.0.0.2');
  await sim.control('/config', { faults: { upload: { delayMs: 3000, times: 1 } } });
  const { page, callsTo, errors, done } = await openPage();
  await startInstall(page);
  await page.waitForSelector('#steps .ico.run', { timeout: 15000 });
  assert.equal(await page.isDisabled('#install'), true, 'the button stays disabled while running');
  const statusBefore = callsTo('/api/status').length;
  await page.waitForTimeout(1600);
  assert.ok(callsTo('/api/status').length >= statusBefore + 2, 'the steps refresh while running');
  assert.equal(await page.isDisabled('#install'), true);
  assert.equal(await isHidden(page, 'result'), true);
  await screenshot(page, '08-installing');
  await audit(page, 'installing');

  await waitForResult(page);
  assert.match(await page.getAttribute('#result', 'class'), /\bok\b/);
  assert.match(await text(page, '#result'), /Next: open VelvetCast on the Roku and connect your provider there\. You can close this window\./);
  assert.equal(await isHidden(page, 'pwBox'), true);
  assert.match(await page.getAttribute('#badge3', 'class'), /\bfin\b/);
  const states = await page.$$eval('#steps .ico', (icons) => icons.map((i) => i.className));
  assert.ok(states.length > 0 && states.every((c) => /\bdone\b/.test(c)), JSON.stringify(states));
  assert.deepEqual(callsTo('/api/install').map((c) => c.body), [{ host: '127.0.0.2', password: '1234', again: false }]);
  const uploads = (await sim.control('/records')).filter((r) => r.path === '/plugin_install' && r.method === 'POST');
  assert.ok(uploads.length >= 1);
  await screenshot(page, '09-done');
  await audit(page, 'done');
  // The way back to the list, the package kept for the next player.
  await page.locator('#result button', { hasText: 'Install on another Roku' }).click();
  assert.equal(await isHidden(page, 's3'), true);
  assert.equal(await isHidden(page, 's2'), true);
  assert.deepEqual(await pressed(page), ['false']);
  await page.locator('#devices button').click();
  await expectText(page, '#install', 'Install again');
  assert.equal(await isHidden(page, 'result'), true);
  assert.equal(await page.inputValue('#pw'), '');
  assert.deepEqual(errors, []);
  await done();
});

test('a slowed upload shows its progress under the running step', async () => {
  // The sample channel with 12 MiB more, taken in by the player at 4 MiB a
  // second.
  const dir = mkdtempSync(path.join(os.tmpdir(), 'slow-upload-'));
  const zip = path.join(dir, 'big-roku.zip');
  writeFileSync(zip, readFileSync(SAMPLE_ZIP));
  mkdirSync(path.join(dir, 'images'));
  writeFileSync(path.join(dir, 'images', 'big.bin'), randomBytes(12 << 20));
  execFileSync('zip', ['-0', '-q', zip, 'images/big.bin'], { cwd: dir });
  try {
    const sim = await startPlayer('127.0.0.2');
    await sim.control('/config', {
      uploadBytesPerSecond: 4 << 20, recordFileBytes: false, faults: { upload: { delayMs: 1500 } },
    });
    const { page, errors, done } = await openPage({}, zip);
    await startInstall(page);
    const bar = page.locator('#steps [role="progressbar"]');
    await bar.waitFor({ timeout: 15000 });
    const shown = await bar.evaluate((b) => ({
      now: b.getAttribute('aria-valuenow'),
      min: b.getAttribute('aria-valuemin'),
      max: b.getAttribute('aria-valuemax'),
      text: b.textContent,
      running: !!b.closest('li').querySelector('.ico.run'),
      label: b.closest('li').querySelector('.label').textContent,
    }));
    assert.match(shown.now, /^\d{1,3}$/);
    assert.ok(Number(shown.now) <= 100, shown.now);
    assert.equal(shown.min, '0');
    assert.equal(shown.max, '100');
    assert.equal(shown.text, `${shown.now}%`);
    assert.ok(shown.running, 'the bar is on the running step');
    assert.equal(shown.label, 'Send it to the Roku');
    await screenshot(page, '08b-sending');
    await audit(page, 'sending');
    // Once the last byte is out, the player's own work is said in words
    // until its answer comes, not shown as a bar at 100 %.
    await expectText(page, '#steps', /The Roku is installing the channel\u2026/);
    assert.equal(await bar.count(), 0, 'no bar while the player works');

    await waitForResult(page);
    assert.match(await page.getAttribute('#result', 'class'), /\bok\b/);
    assert.equal(await bar.count(), 0, 'no bar once the steps have ended');
    assert.deepEqual(errors, []);
    await done();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a refused install: the heading over the player\'s line, the next step, and the console block only when there are details', async (t) => {
  const fault = 'This channel file has a fault; ask whoever gave it to you for a new one';
  for (const withDetails of [true, false]) {
    await t.test(withDetails ? 'with console lines' : 'without console lines', async () => {
      const sim = await startPlayer('127.0.0.2', withDetails ? [] : ['--no-console']);
      await sim.control('/config', { outcome: 'refused' });
      const { page, errors, done } = await openPage({ permissions: ['clipboard-read', 'clipboard-write'] });
      await startInstall(page);
      await waitForResult(page);
      assert.match(await page.getAttribute('#result', 'class'), /\bbad\b/);
      assert.equal(await page.locator('#result h3').textContent(), 'The Roku refused the channel file.');
      const paragraphs = await page.$$eval('#result p', (ps) => ps.map((p) => p.textContent));
      assert.equal(paragraphs[0], 'Install Failure: Compilation Failed.');
      assert.equal(paragraphs[1], withDetails ? `${fault}, and send them the lines below.` : `${fault}.`);
      assert.ok(!(await text(page, '#result')).includes('Fix that'));
      assert.equal(await page.isDisabled('#install'), false);
      assert.equal(await isHidden(page, 'pwBox'), false);
      const blocks = await page.locator('#result pre').count();
      if (withDetails) {
        assert.equal(blocks, 1);
        assert.ok(paragraphs.includes('What the Roku printed (send this if you ask for help):'));
        const lines = await page.locator('#result pre').textContent();
        assert.notEqual(lines.trim(), '');
        await page.waitForSelector('#steps .ico.fail');
        await screenshot(page, '10-refused');
        await audit(page, 'refused');

        // Copy puts the lines on the clipboard and says so.
        await page.click('#copyLines');
        await expectText(page, '#copyLines', 'Copied');
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), lines);
        // A refused clipboard: the lines are selected for the user to copy.
        await page.evaluate(() => {
          navigator.clipboard.writeText = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
          window.getSelection().removeAllRanges();
        });
        await page.click('#copyLines');
        await expectText(page, '#copyLines', 'Selected: press Ctrl+C');
        assert.equal(await page.evaluate(() => window.getSelection().toString()), lines);
        // The button goes back to its name.
        await expectText(page, '#copyLines', 'Copy');
      } else {
        assert.equal(blocks, 0);
        assert.equal(await page.locator('#copyLines').count(), 0);
        assert.ok(!paragraphs.includes('What the Roku printed (send this if you ask for help):'));
        await screenshot(page, '11-refused-no-details');
      }
      assert.deepEqual(errors, []);
      await done();
      await Promise.all([...children].map(stopChild));
    });
  }
});

// Whether the whole of `selector`'s box (or its top `height` pixels) is
// inside the window.
const inView = (page, selector, height) => page.evaluate(([s, h]) => {
  const r = document.querySelector(s).getBoundingClientRect();
  const bottom = h === undefined ? r.bottom : Math.min(r.bottom, r.top + h);
  return r.top >= 0 && bottom <= window.innerHeight;
}, [selector, height]);

test('at 1280x800 the running step and then the result come into view, the result taking the focus', async (t) => {
  for (const reducedMotion of ['no-preference', 'reduce']) {
    await t.test(`motion: ${reducedMotion}`, async () => {
      const sim = await startPlayer('127.0.0.2');
      await sim.control('/config', { outcome: 'refused', faults: { upload: { delayMs: 1500, times: 1 } } });
      const { page, errors, done } = await openPage({ viewport: { width: 1280, height: 800 }, reducedMotion });
      await expectText(page, '#devState', 'Developer mode is on');
      // Before the install, the steps' place is below the fold.
      await page.fill('#pw', '1234');
      await page.click('#install');
      await page.waitForSelector('#steps .ico.run', { timeout: 15000 });
      await page.waitForFunction(() => {
        const li = document.querySelector('#steps .ico.run').closest('li');
        const r = li.getBoundingClientRect();
        return r.top >= 0 && r.bottom <= window.innerHeight;
      }, null, { timeout: 5000 });

      await waitForResult(page);
      assert.equal(await page.evaluate(() => document.activeElement.tagName), 'H3');
      assert.equal(await page.evaluate(() => document.activeElement.closest('#result') !== null), true);
      // The heading and what follows it are seen (the box may be taller than
      // the window: its start is what counts).
      await page.waitForFunction(() => {
        const r = document.getElementById('result').getBoundingClientRect();
        return r.top >= 0 && Math.min(r.bottom, r.top + 200) <= window.innerHeight;
      }, null, { timeout: 5000 });
      assert.equal(await inView(page, '#result h3'), true);
      await screenshot(page, `10b-refused-1280x800-${reducedMotion}`);
      assert.deepEqual(errors, []);
      await done();
      await Promise.all([...children].map(stopChild));
    });
  }
});

// The uploads (POST /plugin_install) a player received, and whether any
// carried a body of the package.
async function uploadsTo(sim) {
  const records = await sim.control('/records');
  const posts = records.filter((r) => r.path === '/plugin_install' && r.method === 'POST');
  return { count: posts.length, bodies: posts.filter((r) => r.upload && r.upload.bodySize > 0).length };
}

test('the check tells what the player holds and names the button for it', async (t) => {
  // The sample channel (1.0.1) with a manifest that says no version.
  const dir = mkdtempSync(path.join(os.tmpdir(), 'no-numbers-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  mkdirSync(path.join(dir, 'source'));
  writeFileSync(path.join(dir, 'manifest'), 'title=VelvetCast Sample\nui_resolutions=fhd\n');
  writeFileSync(path.join(dir, 'source', 'main.brs'),
    readFileSync(path.join(here, '../../demo/sample_channel/source/main.brs')));
  const noNumbers = path.join(dir, 'no-numbers-roku.zip');
  execFileSync('zip', ['-0', '-r', '-q', noNumbers, 'manifest', 'source'], { cwd: dir });
  // The sample channel is 1.0.1.
  const cases = [
    { name: 'a package that does not say its version', args: ['--installed', 'VelvetCast Sample:1.0.1'], zip: noNumbers, line: 'This Roku has VelvetCast 1.0.1. This package does not say its version.', button: 'Install', again: false },
    { name: 'nothing yet', args: [], line: 'VelvetCast is not on this Roku yet. Installing 1.0.1.', button: 'Install', again: false },
    { name: 'older', args: ['--installed', 'VelvetCast Sample:1.0.0'], line: 'This Roku has VelvetCast 1.0.0. Updating to 1.0.1.', button: 'Update to 1.0.1', again: false },
    { name: 'newer, by numbers', args: ['--installed', 'VelvetCast Sample:1.0.10'], line: 'This Roku has VelvetCast 1.0.10, newer than this package (1.0.1).', button: 'Install the older one', again: true },
    { name: 'the same', args: ['--installed', 'VelvetCast Sample:1.0.1'], line: 'This Roku already has VelvetCast 1.0.1, the newest.', button: 'Install again', again: true },
    { name: 'refused as in Limited mode', args: ['--installed', 'VelvetCast Sample:1.0.1', '--config', '{"faults":{"apps":{"status":403}}}'], line: null, button: 'Install', again: false },
    { name: 'malformed', args: ['--installed', 'VelvetCast Sample:1.0.1', '--config', '{"faults":{"apps":{"body":"<html>no</html>"}}}'], line: null, button: 'Install', again: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const sim = await startPlayer('127.0.0.2', c.args);
      const { page, callsTo, errors, done } = await openPage({}, c.zip ?? SAMPLE_ZIP);
      await expectText(page, '#devState', 'Developer mode is on');
      await expectText(page, '#install', c.button);
      const lines = await page.$$eval('#facts span', (ss) => ss.map((s) => s.textContent));
      assert.deepEqual(lines, ['Living Room (Roku Ultra) 127.0.0.2, Roku OS 12.5', ...(c.line ? [c.line] : [])]);
      if (c.name === 'the same') {
        await screenshot(page, '09b-same-version');
        await audit(page, 'same version');
      }
      // The button installs what it says, over the same or newer version too.
      await startInstall(page);
      await waitForResult(page);
      assert.match(await page.getAttribute('#result', 'class'), /\bok\b/);
      assert.deepEqual(callsTo('/api/install').map((x) => x.body.again), [c.again]);
      assert.equal((await uploadsTo(sim)).count, 1);
      assert.deepEqual(errors, []);
      await done();
      await Promise.all([...children].map(stopChild));
    });
  }
});

test('a wrong password is told under its field before any byte of the package goes out', async () => {
  const sim = await startPlayer('127.0.0.2');
  const { page, errors, done } = await openPage();
  await startInstall(page, '4321');
  await page.waitForFunction(() => !document.getElementById('pwError').hidden, null, { timeout: 30000 });
  assert.equal(await text(page, '#pwError'),
    'The Roku refused the password. It is the one you chose on the TV when you turned developer mode on.');
  // Said once: under the field, not again at the step that failed.
  assert.equal((await text(page, 'main')).split('The Roku refused the password.').length - 1, 1);
  assert.equal(await isHidden(page, 'pwBox'), false);
  assert.equal(await isHidden(page, 'result'), true);
  assert.equal(await page.locator('#steps li').nth(1).locator('.ico.fail').count(), 1, 'at the sending step');
  assert.equal(await focusedId(page), 'pw');
  assert.equal(await page.inputValue('#pw'), '4321', 'the field keeps what was typed');
  assert.deepEqual(await uploadsTo(sim), { count: 0, bodies: 0 });
  await screenshot(page, '10b-wrong-password');
  await audit(page, 'wrong password');

  // The right one then installs, and the sentence goes.
  await page.fill('#pw', '1234');
  await page.click('#install');
  await waitForResult(page);
  assert.match(await page.getAttribute('#result', 'class'), /\bok\b/);
  assert.equal(await isHidden(page, 'pwError'), true);
  assert.equal((await uploadsTo(sim)).count, 1);
  assert.deepEqual(errors, []);
  await done();
});

test('a return visit: the channel gone after a reset, and the same version from a stale check', async () => {
  const sim = await startPlayer('127.0.0.2');
  const first = await openPage();
  await startInstall(first.page);
  await waitForResult(first.page);
  assert.match(await first.page.getAttribute('#result', 'class'), /\bok\b/);

  // A reset removes the channel; the installer remembers this player.
  await sim.control('/reset', {});
  await first.page.locator('#devices button').click();
  // The facts of the check before stay until the new check has answered.
  await expectText(first.page, '#facts', /VelvetCast is no longer on this Roku/);
  await expectText(first.page, '#install', 'Install');
  assert.deepEqual(await first.page.$$eval('#facts span', (ss) => ss.map((x) => x.textContent)), [
    'Living Room (Roku Ultra) 127.0.0.2, Roku OS 12.5',
    'VelvetCast is no longer on this Roku (a system update or a reset removes channels added this way). Installing it again (1.0.1).',
  ]);

  // A second page of the same installer checks now, then the first installs:
  // the second page's button no longer says what would happen.
  const context = await browser.newContext({ viewport: { width: 900, height: 1000 }, colorScheme: 'dark' });
  const second = await context.newPage();
  const errors = [];
  second.on('pageerror', (err) => errors.push(String(err)));
  await second.goto(first.installer.url);
  await expectText(second, '#devState', 'Developer mode is on');
  await expectText(second, '#install', 'Install');
  await first.page.fill('#pw', '1234');
  await first.page.click('#install');
  // The first install's result is still on the page: the player's record
  // tells when the second has been sent.
  for (let i = 0; i < 300 && (await uploadsTo(sim)).count < 2; i++) await first.page.waitForTimeout(100);
  await first.page.waitForFunction(() => !document.getElementById('install').disabled, null, { timeout: 30000 });
  assert.equal((await uploadsTo(sim)).count, 2);

  // The job stops at the verdict, sends nothing, and names the button.
  await startInstall(second);
  await waitForResult(second);
  assert.deepEqual(await second.$$eval('#result p', (ps) => ps.map((x) => x.textContent)), ['Nothing to do.']);
  assert.deepEqual(await second.$$eval('#facts span', (ss) => ss.map((x) => x.textContent)), [
    'Living Room (Roku Ultra) 127.0.0.2, Roku OS 12.5',
    'This Roku already has VelvetCast 1.0.1, the newest.',
  ]);
  await expectText(second, '#install', 'Install again');
  assert.equal((await uploadsTo(sim)).count, 2);
  await screenshot(second, '09c-nothing-to-do');
  await audit(second, 'nothing to do');

  await second.click('#install');
  await second.waitForFunction(() => /VelvetCast is on your Roku/.test(document.getElementById('result').textContent),
    null, { timeout: 30000 });
  assert.equal((await uploadsTo(sim)).count, 3);
  assert.deepEqual(errors, []);
  assert.deepEqual(first.errors, []);
  await context.close();
  await first.done();
});

// --- Several players at once ------------------------------------------------

test('two players ticked are both installed, then Install on another Roku shows the list again', async () => {
  const den = await startPlayer('127.0.0.2', ['--name', 'Den']);
  const kitchen = await startPlayer('127.0.0.3', ['--name', 'Kitchen']);
  // Slow enough for both to be seen at work together.
  for (const sim of [den, kitchen]) await sim.control('/config', { faults: { upload: { delayMs: 1500, times: 1 } } });
  const { page, callsTo, errors, done } = await openPage();
  await expectText(page, '#scanState', 'Found 2 Rokus. Pick one.');
  assert.equal(await isHidden(page, 'tickBox'), false);
  assert.equal(await page.isDisabled('#installTicked'), true, 'two are needed');
  await page.locator('#devices input.tick').nth(0).check();
  assert.equal(await page.isDisabled('#installTicked'), true);
  await page.locator('#devices input.tick').nth(1).check();
  assert.equal(await text(page, '#installTicked'), 'Install on these Rokus');
  await page.click('#installTicked');

  // One block per player, each checked on its own; cards 2 and 3 stay away.
  await page.waitForFunction(() => document.querySelectorAll('#many .player .chip.ok').length === 2,
    null, { timeout: 15000 });
  assert.equal(await isHidden(page, 's2'), true);
  assert.equal(await isHidden(page, 's3'), true);
  assert.deepEqual(callsTo('/api/check').map((c) => c.body).sort((a, b) => a.host.localeCompare(b.host)),
    [{ host: '127.0.0.2' }, { host: '127.0.0.3' }]);
  const blocks = page.locator('#many .player');
  assert.equal(await blocks.count(), 2);
  assert.match(await blocks.nth(0).locator('h3').textContent(), /Den/);
  assert.match(await blocks.nth(1).locator('h3').textContent(), /Kitchen/);
  // The second field offers the first one's password.
  assert.equal(await blocks.nth(0).locator('input').getAttribute('placeholder'), null);
  assert.equal(await blocks.nth(1).locator('input').getAttribute('placeholder'), 'same as the previous one');
  // The channel file box serves both.
  assert.equal(await page.evaluate(() => document.getElementById('fileBox').closest('section').id), 's4');
  await screenshot(page, '16-two-ticked');
  await audit(page, 'two ticked');

  // Nothing typed: told under the first field, nothing sent.
  await page.click('#installMany');
  await expectText(page, '#p0-pwError', 'Type the password you chose on the TV.');
  assert.equal(callsTo('/api/install').length, 0);
  await blocks.nth(0).locator('input').fill('1234');
  await page.click('#installMany');
  await page.waitForFunction(() => document.querySelectorAll('#many .steps .ico.run').length >= 2,
    null, { timeout: 15000 });
  assert.equal(await page.isDisabled('#installMany'), true);
  await screenshot(page, '17-two-installing');
  await audit(page, 'two installing');

  await page.waitForFunction(() => !document.getElementById('anotherRow').hidden, null, { timeout: 60000 });
  assert.deepEqual(callsTo('/api/install').map((c) => c.body), [{ players: [
    { host: '127.0.0.2', password: '1234', again: false },
    { host: '127.0.0.3', password: '1234', again: false },
  ] }]);
  assert.deepEqual(await page.$$eval('#many .result', (rs) => rs.map((r) => [r.className, r.querySelector('h4').textContent])),
    [['result ok', 'VelvetCast is on your Roku.'], ['result ok', 'VelvetCast is on your Roku.']]);
  const icons = await page.$$eval('#many .steps .ico', (is) => is.map((i) => i.className));
  assert.ok(icons.length === 6 && icons.every((c) => /\bdone\b/.test(c)), JSON.stringify(icons));
  for (const sim of [den, kitchen]) assert.equal((await uploadsTo(sim)).count, 1, sim.address);
  assert.equal(await isHidden(page, 'manyGo'), true, 'nothing is left to install');
  assert.equal(await focusedId(page), 'another');
  await screenshot(page, '18-two-installed');
  await audit(page, 'two installed');

  await page.click('#another');
  assert.equal(await isHidden(page, 's4'), true);
  assert.equal(await isHidden(page, 's1'), false);
  assert.deepEqual(await page.$$eval('#devices input.tick', (ts) => ts.map((t) => t.checked)), [false, false]);
  assert.deepEqual(await pressed(page), ['false', 'false']);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('dev')), true);
  // One player now, as before: the channel file box is back in card 3.
  await page.locator('#devices button', { hasText: 'Kitchen' }).click();
  await expectText(page, '#devState', 'Developer mode is on');
  assert.equal(await page.evaluate(() => document.getElementById('fileBox').closest('section').id), 's3');
  await expectText(page, '#install', 'Install again');

  // Both ticked again: the one button does not say "again", so each stops at
  // its verdict, nothing sent; pressed once more, both get it all the same.
  for (const box of await page.locator('#devices input.tick').all()) await box.check();
  await page.click('#installTicked');
  await page.waitForFunction(() => document.querySelectorAll('#many .player .chip.ok').length === 2,
    null, { timeout: 15000 });
  await blocks.nth(0).locator('input').fill('1234');
  await page.click('#installMany');
  await page.waitForFunction(() => document.querySelectorAll('#many .result.ok').length === 2, null, { timeout: 60000 });
  assert.deepEqual(await page.$$eval('#many .result', (rs) => rs.map((r) => r.textContent)),
    ['Nothing to do.', 'Nothing to do.']);
  assert.match(await blocks.nth(1).locator('p.dim').first().textContent(), /already has VelvetCast 1\.0\.1/);
  for (const sim of [den, kitchen]) assert.equal((await uploadsTo(sim)).count, 1, sim.address);
  await page.waitForFunction(() => !document.getElementById('installMany').disabled);
  await page.click('#installMany');
  await page.waitForFunction(() => [...document.querySelectorAll('#many .result h4')]
    .filter((h) => h.textContent === 'VelvetCast is on your Roku.').length === 2, null, { timeout: 60000 });
  assert.deepEqual(callsTo('/api/install').at(-1).body.players.map((p) => p.again), [true, true]);
  for (const sim of [den, kitchen]) assert.equal((await uploadsTo(sim)).count, 2, sim.address);
  assert.deepEqual(errors, []);
  await done();
});

test('several players: each ends its own way, and Install again tries only those not installed', async () => {
  const den = await startPlayer('127.0.0.2', ['--name', 'Den']);
  const kitchen = await startPlayer('127.0.0.3', ['--name', 'Kitchen']);
  const attic = await startPlayer('127.0.0.4', ['--name', 'Attic']);
  await kitchen.control('/config', { outcome: 'refused' });
  const { page, callsTo, errors, done } = await openPage();
  await expectText(page, '#scanState', 'Found 3 Rokus. Pick one.');
  const order = await page.$$eval('#devices input.tick', (ts) => ts.map((t) => t.dataset.host));
  for (const box of await page.locator('#devices input.tick').all()) await box.check();
  await page.click('#installTicked');
  await page.waitForFunction(() => document.querySelectorAll('#many .player .chip.ok').length === 3,
    null, { timeout: 15000 });
  // Den's password is wrong; the others take the one typed for Kitchen or Attic.
  const field = (host) => page.locator('#many .player').nth(order.indexOf(host)).locator('input');
  await field('127.0.0.2').fill('4321');
  await field('127.0.0.3').fill('1234');
  await field('127.0.0.4').fill('1234');
  await page.click('#installMany');
  await page.waitForFunction(() => !document.getElementById('anotherRow').hidden, null, { timeout: 60000 });

  const block = (host) => page.locator('#many .player').nth(order.indexOf(host));
  await expectText(page, `#p${order.indexOf('127.0.0.2')}-pwError`, /^The Roku refused the password\./);
  assert.equal(await block('127.0.0.2').locator('.result').isHidden(), true, 'said under the field only');
  assert.equal(await block('127.0.0.3').locator('.result h4').textContent(), 'The Roku refused the channel file.');
  assert.match(await block('127.0.0.3').locator('.result').getAttribute('class'), /\bbad\b/);
  assert.equal(await block('127.0.0.3').locator('pre.details').count(), 1);
  assert.equal(await block('127.0.0.4').locator('.result h4').textContent(), 'VelvetCast is on your Roku.');
  assert.equal(await block('127.0.0.4').locator('.pwBlock').isHidden(), true);
  assert.equal(await isHidden(page, 'manyGo'), false, 'two are left to install');
  assert.deepEqual(await uploadsTo(den), { count: 0, bodies: 0 });
  assert.equal((await uploadsTo(attic)).count, 1);
  await screenshot(page, '19-several-outcomes');
  await audit(page, 'several outcomes');

  // Fixed: the right password, and a player that takes the channel.
  await kitchen.control('/config', { outcome: 'installed' });
  await field('127.0.0.2').fill('1234');
  await page.click('#installMany');
  await page.waitForFunction(() => document.querySelectorAll('#many .result.ok').length === 3, null, { timeout: 60000 });
  const second = callsTo('/api/install')[1].body.players.map((p) => p.host).sort();
  assert.deepEqual(second, ['127.0.0.2', '127.0.0.3']);
  assert.equal((await uploadsTo(attic)).count, 1, 'not sent again');
  await page.waitForFunction(() => document.getElementById('manyGo').hidden, null, { timeout: 15000 });
  assert.match(await page.getAttribute('#badge4', 'class'), /\bfin\b/);
  assert.deepEqual(errors, []);
  await done();
});

// --- A channel file from this computer --------------------------------------

// The sample channel's folder as people zip it (the folder itself, not its
// contents), and a zip without manifest; in a folder of their own.
function zipsMadeByHand() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'picked-'));
  const channel = path.join(dir, 'VelvetCast-main');
  mkdirSync(path.join(channel, 'source'), { recursive: true });
  const sample = path.join(here, '../../demo/sample_channel');
  writeFileSync(path.join(channel, 'manifest'), readFileSync(path.join(sample, 'manifest')));
  writeFileSync(path.join(channel, 'source', 'main.brs'), readFileSync(path.join(sample, 'source', 'main.brs')));
  // Past the 512 bytes under which a zip is no channel at all.
  writeFileSync(path.join(channel, 'source', 'padding.brs'), `' ${'x'.repeat(2000)}\n`);
  const inFolder = path.join(dir, 'VelvetCast-main.zip');
  execFileSync('zip', ['-r', '-q', inFolder, 'VelvetCast-main'], { cwd: dir });
  const noManifest = path.join(dir, 'no-manifest.zip');
  execFileSync('zip', ['-r', '-q', noManifest, 'source'], { cwd: channel });
  // Sparse: never written, but 65 MiB to the file field.
  const huge = path.join(dir, 'huge.zip');
  writeFileSync(huge, '');
  execFileSync('truncate', ['-s', String(65 << 20), huge]);
  return { dir, inFolder, noManifest, huge };
}

test('a channel file picked on the page is mended and installed in place of the release', async () => {
  const zips = zipsMadeByHand();
  try {
    const sim = await startPlayer('127.0.0.2');
    const { page, callsTo, errors, done } = await openPage({}, null);
    await expectText(page, '#devState', 'Developer mode is on');
    assert.equal(await text(page, '#pickFile'), 'Use a channel file from this computer instead');
    assert.equal(await isHidden(page, 'unpick'), true);
    await page.setInputFiles('#file', zips.inFolder);
    await expectText(page, '#fileLine', 'Using VelvetCast-main.zip, version 1.0.1.' +
      'The zip has everything inside the folder VelvetCast-main; sending what is inside it instead.');
    assert.equal(await isHidden(page, 'unpick'), false);
    // The check is asked again: its facts are the picked file's.
    await expectText(page, '#facts', /VelvetCast is not on this Roku yet\. Installing 1\.0\.1\./);
    await screenshot(page, '14-file-picked');
    await audit(page, 'file picked');

    await startInstall(page);
    await waitForResult(page);
    assert.match(await page.getAttribute('#result', 'class'), /\bok\b/, await text(page, '#result'));
    assert.equal(await page.locator('#steps .label').first().textContent(), 'Check the channel file');
    assert.equal(callsTo('/api/package').length, 1);
    // What the player took has its manifest at the top (it refuses any
    // other), and it is the picked channel.
    const state = await sim.control('/state');
    assert.match(JSON.stringify(state), /VelvetCast Sample/);
    assert.deepEqual(errors, []);
    await done();
  } finally {
    rmSync(zips.dir, { recursive: true, force: true });
  }
});

test('a file dropped onto the page is used; one too large or without manifest is refused', async () => {
  const zips = zipsMadeByHand();
  try {
    await startPlayer('127.0.0.2');
    const { page, callsTo, errors, done } = await openPage({}, null);
    await expectText(page, '#devState', 'Developer mode is on');
    const bytes = [...readFileSync(SAMPLE_ZIP)];
    const dropped = await page.evaluateHandle((b) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(b)], 'dropped-roku.zip', { type: 'application/zip' }));
      return transfer;
    }, bytes);
    await page.dispatchEvent('body', 'drop', { dataTransfer: dropped });
    await expectText(page, '#fileLine', 'Using dropped-roku.zip, version 1.0.1.');

    // Refused by the page before a byte is sent.
    await page.setInputFiles('#file', zips.huge);
    await expectText(page, '#fileLine',
      "huge.zip is larger than 64 MB, far more than a channel; pick the channel's zip file.");
    assert.equal(callsTo('/api/package').length, 1);

    await page.setInputFiles('#file', zips.noManifest);
    await expectText(page, '#fileLine', /^no-manifest\.zip is not a Roku channel: it has no file named manifest\./);
    assert.equal(await isHidden(page, 'unpick'), true);
    await screenshot(page, '15-file-refused');

    // Back to the release, and again a file, then back.
    await page.setInputFiles('#file', SAMPLE_ZIP);
    await expectText(page, '#fileLine', 'Using velvetcast-sample-roku.zip, version 1.0.1.');
    await page.click('#unpick');
    await expectText(page, '#fileLine', '');
    assert.equal(await isHidden(page, 'unpick'), true);
    assert.equal(callsTo('/api/package').length, 4);
    // The refusal's 400, which the browser logs, is the only error.
    assert.deepEqual(errors.filter((e) => !/status of 400/.test(e)), []);
    await done();
  } finally {
    rmSync(zips.dir, { recursive: true, force: true });
  }
});

test('a label with markup is shown literally', async () => {
  await startPlayer('127.0.0.2', ['--name', '<b>Den</b>']);
  const { page, scans, done } = await openPage();
  await expectText(page, '#scanState', 'Found one Roku.');
  // The server's label, whatever form it takes, is the button's text as is.
  for (let i = 0; i < 50 && !scans.length; i++) await page.waitForTimeout(100);
  const label = scans[0].devices[0].label;
  assert.match(label, /Den/);
  assert.match(label, /[<&]/);
  assert.equal(await page.locator('#devices button').textContent(), label);
  assert.equal(await page.locator('#devices b').count(), 0);
  await screenshot(page, '12-markup-label');
  await done();
});

test("the light scheme's colours", async () => {
  await startPlayer('127.0.0.2');
  const { page, done } = await openPage({ colorScheme: 'light' });
  await expectText(page, '#devState', 'Developer mode is on');
  const colours = () => page.evaluate(() => {
    const bg = (sel) => getComputedStyle(document.querySelector(sel)).backgroundColor;
    return {
      page: bg('body'), card: bg('#s1'), field: bg('#addr'), player: bg('#devices button'),
      accent: bg('#install'), text: getComputedStyle(document.body).color,
      ok: getComputedStyle(document.querySelector('#devState .chip')).color,
    };
  });
  assert.deepEqual(await colours(), {
    page: 'rgb(244, 245, 248)', card: 'rgb(255, 255, 255)', field: 'rgb(244, 245, 248)',
    player: 'rgb(244, 245, 248)', accent: 'rgb(91, 61, 245)', text: 'rgb(23, 27, 34)',
    ok: 'rgb(22, 138, 79)',
  });
  await screenshot(page, '13-light');
  await audit(page, 'light');

  await page.emulateMedia({ colorScheme: 'dark' });
  assert.deepEqual(await colours(), {
    page: 'rgb(14, 17, 22)', card: 'rgb(23, 28, 36)', field: 'rgb(14, 17, 22)',
    player: 'rgb(14, 17, 22)', accent: 'rgb(124, 92, 255)', text: 'rgb(238, 241, 245)',
    ok: 'rgb(47, 191, 113)',
  });
  await done();
});

test('at phone width the address hint shows whole', async () => {
  await startPlayer('127.0.0.2');
  const { page, done } = await openPage({ viewport: { width: 360, height: 800 } });
  await expectText(page, '#scanState', 'Found one Roku.');
  const fit = await page.evaluate(() => {
    const input = document.getElementById('addr');
    const style = getComputedStyle(input);
    const hint = getComputedStyle(input, '::placeholder');
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = `${hint.fontStyle} ${hint.fontWeight} ${hint.fontSize} ${hint.fontFamily}`;
    return {
      text: ctx.measureText(input.placeholder).width,
      room: input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
      pageScrolls: document.documentElement.scrollWidth > window.innerWidth,
    };
  });
  assert.ok(fit.text <= fit.room, `the hint needs ${fit.text} px and has ${fit.room} px`);
  assert.equal(fit.pageScrolls, false);
  await screenshot(page, '15-phone-width');
  await done();
});

test('the token leaves the address bar and the history; the page still works', async () => {
  await startPlayer('127.0.0.2');
  const { installer, page, done } = await openPage();
  await expectText(page, '#devState', 'Developer mode is on');
  const url = new URL(installer.url);
  assert.equal(page.url(), `${url.origin}/`);
  assert.equal(await page.evaluate(() => location.href.includes('t=')), false);
  // The entry was replaced, not added: one step back is the blank tab.
  await page.goBack();
  assert.equal(page.url(), 'about:blank');
  await done();
});

test('a page in a background tab says so in its pings, and again when it is back', async () => {
  await startPlayer('127.0.0.2');
  const { page, done } = await openPage();
  const pings = [];
  page.on('request', (req) => {
    if (new URL(req.url()).pathname === '/api/ping') pings.push(JSON.parse(req.postData() || 'null'));
  });
  await expectText(page, '#devState', 'Developer mode is on');
  // Headless Chromium keeps every tab in view, so the page is told through
  // the same property and event that a real switch of tabs changes.
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  for (let i = 0; i < 50 && !pings.some((p) => p && p.hidden === true); i++) await page.waitForTimeout(100);
  assert.deepEqual(pings.at(-1), { hidden: true });
  await setHidden(false);
  for (let i = 0; i < 50 && pings.at(-1)?.hidden !== false; i++) await page.waitForTimeout(100);
  assert.deepEqual(pings.at(-1), { hidden: false });
  await done();
});

test('device text is isolated and loses characters that reorder it', async () => {
  await startPlayer('127.0.0.2', ['--name', 'Den\u202Emoor', '--model', 'Ultra\u2066x']);
  const { page, done } = await openPage();
  await expectText(page, '#scanState', 'Found one Roku.');
  const shown = await page.evaluate(() => {
    const b = document.querySelector('#devices button');
    const bdi = b.querySelector('bdi');
    return { text: b.textContent, isolated: bdi !== null && getComputedStyle(bdi).unicodeBidi === 'isolate' };
  });
  assert.equal(shown.text, 'Den\uFFFDmoor (Ultra\uFFFDx) 127.0.0.2');
  assert.equal(shown.isolated, true);
  await done();
});

test('Close the installer leaves only its sentence and ends the process', async () => {
  await startPlayer('127.0.0.2');
  const { installer, page, callsTo, done } = await openPage();
  await expectText(page, '#devState', 'Developer mode is on');
  await page.click('#quit');
  await page.waitForFunction((s) => document.body.innerText.trim() === s, CLOSED);
  assert.equal(await page.evaluate(() => document.body.children.length), 1);
  assert.equal(callsTo('/api/quit').length, 1);
  const exit = await Promise.race([installer.exited,
    new Promise((resolve) => setTimeout(() => resolve('still running'), 10000))]);
  assert.deepEqual(exit, { code: 0, signal: null });
  await screenshot(page, '14-closed');
  await audit(page, 'closed');
  await done();
});
