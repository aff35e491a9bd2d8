// The web page in headless Chromium (Debian's, found on PATH or named by
// TOLVANE_CHROMIUM), driven by playwright-core: keys typed into the page's
// terminal, the bytes the interpreter writes to it, files opened into the
// page, workspaces kept across reloads, a store that refuses a file.
//
// Usage: node tests/web/browser_test.js BUILD_WEB_FOLDER [--screenshot PNG]
// (make test-web runs it with NODE_PATH at build/npm/node_modules).  Every
// test has a browser context of its own, so a fresh storage; the time from
// loading the page to its first prompt is printed, not checked.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const {spawn, execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {chromium} = require('playwright-core');

const folder = path.resolve(process.argv[2] || 'build/web');
const shotAt = process.argv.indexOf('--screenshot');
const screenshot = shotAt > 0 ? process.argv[shotAt + 1] : null;

const PROMPT = '\r\n> ';
const BACK = '\r\n[ back to top level ]\r\n\r\n> ';
const WAIT_MS = 15000;

function chromiumPath() {
  if (process.env.TOLVANE_CHROMIUM) return process.env.TOLVANE_CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim();
}

// Everything the worker writes to the terminal, as text, in
// window.tolvaneSeen, and when the first prompt came.
function recordOutput() {
  const Original = window.Worker;
  const decoder = new TextDecoder();
  window.tolvaneSeen = '';
  window.Worker = class extends Original {
    constructor(...args) {
      super(...args);
      // While window.tolvaneHoldStores names a file, the worker's requests
      // to store a file under that name by a rename never reach the page;
      // their numbers are kept in window.tolvaneHeld.
      window.tolvaneHeld = [];
      this.addEventListener('message', (event) => {
        const m = event.data;
        if (m.type === 'store' && m.op === 'move' && m.to !== null && m.to === window.tolvaneHoldStores) {
          window.tolvaneHeld.push(m.number);
          event.stopImmediatePropagation();
        }
      });
      this.addEventListener('message', (event) => {
        if (event.data.type !== 'output') return;
        window.tolvaneSeen += decoder.decode(event.data.bytes, {stream: true});
        if (window.tolvaneFirstPromptMs === undefined && window.tolvaneSeen.includes('> ')) {
          window.tolvaneFirstPromptMs = performance.now();
        }
      });
    }
    postMessage(message, ...rest) {
      if (message && message.channel) window.tolvaneChannel = message.channel;
      return super.postMessage(message, ...rest);
    }
  };
}

let server, url, browser;

test.before(async () => {
  server = spawn(process.execPath, [path.join(folder, 'serve.js'), '0'], {stdio: ['ignore', 'pipe', 'inherit']});
  url = await new Promise((resolve, reject) => {
    server.stdout.once('data', (data) => resolve(String(data).trim()));
    server.once('exit', () => reject(new Error('the test server ended')));
  });
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});

test.after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
});

async function seen(page) {
  return page.evaluate(() => window.tolvaneSeen);
}

// Waits until the output after `from` holds `text`; that output.
async function waitFor(page, text, from = 0) {
  await page.waitForFunction(([t, f]) => window.tolvaneSeen.indexOf(t, f) >= 0, [text, from],
                             {timeout: WAIT_MS, polling: 10});
  return (await seen(page)).slice(from);
}

// The first prompt has come; keys go to the terminal.
async function ready(page) {
  await waitFor(page, '> ');
  await page.locator('.xterm-helper-textarea').focus();
}

async function reload(page) {
  await page.reload();
  await ready(page);
}

async function openPage(context) {
  const page = await context.newPage();
  await page.addInitScript(recordOutput);
  await page.goto(url);
  await ready(page);
  return page;
}

async function newPage() {
  const context = await browser.newContext({viewport: {width: 900, height: 600}});
  return {context, page: await openPage(context)};
}

// Keys as a person presses them: text typed, with named keys in braces
// ("{Enter}", "{Control+C}", "{ArrowUp}").
async function press(page, keys) {
  for (const part of keys.split(/(\{[^}]+\})/)) {
    if (part === '') continue;
    if (part.startsWith('{')) await page.keyboard.press(part.slice(1, -1));
    else await page.keyboard.type(part);
  }
}

// Presses the keys and waits for `until` after them; what was shown from
// the keys on.
async function answer(page, keys, until = PROMPT) {
  const from = (await seen(page)).length;
  await press(page, keys);
  return waitFor(page, until, from);
}

// Pastes text into the terminal as the browser's paste does.
async function paste(page, text) {
  await page.locator('.xterm-helper-textarea').evaluate((area, t) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    area.dispatchEvent(new ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true}));
  }, text);
}

test('the banner and the prompt come up, and expressions are answered', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(recordOutput);
  await page.goto(url);
  const first = await waitFor(page, '> ');
  // The terminal is told to mark what is pasted into it, then the banner.
  assert.match(first, /^\x1b\[\?2004hTolvane Scheme \d+\.\d+\.\d+\r\n> $/);
  const firstPrompt = await page.evaluate(() => window.tolvaneFirstPromptMs);
  console.log(`# the first prompt came ${firstPrompt.toFixed(0)} ms after the page began to load`);
  await page.locator('.xterm-helper-textarea').focus();
  assert.strictEqual(await answer(page, '(+ 1 2){Enter}'), '(+ 1 2)\r\n3\r\n> ');
  assert.match(await answer(page, '(car 5){Enter}'),
               /^\(car 5\)\r\nError: incorrect type\r\n  5\r\nhappened in: #<Code #[0-9a-f]+>\r\n\r\n> $/);
  await context.close();
});

test('the line editor keys work as at a terminal', async () => {
  const {context, page} = await newPage();
  const erased = (n) => '\b \b'.repeat(n);
  const table = [
    // [what the line is read by, the keys, what is shown]
    ['(let* ((a (read-char)) (b (read-char)) (c (read-char))) (list a b c))', 'ab{Backspace}c{Enter}',
     'ab' + erased(1) + 'c\r\n(#\\a #\\c #\\Newline)\r\n> '],
    [null, "'{Tab}{Backspace}a{Enter}", "'     " + erased(5) + 'a\r\na\r\n> '],
    ['(eof-object? (read-char))', 'abc{Control+Z}', 'abc\r\n#t\r\n> '],
    ['(eof-object? (read-char))', 'ab{Control+G}', 'ab\r\n#t\r\n> '],
    ['(eof-object? (read-char))', '{Control+P}', '\r\n#t\r\n> '],
    ['(char->integer (read-char))', 'xy{ArrowUp}', 'xy\r\n0\r\n> '],
    ['(char->integer (read-char))', 'ab{Control+B}', 'ab\r\n2\r\n> '],
    [null, '(car{Control+C}', '(car' + BACK],
  ];
  for (const [body, keys, shown] of table) {
    if (body !== null) await answer(page, `(begin (read-char) (display 'go) ${body}){Enter}`, 'GO');
    assert.strictEqual(await answer(page, keys), shown, keys);
    assert.strictEqual(await answer(page, '(+ 1 2){Enter}'), '(+ 1 2)\r\n3\r\n> ');
  }
  // A typed line keeps 199 characters; each of the 13 keys past them rings
  // the bell.
  const start = "(length '(";
  const bells = '\x07'.repeat(13);
  const line = await answer(page, start + 'x '.repeat(100) + '))', bells);
  assert.strictEqual(line, start + 'x '.repeat(94) + 'x' + bells);
  assert.strictEqual(await answer(page, '{Enter})){Enter}'), '\r\n))\r\n95\r\n> ');
  await context.close();
});

test('control-C and control-B stop a running loop and the prompt comes back', async () => {
  const {context, page} = await newPage();
  await answer(page, '(define (loop) (loop)){Enter}');
  for (const key of ['Control+C', 'Control+B']) {
    await answer(page, "(begin (display 'running) (loop)){Enter}", 'RUNNING');
    const shown = await answer(page, `{${key}}`);
    assert.ok(shown.endsWith(BACK), JSON.stringify(shown));
    assert.strictEqual(await answer(page, '(* 6 7){Enter}'), '(* 6 7)\r\n42\r\n> ');
  }
  await context.close();
});

test('output appears as it is written, before the program ends', async () => {
  const {context, page} = await newPage();
  await answer(page, '(define (wait n) (if (> n 0) (wait (- n 1)))){Enter}');
  const from = (await seen(page)).length;
  await press(page, '(begin (display "working") (wait 100000000) (display "done")){Enter}');
  const shown = await waitFor(page, '\r\nworking', from);
  assert.ok(!shown.includes('workingdone'), 'the line was shown only at the end');
  await press(page, '{Control+C}');
  await waitFor(page, BACK, from);
  await context.close();
});

test('six pasted definitions arrive whole, in order', async () => {
  const {context, page} = await newPage();
  const definitions = ['(define (sq x) (* x x))', '(define (cube x) (* x (sq x)))', '(define a 2)',
                       '(define b (cube a))', '(define (sum l) (if (null? l) 0 (+ (car l) (sum (cdr l)))))',
                       '(define c (sum (list a b 10)))'];
  const from = (await seen(page)).length;
  await paste(page, definitions.join('\r') + '\r');
  const shown = await waitFor(page, 'c\r\n> ', from);
  for (const name of ['sq', 'cube', 'a', 'b', 'sum']) assert.ok(shown.includes(`\r\n${name}\r\n> `), shown);
  assert.strictEqual(await answer(page, '(list a b c){Enter}'), '(list a b c)\r\n(2 8 20)\r\n> ');
  await context.close();
});

test('a workspace saved before a reload is restored after it, and tolvane.wks starts the next run', async () => {
  const {context, page} = await newPage();
  await answer(page, '(define kept (list 1 2 3)){Enter}');
  assert.strictEqual(await answer(page, '(save "class.wks"){Enter}'), '(save "class.wks")\r\n#t\r\n> ');
  await reload(page);
  assert.match(await answer(page, 'kept{Enter}'), /Error: unbound variable\r\n  kept/);
  await answer(page, '(restore "class.wks"){Enter}');
  assert.strictEqual(await answer(page, 'kept{Enter}'), 'kept\r\n(1 2 3)\r\n> ');
  await answer(page, '(save "tolvane.wks"){Enter}');
  await reload(page);
  assert.strictEqual(await answer(page, 'kept{Enter}'), 'kept\r\n(1 2 3)\r\n> ');
  await context.close();
});

test('a store that refuses the image makes SAVE answer the empty list, and the old image stays', async () => {
  const {context, page} = await newPage();
  await answer(page, '(define version 1){Enter}');
  assert.ok((await answer(page, '(save "w.wks"){Enter}')).includes('#t'));
  // From now on the browser's storage is full.
  await page.evaluate(() => {
    IDBObjectStore.prototype.put = function () {
      throw new DOMException('the quota is used up', 'QuotaExceededError');
    };
  });
  await answer(page, '(define version 2){Enter}');
  assert.strictEqual(await answer(page, '(save "w.wks"){Enter}'), '(save "w.wks")\r\n()\r\n> ');
  await reload(page);
  await answer(page, '(restore "w.wks"){Enter}');
  assert.strictEqual(await answer(page, 'version{Enter}'), 'version\r\n1\r\n> ');
  await context.close();
});

test('an answer of the store that comes too late is never taken for the answer to a later request', async () => {
  const {context, page} = await newPage();
  await answer(page, '(define version 1){Enter}');
  assert.ok((await answer(page, '(save "w.wks"){Enter}')).includes('#t'));
  await answer(page, '(define version 2){Enter}');
  // The page never answers this SAVE's request to rename its new image
  // into place; an answer "stored" to the request before it arrives while
  // the worker waits.
  await page.evaluate(() => { window.tolvaneHoldStores = 'w.wks'; });
  const from = (await seen(page)).length;
  await press(page, '(save "w.wks"){Enter}');
  await page.waitForFunction(() => window.tolvaneHeld.length > 0, null, {timeout: WAIT_MS});
  await page.evaluate(() => {
    const control = new Int32Array(window.tolvaneChannel.control);
    Atomics.store(control, TolvaneChannel.REPLY, (window.tolvaneHeld[0] - 1) * 4 + TolvaneChannel.REPLY_STORED);
    Atomics.notify(control, TolvaneChannel.REPLY);
    // The requests after it (the SAVE removing what it wrote) are answered.
    window.tolvaneHoldStores = null;
  });
  await page.waitForFunction((f) => window.tolvaneSeen.indexOf('\r\n> ', f) >= 0, from,
                             {timeout: 2 * WAIT_MS, polling: 50});
  assert.strictEqual((await seen(page)).slice(from), '(save "w.wks")\r\n()\r\n> ');
  await reload(page);
  await answer(page, '(restore "w.wks"){Enter}');
  assert.strictEqual(await answer(page, 'version{Enter}'), 'version\r\n1\r\n> ');
  await context.close();
});

test('a file opened into the page is loaded, and tolvane.ini runs at start-up', async () => {
  const {context, page} = await newPage();
  await page.setInputFiles('#open-file', [
    {name: 'lesson.scm', mimeType: 'text/plain', buffer: Buffer.from('(define (double x) (* 2 x))\n')},
    {name: 'tolvane.ini', mimeType: 'text/plain', buffer: Buffer.from('(define greeting "hello")\n')},
  ]);
  await page.waitForFunction(() => document.getElementById('stored-files').options.length === 2);
  await page.locator('.xterm-helper-textarea').focus();
  await answer(page, '(load "lesson.scm"){Enter}');
  assert.strictEqual(await answer(page, '(double 21){Enter}'), '(double 21)\r\n42\r\n> ');
  // A file written by a program is kept too, and can be saved from the page.
  await answer(page, '(call-with-output-file "out.txt" (lambda (p) (display "written" p))){Enter}');
  await page.waitForFunction(() => [...document.getElementById('stored-files').options].some((o) => o.value === 'out.txt'));
  await page.selectOption('#stored-files', 'out.txt');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-file')]);
  assert.strictEqual(fs.readFileSync(await download.path(), 'utf8'), 'written');
  await reload(page);
  assert.strictEqual(await answer(page, 'greeting{Enter}'), 'greeting\r\n"hello"\r\n> ');
  await context.close();
});

test('the transcript is a file of the page, which can be saved from it', async () => {
  const {context, page} = await newPage();
  await answer(page, '(transcript-on "lesson.txt"){Enter}');
  await answer(page, '(+ 1 2){Enter}');
  await answer(page, '(transcript-off){Enter}');
  await page.waitForFunction(() => [...document.getElementById('stored-files').options].some((o) => o.value === 'lesson.txt'));
  await page.selectOption('#stored-files', 'lesson.txt');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-file')]);
  assert.strictEqual(fs.readFileSync(await download.path(), 'utf8'), '#t\n> (+ 1 2)\n3\n> (transcript-off)\n');
  await context.close();
});

test('a browser that gives the page no storage: the page says so, and SAVE answers the empty list', async () => {
  const context = await browser.newContext();
  await context.addInitScript(() => {
    IDBFactory.prototype.open = function () {
      throw new DOMException('no storage for this page', 'SecurityError');
    };
  });
  const page = await openPage(context);
  assert.match(await page.textContent('#notice'), /no storage/);
  assert.strictEqual(await answer(page, '(save "w.wks"){Enter}'), '(save "w.wks")\r\n()\r\n> ');
  assert.strictEqual(await answer(page, '(+ 1 2){Enter}'), '(+ 1 2)\r\n3\r\n> ');
  await context.close();
});

test('GET-KEY reads the terminal keys, INT86 the browser clock, SYSTEM finds no command interpreter', async () => {
  const {context, page} = await newPage();
  await answer(page, "(begin (display 'go) (let* ((a (get-key)) (b (get-key)) (c (get-key))) (list a b c))){Enter}",
               'GO');
  assert.strictEqual(await answer(page, 'a{ArrowUp}'), '(97 0 72)\r\n> ');
  const year = new Date().getFullYear();
  await answer(page, '(define out (make-vector 9 0)){Enter}');
  await answer(page, '(int86 #x21 (vector #x2a00 0 0 0 0 0 0 0 0) out){Enter}');
  const date = await answer(page, '(vector-ref out 2){Enter}');
  assert.ok(date.includes(`\r\n${year}\r\n`) || date.includes(`\r\n${year + 1}\r\n`), date);
  assert.strictEqual(await answer(page, '(system "ls"){Enter}'), '(system "ls")\r\n2\r\n> ');
  await context.close();
});

test('EXIT ends the interpreter and the page says so', async () => {
  const {context, page} = await newPage();
  await press(page, '(exit 3){Enter}');
  await page.waitForFunction(() => document.querySelector('.xterm-rows').textContent
    .includes('[Tolvane has ended with status 3; reload the page to start it again]'), null, {timeout: WAIT_MS});
  // An ordinary end, not a fault of the worker.
  await page.waitForTimeout(200);
  assert.ok(!(await page.textContent('.xterm-rows')).includes('has stopped'));
  await context.close();
});

test('a page showing a few expressions evaluated', {skip: screenshot === null}, async () => {
  const {context, page} = await newPage();
  for (const line of ['(define (fact n) (if (= n 0) 1 (* n (fact (- n 1)))))', '(fact 12)',
                      "(map (lambda (x) (* x x)) '(1 2 3 4 5))", '(string-append "Tolvane" " in a page")',
                      "(vector 'a \"b\" #\\c 4.5)"]) {
    await answer(page, line + '{Enter}');
  }
  await page.waitForTimeout(200);
  await page.screenshot({path: screenshot});
  await context.close();
});
