# make run [ARGS=-c]   build and run the program on $DISPLAY; with no display, record it playing
#                      on a private X server into build/pocklewit.gif
# make test            build everything and run the whole suite (starts its own X servers)
# make bench           measure start-up, CPU, wakeups, memory and timing on Xvfb
# make windows         cross-build build-windows/Pocklewit.exe (32-bit, static run-time)
# make deb             build build-deb/pocklewit_<version>_<arch>.deb, hardened as Debian builds
# make install         install into $(DESTDIR)$(PREFIX) (PREFIX=/usr: the program in games/)
# make fuzz            run each fuzzer, 64 and 32 bits, for FUZZ_SECONDS (60) on its seeds

BUILD ?= build
ARGS ?=
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=
NEED = cmake/need-packages.sh
# What building the program needs; each list below adds to the one it names.
# xcb's libraries are linked in; libX11's headers serve the message box, which loads it.
BUILD_PACKAGES = g++ cmake make libxcb1-dev libxau-dev libxdmcp-dev libxcb-randr0-dev \
  libxcb-shape0-dev libxcb-xinerama0-dev libx11-dev
# The recording of make run without a display.
RECORD_PACKAGES = $(BUILD_PACKAGES) xvfb libxtst-dev libgif-dev
# Building the tests, and then running them.
TEST_BUILD_PACKAGES = $(BUILD_PACKAGES) libgtest-dev libxtst-dev libgif-dev
TEST_PACKAGES = $(TEST_BUILD_PACKAGES) $(DEB_PACKAGES) libx11-6 libxft2 xvfb xserver-xephyr x11-xserver-utils \
  openbox wine wine32:i386 \
  lintian desktop-file-utils appstream mandoc man-db $(DESKTOP_PACKAGES)
# The real desktops the suite starts headless (tests/desktops), and what it reads them with.
DESKTOP_PACKAGES = mutter kwin-wayland kwin-x11 sway weston xwayland icewm tint2 grim dbus
DEB_PACKAGES = $(BUILD_PACKAGES) dpkg-dev
WINDOWS_PACKAGES = cmake make g++-mingw-w64-i686
# The fuzzers (configured with the tests): clang with its run-time, and the 32-bit C++ library
# for their -m32 build.
TEST_BUILD_PACKAGES += clang libclang-rt-14-dev g++-multilib
FUZZ_SECONDS ?= 60
# The project's own builds treat warnings as errors.
TEST_CONFIG = -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DPOCKLEWIT_WERROR=ON

.PHONY: run test bench build build-asan windows deb install fuzz

run:
	@if [ -n "$$DISPLAY" ]; then \
	  $(NEED) $(BUILD_PACKAGES); else $(NEED) $(RECORD_PACKAGES); fi
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target pocklewit
	@if [ -n "$$DISPLAY" ]; then exec $(abspath $(BUILD))/pocklewit $(ARGS); fi; \
	  cmake -S tools -B $(BUILD)/tools -DCMAKE_BUILD_TYPE=Release >/dev/null && \
	  cmake --build $(BUILD)/tools -j $(JOBS) >/dev/null && \
	  echo "No X display (DISPLAY is not set): recording a game on a private X server instead." && \
	  $(BUILD)/tools/pocklewit-record $(BUILD)/pocklewit $(abspath $(BUILD))/pocklewit.gif && \
	  echo "Open it in a web browser or an image viewer: xdg-open $(abspath $(BUILD))/pocklewit.gif"

build:
	@$(NEED) $(TEST_BUILD_PACKAGES)
	@cmake -S . -B $(BUILD) $(TEST_CONFIG) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan:
	@$(NEED) $(TEST_BUILD_PACKAGES)
	@cmake -S . -B $(BUILD)-asan $(TEST_CONFIG) -DCMAKE_BUILD_TYPE=Debug -DPOCKLEWIT_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)

# The suite as shipped, the Windows build under Wine and the Debian package included; then the
# Linux side again with the address and undefined-behaviour sanitizers.
test: build build-asan
	@$(NEED) $(TEST_PACKAGES)
	@$(MAKE) --no-print-directory windows
	cd $(BUILD) && env -u DISPLAY ctest --output-on-failure -j $(JOBS)
	cd $(BUILD)-asan && env -u DISPLAY ctest --output-on-failure -j $(JOBS) -E 'wine|package|recording'

# The program in Release, the Windows build, and the benchmark's own tools; then the table, with
# the Windows build under Wine as a column of its own where Wine is installed. RUNS=5 by default.
bench: windows
	@$(NEED) $(TEST_PACKAGES)
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target pocklewit
	@cmake -S bench -B $(BUILD)-bench/tools -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD)-bench/tools -j $(JOBS)
	@set -- pocklewit=$(BUILD)/pocklewit; \
	  if command -v wine >/dev/null; then \
	    set -- "$$@" "exe-under-wine=wine $(CURDIR)/build-windows/Pocklewit.exe" \
	      "win32-mover=wine $(CURDIR)/build-windows/bench-mover.exe"; fi; \
	  bench/run.sh $(BUILD)-bench/tools "$$@"

fuzz: build
	@for f in $(BUILD)/tests/fuzz/*/fuzz_*; do t=$${f##*/fuzz_}; \
	  tests/fuzz/run.sh $$f $(FUZZ_SECONDS) tests/fuzz/corpus/$$t $${f%/*}/work/$$t || exit 1; done

windows:
	@$(NEED) $(WINDOWS_PACKAGES)
	@cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release -DPOCKLEWIT_WERROR=ON >/dev/null
	@cmake --build build-windows -j $(JOBS)

deb:
	@$(NEED) $(DEB_PACKAGES)
	@deb=$$(cmake/build-deb.sh $(abspath $(BUILD))-deb) && echo "Built $$deb" && \
	  echo "Install it with: sudo apt install $$deb"

install:
	@$(NEED) $(BUILD_PACKAGES)
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target pocklewit compressed
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)
