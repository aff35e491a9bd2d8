#!/usr/bin/env node
// Serves Tolvane's web page from this folder with the two headers it needs
// (the page shares memory with its worker, which browsers allow only to a
// cross-origin isolated page):
//   Cross-Origin-Opener-Policy: same-origin
//   Cross-Origin-Embedder-Policy: require-corp
// Usage: node serve.js [PORT] (default 8080; 0 picks a free one).  Prints
// the address it serves on.  Only for trying the page on this computer: any
// static web server that sends those headers will do.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.css': 'text/css', '.wasm': 'application/wasm', '.json': 'application/json',
};
const root = __dirname;
const port = process.argv[2] === undefined ? 8080 : Number(process.argv[2]);

const server = http.createServer((req, res) => {
  const wanted = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = path.join(root, wanted === '/' ? 'index.html' : wanted);
  if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    res.writeHead(404);
    res.end('not found');
    return;
  }
  res.writeHead(200, {
    'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
    'Cache-Control': 'no-cache',
  });
  fs.createReadStream(file).pipe(res);
});
server.listen(port, '127.0.0.1', () => {
  console.log('http://127.0.0.1:' + server.address().port + '/');
});
