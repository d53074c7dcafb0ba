// The installer page in a real browser: several players at once, and a
// channel file from this computer. The shared parts are in harness.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, mkdirSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  here, SAMPLE_ZIP, startPlayer, browser, openPage, screenshot, audit, text, expectText,
  isHidden, focusedId, pressed, startInstall, waitForResult, uploadsTo
} from './harness.mjs';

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
  assert.equal(await blocks.nth(0).locator('input[id$="-pw"]').getAttribute('placeholder'), null);
  assert.equal(await blocks.nth(1).locator('input[id$="-pw"]').getAttribute('placeholder'), 'same as the previous one');
  // The channel file box serves both.
  assert.equal(await page.evaluate(() => document.getElementById('fileBox').closest('section').id), 's4');
  await screenshot(page, '16-two-ticked');
  await audit(page, 'two ticked');

  // Nothing typed: told under the first field, nothing sent.
  await page.click('#installMany');
  await expectText(page, '#p0-pwError', 'Type the password you chose on the TV.');
  assert.equal(callsTo('/api/install').length, 0);
  await blocks.nth(0).locator('input[id$="-pw"]').fill('1234');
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
  await blocks.nth(0).locator('input[id$="-pw"]').fill('1234');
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
  const field = (host) => page.locator('#many .player').nth(order.indexOf(host)).locator('input[id$="-pw"]');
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
