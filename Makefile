# Entry points: `make run` starts the service, `make test` runs the test suite.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# ccache hits across checkouts in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps build run test test-build bench seed clean format package

deps:
	@bash scripts/install-deps.sh

build/build.ninja:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYRACK_TESTS=OFF

build: deps build/build.ninja
	cmake --build build -j $(JOBS) --target tallyrack seed tallyrack-backup

# Prepares run/ (config and the demo database on first use) and starts the service there.
run: build
	@bash scripts/prepare-run.sh
	cd run && exec ../build/tallyrack

# The Debian package of the release build: build/tallyrack_<version>_<arch>.deb.
package: build
	cd build && cpack -G DEB

build-asan/build.ninja:
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLYRACK_SANITIZE=ON

test-build: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)

test: test-build
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

format:
	find src tests tools bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan
