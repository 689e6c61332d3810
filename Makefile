# make test   installs what is missing, builds, and runs every test
# make demo   installs what is missing, builds, and runs a whole session on a virtual cable
# make bench  the benchmarks (ratios measured side by side)
# make fuzz   each fuzz target for FUZZ_SECONDS seconds
BUILD ?= build
WERROR ?= OFF
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test demo bench fuzz clean

all: build

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DNIBBLEWIRE_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	./scripts/demo.sh $(BUILD)

bench: deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DNIBBLEWIRE_BENCH=ON -DNIBBLEWIRE_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	./scripts/bench.sh $(BUILD)-bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-fuzz
