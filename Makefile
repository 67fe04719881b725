# Quick start: `make run` builds the programs and runs the example decks, `make test` builds and
# runs every test, `make install PREFIX=DIR` puts the programs in DIR/bin and the user guide in
# DIR/share/doc/kestravon (PREFIX defaults to /usr/local; DESTDIR is honoured).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# Installs (as root) or names (otherwise) the Debian packages a fresh machine lacks; SETUP=true
# skips it on a machine whose tools do not come from Debian packages.
SETUP ?= scripts/setup.sh

.PHONY: build programs run test test-sanitize bench format format-check coverage install clean fuzz fuzz-smoke golden

build:
	$(SETUP) run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The programs alone: no GoogleTest needed.
programs:
	$(SETUP) run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target kv_programs

run: programs
	$(MAKE) -C examples run BUILD=$(abspath $(BUILD))

test:
	$(SETUP) test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKV_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: programs
	cmake --install $(BUILD) --prefix $(PREFIX)

test-sanitize:
	$(MAKE) test BUILD=build-sanitize BUILD_TYPE=Debug CMAKE_FLAGS="-DKV_SANITIZE=ON"

# The example study (examples/study): three years x two scenarios through the study workflow,
# results in out/study/ (index.html first). See docs/USER_GUIDE.md, "Studies".
.PHONY: study
study: build
	$(BUILD)/kestravon-study examples/study/study.toml --jobs $(JOBS)

bench:
	@if [ -f bench/Makefile ]; then $(MAKE) -C bench; else echo "no benchmarks yet"; fi

# Fuzzing (clang and libFuzzer): each target runs FUZZ_SECONDS; a finding stops it and fails the
# make, leaving the input that caused it in build-fuzz/artifacts/<target>/. New inputs the
# fuzzer finds collect in build-fuzz/corpus/<target>; the seeds in tests/fuzz/corpus stay as they are.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= layout cards binary run

fuzz:
	cmake -S tests/fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@fail=0; pids=""; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/artifacts/$$t; \
	  UBSAN_OPTIONS=print_stacktrace=1 setsid -w $(FUZZ_BUILD)/fuzz_$$t \
	    -max_total_time=$(FUZZ_SECONDS) -timeout=25 -rss_limit_mb=2048 -max_len=65536 \
	    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$t/ \
	    $(FUZZ_BUILD)/corpus/$$t tests/fuzz/corpus/$$t > $(FUZZ_BUILD)/fuzz-$$t.log 2>&1 & \
	  pids="$$pids $$!:$$t"; \
	done; \
	for p in $$pids; do \
	  if wait $${p%%:*}; then echo "fuzz $${p#*:}: clean ($$(grep -o 'Done [0-9]* runs' $(FUZZ_BUILD)/fuzz-$${p#*:}.log))"; \
	  else echo "fuzz $${p#*:}: FINDING, see $(FUZZ_BUILD)/fuzz-$${p#*:}.log"; tail -40 $(FUZZ_BUILD)/fuzz-$${p#*:}.log; fail=1; fi; \
	done; exit $$fail

fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=20

# Renews the reference outputs of the examples (tests/golden/examples) from the current build:
# only for a change that is meant to alter results, after checking the new lines. The summary
# pages (they carry the date they were made), the PNGs (they depend on the renderer) and the
# GeoPackages (they carry the time they were written) are not references.
golden: build
	rm -rf tests/golden/examples
	$(MAKE) -s -C examples run BUILD=$(abspath $(BUILD)) OUT=$(abspath tests/golden/examples)
	find tests/golden/examples \( -name summary.html -o -name '*.png' -o -name '*.gpkg' \) -delete

FORMAT_FILES = find src tools tests bench \( -name '*.h' -o -name '*.cpp' \) -not -path '*/corpus/*'

format:
	$(FORMAT_FILES) | xargs -r clang-format -i

# Fails, naming the files, when clang-format would change any of them.
format-check:
	@$(FORMAT_FILES) | xargs -r clang-format --dry-run --Werror

# Line coverage of src/ and tools/ by the whole test suite (gcov through lcov): the summary is
# printed, the HTML report lands in build-coverage/html/index.html.
COVERAGE_BUILD ?= build-coverage
coverage:
	$(MAKE) test BUILD=$(COVERAGE_BUILD) BUILD_TYPE=Debug CMAKE_FLAGS="-DKV_COVERAGE=ON"
	lcov --quiet --capture --directory $(COVERAGE_BUILD) --output-file $(COVERAGE_BUILD)/all.info
	lcov --quiet --extract $(COVERAGE_BUILD)/all.info '$(abspath .)/src/*' '$(abspath .)/tools/*' \
	  --output-file $(COVERAGE_BUILD)/coverage.info
	genhtml --quiet $(COVERAGE_BUILD)/coverage.info --output-directory $(COVERAGE_BUILD)/html
	lcov --summary $(COVERAGE_BUILD)/coverage.info

clean:
	rm -rf build build-*
