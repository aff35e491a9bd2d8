# Tolvane: `make run` builds the optimised interpreter and starts it;
# `make test` builds and runs every test in the plain, stress and sanitizer
# builds, the end-to-end cases on the release build, the unit tests and
# cases on a build without the native tier, and the web build's tests.  `make web` builds the web page into build/web.  Missing Debian
# packages are installed when running as root.

BUILD := build
GENERATOR := -G Ninja
JOBS ?= $(shell nproc)

PACKAGES := cmake g++ ninja-build libgtest-dev clang libclang-rt-14-dev python3 \
  man-db groff-base dpkg-dev file tmux lintian libxbyak-dev

# The web build's: the compiler, the browser its tests drive, and Node with npm.
WEB_PACKAGES := emscripten chromium nodejs

.PHONY: run build test test-plain test-stress test-sanitize test-release test-no-native test-web web fuzz bench \
  bench-memory bench-vm bench-image deps deps-web clean install install-built uninstall deb

run: build
	./$(BUILD)/release/tolvane

# The optimised build follows a profile of the training programs
# (bench/training): an instrumented build runs them first, whenever it has
# changed.  PGO=0 builds without the profile.
PGO ?= 1
PROFILE_DATA := $(abspath $(BUILD))/profile

build: deps
ifeq ($(PGO),0)
	cmake $(GENERATOR) -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DTOLVANE_PROFILE= >/dev/null
else
	cmake $(GENERATOR) -S . -B $(BUILD)/training -DCMAKE_BUILD_TYPE=Release -DTOLVANE_PROFILE=generate \
	  -DTOLVANE_PROFILE_DATA=$(PROFILE_DATA) >/dev/null
	cmake --build $(BUILD)/training -j $(JOBS) --target tolvane
	bench/training/run $(BUILD)/training/tolvane $(PROFILE_DATA)
	cmake $(GENERATOR) -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DTOLVANE_PROFILE=use \
	  -DTOLVANE_PROFILE_DATA=$(PROFILE_DATA) >/dev/null
endif
	cmake --build $(BUILD)/release -j $(JOBS)

test: test-plain test-stress test-sanitize test-release test-no-native test-web

test-plain: deps
	cmake $(GENERATOR) -S . -B $(BUILD)/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TESTING=ON >/dev/null
	cmake --build $(BUILD)/plain -j $(JOBS)
	cd $(BUILD)/plain && ctest --output-on-failure -j $(JOBS)

test-stress: deps
	cmake $(GENERATOR) -S . -B $(BUILD)/stress -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_STRESS=ON >/dev/null
	cmake --build $(BUILD)/stress -j $(JOBS)
	cd $(BUILD)/stress && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	CC=clang CXX=clang++ cmake $(GENERATOR) -S . -B $(BUILD)/sanitize -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_COMPILER=clang++ -DTOLVANE_TESTING=ON -DTOLVANE_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)/sanitize -j $(JOBS)
	cd $(BUILD)/sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# The tree built without the native tier, as on a machine other than
# x86-64: the unit tests and the end-to-end cases on the loop alone.
test-no-native: deps
	cmake $(GENERATOR) -S . -B $(BUILD)/no-native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TESTING=ON \
	  -DTOLVANE_NATIVE=OFF >/dev/null
	cmake --build $(BUILD)/no-native -j $(JOBS)
	cd $(BUILD)/no-native && ctest --output-on-failure -j $(JOBS) -R '^(scheme|[A-Za-z]+Test)\.'

# The end-to-end cases on the shipped program, which the profile of its
# training has laid out differently from the testing builds.
# Then every classic benchmark program once, checked for its result line.
test-release: build
	python3 tests/scheme/run_cases.py --binary $(BUILD)/release/tolvane -j $(JOBS)
	python3 bench/check_programs --binary $(BUILD)/release/tolvane -j $(JOBS)

# The web page (web/, docs/guide.md): the interpreter built by emscripten
# into one module, tolvane.js and tolvane.wasm, which the page's worker runs
# and which tolvane-node runs under Node; the terminal emulator comes from
# the npm packages pinned in web/package-lock.json, installed into
# build/npm, which the browser tests' library comes from too.  Nothing else
# is needed at run time: build/web is the page, to be served as it stands.
WEB := $(BUILD)/web
NPM := $(BUILD)/npm
WEB_FILES := index.html page.js worker.js channel.js serve.js tolvane-node
XTERM := $(NPM)/node_modules/@xterm/xterm

web: deps-web $(NPM)/installed
	emcmake cmake $(GENERATOR) -S . -B $(BUILD)/wasm -DCMAKE_BUILD_TYPE=Release >/dev/null
	NODE_PATH=/usr/share/nodejs cmake --build $(BUILD)/wasm -j $(JOBS) --target tolvane
	mkdir -p $(WEB)
	cp $(BUILD)/wasm/tolvane.js $(BUILD)/wasm/tolvane.wasm $(addprefix web/,$(WEB_FILES)) $(WEB)/
	cp $(XTERM)/lib/xterm.mjs $(XTERM)/css/xterm.css $(WEB)/
	cp $(XTERM)/LICENSE $(WEB)/xterm-LICENSE

$(NPM)/installed: web/package.json web/package-lock.json
	mkdir -p $(NPM)
	cp web/package.json web/package-lock.json $(NPM)/
	cd $(NPM) && npm ci --no-audit --no-fund --loglevel=error
	touch $@

# Every end-to-end case on the web build's Node entry, which differs from the
# Linux program only in the cases tests/web/differences.txt lists; then the
# page itself in headless Chromium (tests/web/browser_test.js), which leaves
# a picture of the page with a few expressions evaluated in
# build/web-screenshot.png.
test-web: web
	python3 tests/scheme/run_cases.py --binary $(WEB)/tolvane-node -j $(JOBS) --differences tests/web/differences.txt
	NODE_PATH=$(abspath $(NPM))/node_modules node tests/web/browser_test.js $(WEB) --screenshot $(BUILD)/web-screenshot.png

# make install [PREFIX=/usr/local] [DESTDIR=staging root]: the optimised
# program, its manual page, the documentation and the examples.  The files
# CMake's install manifest lists are kept, DESTDIR included, in a list of our
# own (the package build rewrites the manifest with the package's paths), and
# make uninstall removes exactly those and the documentation folder.
# install-built installs an existing build, INSTALLED (the tests use it on theirs).
PREFIX ?= /usr/local
INSTALLED ?= $(BUILD)/release
INSTALLED_FILES = $(INSTALLED)/installed_files.txt

install: build install-built

install-built:
	DESTDIR="$(DESTDIR)" cmake --install $(INSTALLED) --prefix "$(PREFIX)"
	awk -v root="$(DESTDIR)" '{ print root $$0 }' $(INSTALLED)/install_manifest.txt > $(INSTALLED_FILES)

uninstall:
	@test -f $(INSTALLED_FILES) || { echo "nothing to uninstall: no $(INSTALLED_FILES)"; exit 1; }
	@while IFS= read -r file; do \
	  if [ -f "$$file" ] || [ -L "$$file" ]; then echo "removing $$file"; rm -f "$$file"; fi; \
	done < $(INSTALLED_FILES)
	@docdir=$$(grep -m1 '/share/doc/tolvane/' $(INSTALLED_FILES) | sed 's|\(/share/doc/tolvane\)/.*|\1|'); \
	if [ -n "$$docdir" ] && [ -d "$$docdir" ]; then find "$$docdir" -depth -type d -empty -delete; fi
	@rm -f $(INSTALLED_FILES)

# The Debian package, tolvane_VERSION_ARCH.deb in the release build folder.
deb: build
	cd $(BUILD)/release && cpack -G DEB

# The libFuzzer fuzzers of tests/fuzz (clang, with the address and
# undefined-behaviour sanitizers), each run for FUZZ_SECONDS, JOBS at a time,
# from its committed corpus; crash inputs land in build/fuzz/fuzz-crashes.
FUZZ_SECONDS ?= 60

fuzz: deps
	CC=clang CXX=clang++ cmake $(GENERATOR) -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DTOLVANE_FUZZ=ON >/dev/null
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzzers
	tests/fuzz/run_fuzzers $(BUILD)/fuzz $(FUZZ_SECONDS) $(JOBS)

# Tolvane against Scheme48, Guile 3 and TinyScheme on the programs of bench/classic, then
# the growth table of list building (bench/README.md);
# options through BENCH_ARGS, e.g. make bench BENCH_ARGS="--runs 3 --only fib,tak".
bench: deps
	bench/run $(BENCH_ARGS)

bench-memory: build
	./$(BUILD)/release/memory_bench

bench-vm: build
	./$(BUILD)/release/interpreter_bench

bench-image: build
	./$(BUILD)/release/image_bench

# Installs what is missing of the packages named when root; otherwise names
# it and stops.
define install-missing
	@missing=""; for p in $(1); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing Debian packages:$$missing (install them with: sudo apt-get install$$missing)"; exit 1; \
	  fi; \
	fi
endef

deps:
	$(call install-missing,$(PACKAGES))

deps-web:
	$(call install-missing,$(WEB_PACKAGES))

clean:
	rm -rf $(BUILD)
