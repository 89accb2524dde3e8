# Thin wrapper around CMake and CTest; see README.md.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# Warnings are errors only where we control the compiler: `make check` (and so
# CI) turns this on. Switching it rebuilds everything; `make run WERROR=ON` keeps
# a developer's tree as `make check` left it.
WERROR ?= OFF
# The test tree needs GoogleTest, which only the test and desktop groups install.
TESTS ?= OFF
# The scripts/install-deps groups a target needs.
DEPS_GROUPS ?= build

.PHONY: all deps build run check check-release check-asan-build clean install uninstall deb arch-pkg rpm fuzz fuzz-build

all: build

deps:
	@scripts/install-deps $(DEPS_GROUPS)

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DREELKEEP_WERROR=$(WERROR) -DREELKEEP_TESTS=$(TESTS) \
	  $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR)

# With a desktop session, runs the tool. Without one (no WAYLAND_DISPLAY), brings up
# the end-to-end tests' headless desktop and makes a real toggle pair in it.
ifneq ($(WAYLAND_DISPLAY),)
run: DEPS_GROUPS = build run
run: build
	@./$(BUILD_DIR)/reelkeep $(ARGS)
else
run: DEPS_GROUPS = build run desktop
run: TESTS = ON
run: build
	@tests/desktop/e2e/in-session $(BUILD_DIR)/tests/desktop/e2e/reelkeep_desktop_run $(BUILD_DIR)/run
endif

# Most tests wait on timers and children, not the processor: four at a time.
# The fast tests of the release tree run while the sanitizer tree builds (quietly:
# its output is shown if it fails); then the sanitizer tree's tests, and last the
# end-to-end scenarios on a real headless desktop (label "desktop"), once the fast
# tests, the package check among them, have passed in both builds.
check: DEPS_GROUPS = build run test desktop
check: WERROR = ON
check: TESTS = ON
check: build
	@$(MAKE) --no-print-directory -j2 check-release check-asan-build
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j4 -LE desktop
	ctest --test-dir $(BUILD_DIR) --output-on-failure -L desktop

check-release:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j4 -LE desktop

# Unoptimised: the sanitizers check the same code, and the library compiles in half the time.
check-asan-build:
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DREELKEEP_WERROR=ON -DREELKEEP_TESTS=ON \
	  -DREELKEEP_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS) >/dev/null
	@echo "Building the sanitizer tree in the background ($(ASAN_DIR)/build.log)"
	@nice cmake --build $(ASAN_DIR) >$(ASAN_DIR)/build.log 2>&1 || \
	  { cat $(ASAN_DIR)/build.log; echo "The sanitizer tree failed to build"; exit 1; }

# install and deb configure and build a tree that isn't there, and otherwise
# only bring it up to date as it is configured: `sudo make install` after `make`
# copies files, and after `make check` nothing is rebuilt without -Werror.
built_tree = $(if $(wildcard $(BUILD_DIR)/build.ninja),,build)

# Into $(DESTDIR)$(PREFIX); uninstall removes what install put there, and the
# directories it had to create.
install: $(built_tree)
	@cmake --build $(BUILD_DIR)
	@DESTDIR="$(DESTDIR)" scripts/install-prefix install $(BUILD_DIR) "$(PREFIX)"

uninstall:
	@DESTDIR="$(DESTDIR)" scripts/install-prefix uninstall $(BUILD_DIR) "$(PREFIX)"

# $(BUILD_DIR)/reelkeep_VERSION_ARCH.deb
deb: $(built_tree)
	@cmake --build $(BUILD_DIR)
	@cd $(BUILD_DIR) && cpack -G DEB

# $(BUILD_DIR)/reelkeep-VERSION-1-ARCH.pkg.tar.zst and reelkeep-VERSION-1.ARCH.rpm,
# made with makepkg and rpmbuild (the test group installs them) from the source
# tarball, with the binary this tree has built; the build's log beside them.
arch-pkg: DEPS_GROUPS = build test
arch-pkg: deps $(built_tree)
	@cmake --build $(BUILD_DIR)
	@scripts/build-package arch $(BUILD_DIR) $(BUILD_DIR)

rpm: DEPS_GROUPS = build test
rpm: deps $(built_tree)
	@cmake --build $(BUILD_DIR)
	@scripts/build-package rpm $(BUILD_DIR) $(BUILD_DIR)

# The fuzz targets as fuzzers (clang, libFuzzer, ASan and UBSan); `make check`
# replays their corpora in the sanitizer build.
fuzz-build: DEPS_GROUPS = build test
fuzz-build: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DREELKEEP_FUZZ=ON \
	  -DREELKEEP_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_DIR) --target reelkeep_fuzzers

# Runs each fuzz target for FUZZ_SECONDS (FUZZ_TARGETS: a few of them only).
fuzz: fuzz-build
	@fuzz/run $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
