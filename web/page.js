// Tolvane's web page: a terminal (xterm.js), the worker that runs the
// interpreter (worker.js), and the browser's storage (IndexedDB) holding the
// files of the interpreter's folder, workspace images among them, so that
// they are there again after a reload.
import {Terminal} from './xterm.mjs';

const C = TolvaneChannel;
const DATABASE = 'tolvane';
const FILES = 'files';

const notice = (text) => { document.getElementById('notice').textContent = text; };

// --- the browser's storage: one record a file, its name the key ---

function request(r) {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

async function openStorage() {
  try {
    const opening = indexedDB.open(DATABASE, 1);
    opening.onupgradeneeded = () => opening.result.createObjectStore(FILES);
    return await request(opening);
  } catch (e) {
    return null;
  }
}

async function storedFiles(db) {
  if (db === null) return [];
  try {
    const store = db.transaction(FILES).objectStore(FILES);
    const [names, contents] = await Promise.all([request(store.getAllKeys()), request(store.getAll())]);
    return names.map((name, i) => ({name: name, bytes: new Uint8Array(contents[i])}));
  } catch (e) {
    return [];
  }
}

// Puts a file, or moves one (to null: removes it), in one transaction;
// true once the browser has it all.
function change(db, from, to, bytes) {
  if (db === null) return Promise.resolve(false);
  return new Promise((resolve) => {
    try {
      const transaction = db.transaction(FILES, 'readwrite');
      const store = transaction.objectStore(FILES);
      if (to !== null) store.put(bytes, to);
      if (from !== null && from !== to) store.delete(from);
      transaction.oncomplete = () => resolve(true);
      transaction.onerror = transaction.onabort = () => resolve(false);
    } catch (e) {
      resolve(false);
    }
  });
}

// --- the page ---

const terminal = new Terminal({cols: 80, rows: 25, cursorBlink: true, scrollback: 2000,
                               fontFamily: 'DejaVu Sans Mono, Menlo, Consolas, monospace'});
terminal.open(document.getElementById('terminal'));
terminal.focus();

const channel = C.create();
const control = new Int32Array(channel.control);
const ring = new Uint8Array(channel.ring);
const mailbox = new Uint8Array(channel.mailbox);
// What the page holds of the interpreter's folder (what it was told of),
// whether the browser's storage took it or not: files can be saved from here.
const files = new Map();
const encoder = new TextEncoder();

// Keys go into the ring as far as it has room; the rest a moment later.
let keysWritten = 0;
let keysWaiting = [];
function sendKeys(bytes) {
  if (bytes !== null) keysWaiting.push(bytes);
  while (keysWaiting.length > 0) {
    const room = C.RING_BYTES - ((keysWritten - Atomics.load(control, C.KEYS_READ)) | 0);
    const next = keysWaiting[0];
    const n = Math.min(room, next.length);
    if (n === 0) break;
    for (let i = 0; i < n; ++i) ring[(keysWritten + i) & (C.RING_BYTES - 1)] = next[i];
    keysWritten = (keysWritten + n) | 0;
    Atomics.store(control, C.KEYS_WRITTEN, keysWritten);
    Atomics.notify(control, C.KEYS_WRITTEN);
    if (n === next.length) keysWaiting.shift();
    else keysWaiting[0] = next.subarray(n);
  }
  if (keysWaiting.length > 0) setTimeout(() => sendKeys(null), 10);
}
terminal.onData((text) => sendKeys(encoder.encode(text)));

function listFiles() {
  const select = document.getElementById('stored-files');
  const chosen = select.value;
  select.replaceChildren(...[...files.keys()].sort().map((name) => new Option(name, name)));
  if (files.has(chosen)) select.value = chosen;
}

// Files opened into the page: stored, then handed to the worker one at a
// time through the mailbox.
const mail = [];
function sendMail() {
  if (mail.length === 0) return;
  if (Atomics.load(control, C.MAIL) !== 0) {
    setTimeout(sendMail, 20);
    return;
  }
  const {name, bytes} = mail.shift();
  const nameBytes = encoder.encode(name);
  mailbox.set(nameBytes, 0);
  mailbox.set(bytes, nameBytes.length);
  Atomics.store(control, C.MAIL_NAME_BYTES, nameBytes.length);
  Atomics.store(control, C.MAIL_DATA_BYTES, bytes.length);
  Atomics.store(control, C.MAIL, 1);
  Atomics.notify(control, C.KEYS_WRITTEN);
  setTimeout(sendMail, 20);
}

async function openFiles(db, chosen) {
  for (const file of chosen) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const name = file.name.replace(/[\/\\]/g, '_');
    if (encoder.encode(name).length + bytes.length > C.MAILBOX_BYTES) {
      notice(name + ' is too large to open in the page');
      continue;
    }
    files.set(name, bytes);
    const kept = await change(db, null, name, bytes);
    notice(kept ? 'opened ' + name : 'opened ' + name + ', but the browser would not store it');
    mail.push({name: name, bytes: bytes});
  }
  listFiles();
  sendMail();
  terminal.focus();
}

function saveFile() {
  const name = document.getElementById('stored-files').value;
  if (!files.has(name)) return;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([files.get(name)]));
  link.download = name.split('/').pop();
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  terminal.focus();
}

// The worker's requests to store, move or remove a file; the answer goes
// into the shared word it waits on.
async function storeForWorker(db, r) {
  if (r.op === 'put') {
    files.set(r.name, r.bytes);
  } else {
    if (r.from !== null) files.delete(r.from);
    if (r.to !== null) files.set(r.to, r.bytes);
  }
  const kept = r.op === 'put' ? await change(db, null, r.name, r.bytes) : await change(db, r.from, r.to, r.bytes);
  Atomics.store(control, C.REPLY, r.number * 4 + (kept ? C.REPLY_STORED : C.REPLY_REFUSED));
  Atomics.notify(control, C.REPLY);
  listFiles();
}

async function start() {
  if (typeof SharedArrayBuffer === 'undefined' || !crossOriginIsolated) {
    terminal.write('This page needs to be served with the headers\r\n' +
                   '  Cross-Origin-Opener-Policy: same-origin\r\n' +
                   '  Cross-Origin-Embedder-Policy: require-corp\r\n');
    return;
  }
  const db = await openStorage();
  if (db === null) notice('The browser gives this page no storage: files and workspaces last until it is closed.');
  const stored = await storedFiles(db);
  for (const file of stored) files.set(file.name, file.bytes);
  listFiles();
  const worker = new Worker('worker.js');
  worker.onmessage = (event) => {
    const m = event.data;
    if (m.type === 'output') {
      terminal.write(m.bytes);
    } else if (m.type === 'store') {
      storeForWorker(db, m);
    } else if (m.type === 'notice') {
      notice(m.text);
    } else if (m.type === 'exit') {
      terminal.write('\r\n[Tolvane has ended with status ' + m.status + '; reload the page to start it again]\r\n');
    }
  };
  // A fault of the module (its memory exhausted, a bad instruction) ends
  // the worker; the terminal says so rather than wait for ever.
  worker.onerror = (event) => {
    terminal.write('\r\n[Tolvane has stopped: ' + event.message + '; reload the page to start it again]\r\n');
  };
  worker.postMessage({channel: channel, files: stored});
  document.getElementById('open-file').addEventListener('change', (event) => {
    openFiles(db, [...event.target.files]);
    event.target.value = '';
  });
  document.getElementById('save-file').addEventListener('click', saveFile);
}

start();
