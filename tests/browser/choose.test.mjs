// The installer page in a real browser: finding and choosing a player,
// developer mode, and the page itself (text, colours, widths, the token,
// pings, closing). The shared parts are in harness.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  CLOSED, DEV_KEYS, startPlayer, browser, openPage, screenshot, audit, text, expectText,
  isHidden, focusedId, pressed
} from './harness.mjs';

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
