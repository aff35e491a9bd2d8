# The web build's module (make web): tolvane.js, the loader, and
# tolvane.wasm.  One module serves both entries: the page's worker
# (web/worker.js) and Node (web/tolvane-node), each of which hands it the
# host object that reads the keys and shows the output
# (src/host/web/web_console.cpp).  The worker keeps its files in memory and
# the page stores them; under Node the host's own files are mounted.
target_link_options(tolvane PRIVATE
  -sENVIRONMENT=web,worker,node
  -sMODULARIZE=1 -sEXPORT_NAME=createTolvane
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sTOTAL_STACK=8388608
  -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1
  -sEXPORTED_RUNTIME_METHODS=FS
  -lnodefs.js)
