# Thin entry points; CMakePresets.json holds the build settings.
.PHONY: all deps test test-portable demo bench package fuzz clean

# How long `make fuzz` runs each harness, in seconds.
SECONDS ?= 60

all: deps
	cmake --preset dev
	cmake --build --preset dev

deps:
	@scripts/install-deps

# Everything, warnings as errors; then the portable platform backend (see test-portable); then
# again under AddressSanitizer and UBSan; then each fuzz harness for a few seconds from its seeds.
test: deps
	cmake --workflow --preset ci
	cmake --workflow --preset portable
	cmake --workflow --preset asan
	cmake --workflow --preset fuzz

# The library, the application layer, vesk-menu, vesk-listen and the stand-in built with the
# portable platform backend (what a macOS build uses) and tested; its objects are checked for
# Linux-only calls, and compiled again for Apple silicon macOS with Zig's cross compiler
# (scripts/compile-for-macos). vesk-tray, the benchmarks and the fuzzers are left out.
test-portable: deps
	cmake --workflow --preset portable

# The system live: the launcher, the stand-in control tool, vesk-menu, and vesk-tray on a
# desktop (see scripts/demo).
demo: deps
	cmake --preset ci >/dev/null
	cmake --build --preset ci --target vesk-menu vesk-listen veskctl vesk-tray
	scripts/demo build/ci

bench: deps
	cmake --preset ci >/dev/null
	cmake --build --preset ci --target benchmarks
	bench/run build/ci

# The Debian package of the programs: build/ci/veskkit_<version>_<arch>.deb.
package: deps
	cmake --preset ci >/dev/null
	cmake --build --preset ci
	cd build/ci && cpack -G DEB

# Each fuzz harness for SECONDS seconds (make fuzz SECONDS=600), going on from the last run.
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	fuzz/run build/fuzz $(SECONDS)

clean:
	rm -rf build
