# make run [ARGS=-c]   build and run the program on $DISPLAY
# make test            build everything and run the whole suite (starts its own X servers)
# make bench           measure start-up, CPU, wakeups, memory and timing on Xvfb
# make windows         cross-build build-windows/Pocklewit.exe (32-bit, static run-time)

BUILD ?= build
ARGS ?=
JOBS ?= $(shell nproc)
NEED = cmake/need-packages.sh
# The build configures the tests too, so it needs their libraries.
BUILD_PACKAGES = g++ cmake make libx11-dev libxft-dev libgtest-dev libxtst-dev
# The real desktops the suite starts headless (tests/desktops), and what it reads them with.
DESKTOP_PACKAGES = mutter kwin-wayland kwin-x11 sway weston xwayland icewm tint2 grim dbus x11-xserver-utils
TEST_PACKAGES = $(BUILD_PACKAGES) xvfb openbox wine wine32:i386 $(DESKTOP_PACKAGES)
WINDOWS_PACKAGES = cmake make g++-mingw-w64-i686

.PHONY: run test bench build build-asan windows

run:
	@[ -n "$$DISPLAY" ] || { echo "pocklewit: no X display (DISPLAY is not set); run it on a desktop"; exit 1; }
	@$(NEED) $(BUILD_PACKAGES)
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target pocklewit
	./$(BUILD)/pocklewit $(ARGS)

build:
	@$(NEED) $(TEST_PACKAGES)
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan:
	@$(NEED) $(TEST_PACKAGES)
	@cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DPOCKLEWIT_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)

# The suite as shipped, the Windows build under Wine included; then the Linux side again with
# the address and undefined-behaviour sanitizers.
test: build build-asan windows
	cd $(BUILD) && env -u DISPLAY ctest --output-on-failure -j $(JOBS)
	cd $(BUILD)-asan && env -u DISPLAY ctest --output-on-failure -j $(JOBS) -E 'wine'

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
	    set -- "$$@" "exe-under-wine=wine $(CURDIR)/build-windows/Pocklewit.exe"; fi; \
	  bench/run.sh $(BUILD)-bench/tools "$$@"

windows:
	@$(NEED) $(WINDOWS_PACKAGES)
	@cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-windows -j $(JOBS)
