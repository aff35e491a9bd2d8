// Runs Tolvane's module for the page (index.html, page.js): keys come
// through the shared ring of channel.js, output goes to the page as
// messages, and every file written in the home folder is stored by the page
// in the browser's storage before the write counts as done.
'use strict';
importScripts('channel.js', 'tolvane.js');

const C = TolvaneChannel;
let control, ring, mailbox;
let keysRead = 0;
// While a file the page already holds is written into the file system,
// it is not sent back to be stored.
let writingStoredFile = false;

// Files opened into the page arrive while the program waits for keys or
// polls for them.
function takeMail(FS) {
  if (Atomics.load(control, C.MAIL) !== 1) return;
  const nameBytes = Atomics.load(control, C.MAIL_NAME_BYTES);
  const dataBytes = Atomics.load(control, C.MAIL_DATA_BYTES);
  const name = new TextDecoder().decode(mailbox.slice(0, nameBytes));
  const data = mailbox.slice(nameBytes, nameBytes + dataBytes);
  try {
    writeHomeFile(FS, name, data);
  } catch (e) {
    postMessage({type: 'notice', text: 'could not open ' + name + ' in the page'});
  }
  Atomics.store(control, C.MAIL, 0);
}

function writeHomeFile(FS, name, data) {
  const path = C.HOME + '/' + name;
  const parts = name.split('/');
  for (let i = 1; i < parts.length; ++i) {
    try {
      FS.mkdir(C.HOME + '/' + parts.slice(0, i).join('/'));
    } catch (e) {
      // there already
    }
  }
  writingStoredFile = true;
  try {
    FS.writeFile(path, data);
  } finally {
    writingStoredFile = false;
  }
}

// Asks the page to store, move or remove a file; true once it has, false
// when it refuses or does not answer in time.  Only the answer to this
// request counts.
let storeRequests = 0;
function store(request) {
  storeRequests = storeRequests % (C.REQUEST_NUMBERS - 1) + 1;
  const number = storeRequests;
  postMessage(Object.assign({type: 'store', number: number}, request));
  const deadline = Date.now() + C.STORE_WAIT_MS;
  for (;;) {
    const reply = Atomics.load(control, C.REPLY);
    if (reply >>> 2 === number) return (reply & 3) === C.REPLY_STORED;
    const left = deadline - Date.now();
    if (left <= 0) return false;
    Atomics.wait(control, C.REPLY, reply, left);
  }
}

function homeName(path) {
  return typeof path === 'string' && path.startsWith(C.HOME + '/') ? path.slice(C.HOME.length + 1) : null;
}

// Every change to the home folder's files reaches the store: a file
// written is stored when it is closed, a rename or removal as it happens.
// A store that is full or refused makes the close or the rename fail, as a
// full disk does, so that SAVE answers the empty list and keeps the old
// image.
function keepHomeStored(FS) {
  const NO_SPACE = 51;  // ENOSPC, as the module numbers it
  const O_ACCMODE = 3;
  const close = FS.close;
  FS.close = function (stream) {
    const path = stream.path;
    const written = (stream.flags & O_ACCMODE) !== 0 && FS.isFile(stream.node.mode);
    close.call(FS, stream);
    const name = written && !writingStoredFile ? homeName(path) : null;
    if (name !== null && !store({op: 'put', name: name, bytes: FS.readFile(path)})) {
      throw new FS.ErrnoError(NO_SPACE);
    }
  };
  const rename = FS.rename;
  FS.rename = function (from, to) {
    const fromName = homeName(FS.lookupPath(from).path);
    const toName = homeName(PATHS.absolute(FS, to));
    if ((fromName !== null || toName !== null) && FS.isFile(FS.stat(from).mode)) {
      const request = {op: 'move', from: fromName, to: toName, bytes: toName !== null ? FS.readFile(from) : null};
      if (!store(request)) throw new FS.ErrnoError(NO_SPACE);
    }
    rename.call(FS, from, to);
  };
  const unlink = FS.unlink;
  FS.unlink = function (path) {
    const name = homeName(PATHS.absolute(FS, path));
    unlink.call(FS, path);
    if (name !== null) store({op: 'move', from: name, to: null, bytes: null});
  };
}

const PATHS = {
  absolute(FS, path) {
    const full = path.startsWith('/') ? path : FS.cwd() + '/' + path;
    const parts = [];
    for (const part of full.split('/')) {
      if (part === '' || part === '.') continue;
      if (part === '..') parts.pop();
      else parts.push(part);
    }
    return '/' + parts.join('/');
  },
};

onmessage = (event) => {
  const start = event.data;
  control = new Int32Array(start.channel.control);
  ring = new Uint8Array(start.channel.ring);
  mailbox = new Uint8Array(start.channel.mailbox);
  let FS = null;
  const host = {
    interactive: true,
    // Up to bytes.length bytes of keys, waiting at most timeoutMs (for ever
    // when negative) for the first; 0 when none came in time.
    read(bytes, timeoutMs) {
      const deadline = timeoutMs < 0 ? Infinity : performance.now() + timeoutMs;
      for (;;) {
        takeMail(FS);
        const written = Atomics.load(control, C.KEYS_WRITTEN);
        const waiting = (written - keysRead) | 0;
        if (waiting > 0) {
          const n = Math.min(waiting, bytes.length);
          for (let i = 0; i < n; ++i) bytes[i] = ring[(keysRead + i) & (C.RING_BYTES - 1)];
          keysRead = (keysRead + n) | 0;
          Atomics.store(control, C.KEYS_READ, keysRead);
          return n;
        }
        const left = deadline - performance.now();
        if (left <= 0) return 0;
        Atomics.wait(control, C.KEYS_WRITTEN, written, left);
      }
    },
    write(fd, bytes) {
      postMessage({type: 'output', fd: fd, bytes: bytes}, [bytes.buffer]);
    },
    isTerminal() {
      return true;
    },
  };
  createTolvane({
    arguments: [],
    tolvaneHost: host,
    preRun: [(Module) => {
      FS = Module.FS;
      FS.mkdirTree(C.HOME);
      for (const file of start.files) writeHomeFile(FS, file.name, file.bytes);
      FS.chdir(C.HOME);
      keepHomeStored(FS);
    }],
    print: (text) => postMessage({type: 'notice', text: text}),
    printErr: (text) => postMessage({type: 'notice', text: text}),
    quit: (status, toThrow) => {
      postMessage({type: 'exit', status: status});
      throw toThrow;
    },
  });
};
