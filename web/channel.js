// What the page and the worker that runs Tolvane share (a classic script,
// loaded by both).  The worker waits for keys without holding the page: the
// page puts the bytes its terminal sends into a ring of shared memory, and
// the worker waits on the ring's counter with Atomics.wait, or looks at it
// without waiting when the program polls for the break keys.  Files opened
// into the page go to the worker through a mailbox of shared memory; the
// worker's requests to store files go to the page as messages, and the
// page's answer comes back in a shared word that the worker waits on.
'use strict';
var TolvaneChannel = {
  RING_BYTES: 1 << 16,
  MAILBOX_BYTES: 16 << 20,
  // The shared words, by index.
  KEYS_WRITTEN: 0,  // bytes the page has put in the ring, ever (wraps)
  KEYS_READ: 1,     // bytes the worker has taken from it
  REPLY: 2,         // the page's latest answer to a storage request: its number times 4, plus the answer
  MAIL: 3,          // 1 while the mailbox holds a file for the worker
  MAIL_NAME_BYTES: 4,
  MAIL_DATA_BYTES: 5,
  WORDS: 8,
  // Answers in REPLY, after the number of the request they answer (the
  // worker numbers its requests from 1): an answer that comes after the
  // worker has given up waiting for it is never taken for the next one's.
  REPLY_STORED: 1,
  REPLY_REFUSED: 2,
  REQUEST_NUMBERS: 1 << 29,
  // How long the worker waits for the page to store a file.
  STORE_WAIT_MS: 15000,
  // The folder of the worker's file system that the page keeps.
  HOME: '/home/tolvane',

  create: function () {
    return {
      control: new SharedArrayBuffer(4 * TolvaneChannel.WORDS),
      ring: new SharedArrayBuffer(TolvaneChannel.RING_BYTES),
      mailbox: new SharedArrayBuffer(TolvaneChannel.MAILBOX_BYTES),
    };
  },
};
