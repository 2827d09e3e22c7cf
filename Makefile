# SPDX-License-Identifier: GPL-3.0-or-later
# make run   install what building and running need, build and start Pelmar
# make test  install that and the test stack, build with sanitizers and run every test
# make check-packaging  install the test build into build/staging and check
#            the desktop entry, icon, D-Bus service and AppStream metainfo
# make bench build the release pelmar-bench, run every benchmark script and
#            print one table of figures and goals (bench/goals); an hour or
#            more. make bench-quick: the smaller set .ci/run prints.

JOBS ?= $(shell nproc)
# WERROR=ON makes compiler warnings errors (CI sets it).
WERROR ?= OFF
# Both builds use clang: it compiles this tree about three times faster than
# GCC, which builds it too (make COMPILERS= uses the system's default). A
# build folder configured with another choice is configured afresh.
COMPILERS ?= -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

.PHONY: run test build configure-release build-test dependencies test-dependencies format check-format check-packaging \
	bench bench-quick clean

# Running needs only the program and its helper, not the benchmarks.
run: configure-release
	cmake --build build/release -j $(JOBS) --target PelmarFileManager PLMRemoteMountHelper
	./build/release/bin/PelmarFileManager

test: build-test
	cd build/test && QT_QPA_PLATFORM=offscreen dbus-run-session -- ../../tests/support/with-secret-service ctest --output-on-failure -j $(JOBS)

build: configure-release
	cmake --build build/release -j $(JOBS)

configure-release: dependencies
	./scripts/configure-build build/release "$(COMPILERS)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMAR_DEBUG_LINES_ONLY=ON \
		-DPELMAR_BUILD_TESTS=OFF -DPELMAR_WERROR=$(WERROR)

build-test: test-dependencies
	./scripts/configure-build build/test "$(COMPILERS)" -DCMAKE_BUILD_TYPE=Debug -DPELMAR_SANITIZE=ON -DPELMAR_BUILD_TESTS=ON \
		-DPELMAR_WERROR=$(WERROR)
	cmake --build build/test -j $(JOBS)

# The benchmarks' anchors come with the test stack.
bench: configure-release test-dependencies
	cmake --build build/release -j $(JOBS) --target pelmar-bench
	./bench/table

bench-quick: configure-release test-dependencies
	cmake --build build/release -j $(JOBS) --target pelmar-bench
	./bench/table --quick

# What building and running need; the test stack (servers, fixtures,
# benchmark anchors) only for the tests and the benchmarks.
dependencies:
	./scripts/install-dependencies

test-dependencies:
	./scripts/install-dependencies --tests

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

check-format:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

check-packaging: build-test
	rm -rf build/staging
	DESTDIR=$(CURDIR)/build/staging cmake --install build/test --prefix /usr >/dev/null
	./packaging/check-installed build/staging /usr

clean:
	rm -rf build
