# Quick start: `make run` builds and runs the example deck, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=

.PHONY: build run test test-sanitize bench format clean

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(MAKE) -C examples run BUILD=$(abspath $(BUILD))

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	$(MAKE) test BUILD=build-sanitize BUILD_TYPE=Debug CMAKE_FLAGS="-DKV_SANITIZE=ON"

bench:
	@if [ -f bench/Makefile ]; then $(MAKE) -C bench; else echo "no benchmarks yet"; fi

format:
	find src tools tests bench -name '*.h' -o -name '*.cpp' | xargs -r clang-format -i

clean:
	rm -rf build build-*
