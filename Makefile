# Thin wrapper around CMake and CTest; see README.md.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
CMAKE_FLAGS ?=

.PHONY: all deps build run check check-fast clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DREELKEEP_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR)

run: build
	./$(BUILD_DIR)/reelkeep $(ARGS)

check: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j2
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DREELKEEP_WERROR=ON -DREELKEEP_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_DIR)
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j2

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
