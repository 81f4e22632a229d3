# make run [ARGS=-c]   build and run the program on $DISPLAY; with no display, record it playing
#                      on a private X server into build/pocklewit.gif
# make test            build everything and run the whole suite (starts its own X servers)
# make bench           measure start-up, CPU, wakeups, memory and timing on Xvfb, and what
#                      bouncing costs the X server and the compositor on six desktops
# make windows         cross-build build-windows/Pocklewit.exe (32-bit, static run-time)
# make windows-zip     pack it with its licence and a README: build-windows/Pocklewit-<version>-win32.zip
# make windows-msi     its installer (per-user, Start-menu shortcuts): build-windows/Pocklewit-<version>.msi
# make deb             build the Debian packages in build-deb/ from make dist's tarball (debian/rules)
# make dist            write the release tarball build/pocklewit-<version>.tar.gz (cmake/dist.sh)
# make install         install into $(DESTDIR)$(PREFIX) (PREFIX=/usr: the program in games/)
# make uninstall       remove what make install installed (build/install_manifest.txt lists it)
# make fuzz            run each fuzzer, 64 and 32 bits, for FUZZ_SECONDS (60) on its seeds
#
# Each configuration is a preset of CMakePresets.json (cmake --list-presets); each target first
# installs the Debian packages it needs, from the lists in cmake/packages/ (cmake/need-packages.sh).

ARGS ?=
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=
FUZZ_SECONDS ?= 60
NEED = cmake/need-packages.sh

.PHONY: run test bench build build-asan build-hardened windows windows-zip windows-msi deb dist install uninstall fuzz

run:
	@if [ -n "$$DISPLAY" ]; then \
	  $(NEED) build && cmake --preset release >/dev/null && \
	  cmake --build --preset release -j $(JOBS) && exec build/pocklewit $(ARGS); fi; \
	  $(NEED) build record && cmake --preset record >/dev/null && \
	  cmake --build --preset record -j $(JOBS) && \
	  echo "No X display (DISPLAY is not set): recording a game on a private X server instead." && \
	  build/tools/pocklewit-record build/pocklewit $(CURDIR)/build/pocklewit.gif && \
	  echo "Open it in a web browser or an image viewer: xdg-open $(CURDIR)/build/pocklewit.gif"

build:
	@$(NEED) build test-build
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev -j $(JOBS)

build-asan:
	@$(NEED) build test-build
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)

# The program and the tools as the distribution's flags build them, with warnings as errors.
build-hardened:
	@$(NEED) build record deb test-build
	@export DEB_BUILD_MAINT_OPTIONS=hardening=+all && eval "$$(dpkg-buildflags --export=sh)" && \
	  cmake --preset hardened >/dev/null && cmake --build --preset hardened -j $(JOBS)

# The suite as shipped, the Windows build under Wine and the Debian package included; then the
# Linux side again with the address and undefined-behaviour sanitizers.
test: build build-asan build-hardened
	@$(NEED) build test-build test deb windows desktops
	@$(MAKE) --no-print-directory windows-msi
	env -u DISPLAY ctest --preset dev -j $(JOBS)
	env -u DISPLAY ctest --preset asan -j $(JOBS)

# The program in Release with the benchmark's own tools, and the Windows build; then the table,
# with the Windows build under Wine as a column of its own where Wine is installed, and the
# whole-desktop rows. RUNS=5 by default; DESKTOPS picks the rows (by default those the desktop
# table, tests/harness/DesktopTable.cpp, marks as benched; DESKTOPS= for none), DESKTOP_ROUNDS=10
# their rounds.
bench: windows
	@$(NEED) build record test test-build bench
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS)
	@set -- pocklewit=build-bench/pocklewit pocklewit-shared-xcb=build-bench/pocklewit-shared-xcb; \
	  if command -v wine >/dev/null; then \
	    set -- "$$@" "exe-under-wine=wine $(CURDIR)/build-windows/Pocklewit.exe" \
	      "win32-mover=wine $(CURDIR)/build-windows/bench-mover.exe"; fi; \
	  WINE_KEEPER=$(CURDIR)/build-windows/bench-keeper.exe bench/run.sh build-bench/bench "$$@"

fuzz: build
	@for f in build/tests/fuzz/*/fuzz_*; do t=$${f##*/fuzz_}; \
	  tests/fuzz/run.sh $$f $(FUZZ_SECONDS) tests/fuzz/corpus/$$t $${f%/*}/work/$$t || exit 1; done

windows:
	@$(NEED) windows
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)

windows-zip: windows
	@cmake --build --preset windows --target zip

windows-msi: windows
	@cmake --build --preset windows --target msi

deb:
	@$(NEED) build deb
	@deb=$$(cmake/build-deb.sh $(CURDIR)/build-deb) && echo "Built $$deb" && \
	  echo "Install it with: sudo apt install $$deb"

dist:
	@$(NEED) deb
	@cmake/dist.sh build

install:
	@$(NEED) build
	@cmake --preset release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build --preset release -j $(JOBS) --target pocklewit compressed
	DESTDIR=$(DESTDIR) cmake --install build

uninstall:
	@DESTDIR=$(DESTDIR) cmake/uninstall.sh build/install_manifest.txt
