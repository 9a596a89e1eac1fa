# Thin entry points; CMakePresets.json holds the build settings.
.PHONY: all deps test demo bench package clean

all: deps
	cmake --preset dev
	cmake --build --preset dev

deps:
	@scripts/install-deps

# Everything, warnings as errors, then again under AddressSanitizer and UBSan.
test: deps
	cmake --workflow --preset ci
	cmake --workflow --preset asan

# The system live: the launcher, the stand-in control tool and vesk-menu (see scripts/demo).
demo: deps
	cmake --preset ci >/dev/null
	cmake --build --preset ci --target vesk-menu vesk-listen veskctl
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

clean:
	rm -rf build
