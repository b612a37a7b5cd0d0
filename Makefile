# Wraps CMake. `make run` and `make test` install what is missing first.
BUILD      ?= build/release
ASAN_BUILD ?= build/asan
TSAN_BUILD ?= build/tsan
FUZZ_BUILD ?= build/fuzz
FUZZ_SECONDS ?= 300
LAUNCHES   ?= 100
SOAK_SECONDS ?= 600
SOAK_BUILD   ?= $(BUILD)
SOAK_EXCLUDE ?=
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G "Unix Makefiles"
# The build's progress without make's "Entering/Leaving directory" lines
# (make prints them for every make started under another).
MAKEFLAGS  += --no-print-directory

.PHONY: all deps configure build program run test layers unit-test asan-test tsan-test fuzz-build fuzz-test fuzz soak launches bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# Everything: the program, its data, the tests and the benchmarks.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what `make run` starts: the program and the resource data file.
program: configure
	@cmake --build $(BUILD) -j $(JOBS) --target orvalis qildata

# ARGS go to the program, e.g. `make run ARGS=-nomenu`.
run: program
	@scripts/run-program $(BUILD) $(ARGS)

# No cycle between the libraries, and no header used from one not linked.
layers: deps
	@scripts/check-layers $(BUILD)

unit-test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

asan-test: deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DORVALIS_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300 -LE system

# The unit tests once more under ThreadSanitizer (without the whole-program
# tests, which are slow there).
tsan-test: deps
	@cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALIS_TSAN=ON >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	@cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300 -LE system

# The libFuzzer targets, with clang in a build of their own.
fuzz-build: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DORVALIS_FUZZ=ON -DORVALIS_TESTS=OFF -DORVALIS_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

# A short run of each (a few seconds).
fuzz-test: fuzz-build
	@cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300 -L fuzz

# Each for FUZZ_SECONDS, all at once.
fuzz: fuzz-build
	@cd $(FUZZ_BUILD) && FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --output-on-failure -j $(JOBS) \
		--timeout $$(( $(FUZZ_SECONDS) + 300 )) -L fuzz

# The hostile-host soak: each case for SOAK_SECONDS, all at once, with the
# program of SOAK_BUILD (build it first; e.g. SOAK_BUILD=build/asan).
# SOAK_EXCLUDE leaves traffic classes out (deccolm, ctrlstr, recursion).
soak:
	@test -x $(SOAK_BUILD)/host/orvalis || { echo "no $(SOAK_BUILD)/host/orvalis: build it first"; exit 1; }
	@test -f $(SOAK_BUILD)/data/QilData.bin || { echo "no $(SOAK_BUILD)/data/QilData.bin"; exit 1; }
	@status=0; pids=""; for c in ansi-telnet ansi-direct kova-direct; do \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/system/lsan.supp:print_suppressions=0 \
		timeout $$(( $(SOAK_SECONDS) + 600 )) python3 -B tests/system/soak.py $(SOAK_BUILD)/host/orvalis \
			$(SOAK_BUILD)/data/QilData.bin data/OpenOVMap.txt $$c $(SOAK_SECONDS) $(SOAK_EXCLUDE) \
			> $(SOAK_BUILD)/soak-$$c.log 2>&1 & pids="$$pids $$!"; done; \
	for p in $$pids; do wait $$p || status=1; done; \
	for c in ansi-telnet ansi-direct kova-direct; do cat $(SOAK_BUILD)/soak-$$c.log; done; exit $$status

test: layers unit-test asan-test tsan-test fuzz-test

# The program started LAUNCHES times in a row under its own X server, each
# start once the previous copy has ended: every one must show its window.
launches: program
	@ORVALIS_LAUNCHES=$(LAUNCHES) python3 -B tests/system/system_test.py $(BUILD)/host/orvalis \
		$(BUILD)/data/QilData.bin data/OpenOVMap.txt launches

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build
