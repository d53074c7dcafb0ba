// The installer page in a real browser: installing on one player (the
// steps, progress, refusals, the check, return visits). The shared parts are
// in harness.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, mkdirSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import os from 'node:os';
import path from 'node:path';
import {
  here, SAMPLE_ZIP, children, stopChild, startPlayer, browser, openPage, screenshot, audit, text,
  expectText, isHidden, focusedId, pressed, startInstall, waitForResult, inView, uploadsTo
} from './harness.mjs';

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
