# SPDX-License-Identifier: GPL-3.0-or-later
# make check  the fast loop: checks the layers, the licence lines and the
#             layout of the C++ lines not yet committed, builds in
#             $(BUILD)-check (with Ninja when it is installed), and runs the
#             suite once; installs nothing
# make test   installs what is missing, builds, and runs every test; then each
#             fuzz target for FUZZ_SMOKE_SECONDS on its seed corpus, and the
#             suite again under AddressSanitizer and UBSan (the Sinclair ROM's
#             sessions left to the plain run). What CI runs
# make deps   installs the Debian packages that are missing; make test and
#             make demo call it, make build and make check never do
# make demo   installs what is missing, builds, and runs a whole session on a virtual cable
# make bench  the benchmarks (ratios measured side by side)
# make fuzz   each fuzz target for FUZZ_SECONDS seconds
# make soak   SOAK_REQUESTS random requests against nibblewire-virtual, checked against a model
# make package  the Debian package, $(BUILD)/nibblewire_VERSION_ARCH.deb (CPack)
BUILD ?= build
WERROR ?= OFF
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ASAN_BUILD ?= $(BUILD)-asan
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5
FUZZ_JOBS ?= $(JOBS)
SOAK_REQUESTS ?= 100000
CHECK_BUILD ?= $(BUILD)-check
# Ninja for the check build when it is there; a folder configured already
# keeps the generator it was made with.
CHECK_GENERATOR := $(if $(wildcard $(CHECK_BUILD)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))

.PHONY: all deps configure build check test test-asan demo bench fuzz fuzz-build fuzz-smoke soak package clean

all: build

deps:
	./scripts/install-deps

configure:
	cmake -S . -B $(BUILD) -DNIBBLEWIRE_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

check:
	cmake -S . -B $(CHECK_BUILD) $(CHECK_GENERATOR) -DNIBBLEWIRE_WERROR=$(WERROR) $(CMAKE_FLAGS)
	./scripts/check-layers
	./scripts/check-licence
	./scripts/check-format
	cmake --build $(CHECK_BUILD) -j $(JOBS)
	ctest --test-dir $(CHECK_BUILD) --output-on-failure -j $(JOBS)

test: deps
	$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory fuzz-smoke
	$(MAKE) --no-print-directory test-asan

# The whole suite once more, every program built with the sanitizers. The
# emulated 48K's sessions on the Sinclair ROM are left to the plain run: the
# same code of ours runs under OpenSE here, and they are the longest tests.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DNIBBLEWIRE_WERROR=$(WERROR) -DNIBBLEWIRE_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --exclude-regex Sinclair

# libFuzzer needs clang (16, Debian's, with its runtime); the targets and the
# library they test carry the sanitizers.
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16 \
	  -DNIBBLEWIRE_FUZZ=ON -DNIBBLEWIRE_SANITIZE=ON -DNIBBLEWIRE_TESTS=OFF -DNIBBLEWIRE_TOOLS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz-smoke: fuzz-build
	./fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS) $(FUZZ_JOBS)

fuzz: fuzz-build
	./fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

soak: build
	$(BUILD)/tests/soak/nibblewire-soak --requests $(SOAK_REQUESTS)

package: build
	cd $(BUILD) && cpack -G DEB

demo: deps
	$(MAKE) --no-print-directory build
	./scripts/demo.sh $(BUILD)

bench: deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DNIBBLEWIRE_BENCH=ON -DNIBBLEWIRE_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	./scripts/bench.sh $(BUILD)-bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(CHECK_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
