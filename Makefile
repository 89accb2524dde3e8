# Thin wrapper around CMake and CTest; see README.md.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=

.PHONY: all deps build run check check-fast fuzz fuzz-build clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DREELKEEP_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR)

# With a desktop session, runs the tool. Without one (no WAYLAND_DISPLAY), brings up
# the end-to-end tests' headless desktop and makes a real toggle pair in it.
run: build
	@if [ -n "$${WAYLAND_DISPLAY:-}" ]; then \
	  ./$(BUILD_DIR)/reelkeep $(ARGS); \
	else \
	  tests/desktop/e2e/in-session $(BUILD_DIR)/tests/desktop/e2e/reelkeep_desktop_run $(BUILD_DIR)/run; \
	fi

# The end-to-end scenarios on a real headless desktop (label "desktop") come last,
# once the fast tests have passed in both builds.
check: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j2 -LE desktop
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DREELKEEP_WERROR=ON -DREELKEEP_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_DIR)
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j2 -LE desktop
	@$(MAKE) --no-print-directory fuzz-build
	ctest --test-dir $(FUZZ_DIR) --output-on-failure -j2 -L fuzz
	ctest --test-dir $(BUILD_DIR) --output-on-failure -L desktop

# The fuzz targets (clang, libFuzzer, ASan and UBSan); `make check` replays their corpora.
fuzz-build: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DREELKEEP_FUZZ=ON \
	  -DREELKEEP_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_DIR) --target reelkeep_fuzzers

# Runs each fuzz target for FUZZ_SECONDS (FUZZ_TARGETS: a few of them only).
fuzz: fuzz-build
	@fuzz/run $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
