# The two commands of the README: `make run` and `make test`. Both install what is missing,
# configure and build first. `make test SANITIZE=1` builds with AddressSanitizer and UBSan.
SANITIZE ?= 0
JOBS ?= $(shell nproc)

ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-sanitize
CMAKE_FLAGS += -DQUENLA_SANITIZE=ON
else
BUILD_DIR ?= build
endif
BUILD_TYPE ?= RelWithDebInfo

# `make fuzz SECONDS=N` builds the libFuzzer harnesses of tests/fuzz with clang in build-fuzz/
# and runs each for N seconds; it fails when one of them finds a crash, a leak or a hang.
SECONDS ?= 60

.PHONY: all deps configure build run test bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) > $(BUILD_DIR).configure.log 2>&1 \
		|| { cat $(BUILD_DIR).configure.log; exit 1; }

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the program and what it needs; `make build` and `make test` build the tests and benchmarks.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target quenla_program
	$(BUILD_DIR)/bin/quenla

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 600

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@bash bench/run.sh $(BUILD_DIR)

fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUENLA_FUZZ=ON \
		-DQUENLA_BUILD_TESTS=OFF -DQUENLA_BUILD_BENCH=OFF > build-fuzz.configure.log 2>&1 \
		|| { cat build-fuzz.configure.log; exit 1; }
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@bash tests/fuzz/run.sh build-fuzz $(SECONDS)

clean:
	rm -rf build build-sanitize build-fuzz build.configure.log build-sanitize.configure.log build-fuzz.configure.log
