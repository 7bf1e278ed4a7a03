# The two commands: `make run` builds and starts the application, `make test` builds and runs
# the tests. Both install what the build needs first (scripts/bootstrap.sh).
BUILD_DIR ?= build
ASAN_BUILD_DIR ?= build-asan
TSAN_BUILD_DIR ?= build-tsan
JOBS ?= $(shell nproc)

.PHONY: all bootstrap build run test test-asan test-tsan test-tsan-core fuzz clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: bootstrap $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD_DIR)/lumetra

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD_DIR)/build.ninja:
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMETRA_SANITIZE=ON

# The tests under address and undefined-behaviour sanitizers. The runtime's record of dynamic
# TLS blocks (those of the libraries Mesa loads) sometimes holds a corrupt entry by exit, and the
# leak checker then crashes as it scans it ("Tracer caught signal 11"), whatever the test did:
# so dynamic TLS is not tracked (intercept_tls_get_addr=0); leaks are still found everywhere
# else. Only the programs the tests run are built (no benchmarks).
test-asan: bootstrap $(ASAN_BUILD_DIR)/build.ninja
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS) --target lumetra_test_programs
	cd $(ASAN_BUILD_DIR) && ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 ctest --output-on-failure -j $(JOBS)

$(TSAN_BUILD_DIR)/build.ninja:
	cmake -S . -B $(TSAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMETRA_TSAN=ON

# The tests under the thread sanitizer (tests/tsan-suppressions.txt names what it may not see).
test-tsan: bootstrap $(TSAN_BUILD_DIR)/build.ninja
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS)
	cd $(TSAN_BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The core library's tests (label "core") under the thread sanitizer: only their programs are
# built (no widget tests, fuzz replays or benchmarks). CI runs this one.
test-tsan-core: bootstrap $(TSAN_BUILD_DIR)/build.ninja
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target lumetra_tests
	cd $(TSAN_BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L core

# Every fuzz target (tests/fuzz/<name>_fuzz.cpp) under libFuzzer with the address and
# undefined-behaviour sanitizers, FUZZ_SECONDS each (60 unless told; FUZZ_TARGETS to choose).
# Build folder build-fuzz.
fuzz: bootstrap
	@bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(TSAN_BUILD_DIR) build-fuzz
