# The front door: everything a fresh Debian machine needs, from packages to a real launch.
#   make demo   builds both launchers, exact and packaged, and starts the editor through each of them
#   make test   installs what is missing, builds both launchers and runs every test
#   make lint   clang-format (check only), clang-tidy, cppcheck, pyflakes and shellcheck over sources and tests
#   make lint-format   the clang-format check alone
#   make sign   signs both Windows executables into build/signed (tools/sign: DERVO_SIGN_* or SIGN_ARGS)
#   make dist   writes build/dist/dervo-<version>-windows-x64{,-packaged}.zip and build/dist/SHA256SUMS
#   make fuzz   runs every fuzz target for FUZZ_SECONDS (default 180) each, corpora kept in build/fuzz-corpora
#   make fuzz-rate  runs each fuzz target alone for FUZZ_RATE_SECONDS (default 30) on its seeds and prints its
#               inputs a second against its goal
#   make bench  the exact and packaged builds against their floor and each other, natively and under Wine;
#               table and plot in build/bench

.PHONY: all deps build build-posix build-windows build-fuzz test demo lint lint-format fuzz fuzz-rate clean sign dist \
        bench

all: build

deps:
	@tools/install-deps

build: build-posix build-windows

build-posix: deps
	@cmake --preset posix >/dev/null
	@cmake --build --preset posix

build-windows: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows

build-fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz

test: build build-fuzz
	@tools/run-tests

FUZZ_SECONDS ?= 180
fuzz: build-fuzz
	@tests/fuzz/run-campaign build/fuzz/fuzzers tests/fuzz/corpus build/fuzz-corpora $(FUZZ_SECONDS)

FUZZ_RATE_SECONDS ?= 30
fuzz-rate: build-fuzz
	@tests/fuzz/run-rates build/fuzz/fuzzers tests/fuzz/corpus build/fuzz-rates $(FUZZ_RATE_SECONDS)

# Both builds of the two launchers, and the stand-in VM that the demo starts under Wine: the demo needs
# no test suite.
demo: deps
	@cmake --preset posix >/dev/null
	@cmake --build --preset posix --target dervo dervo_packaged
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target dervo dervo_packaged vm_recorder
	@tools/demo

# Signing and the bundle need only the two Windows launchers: the exact build (dervo.exe) and the
# packaged build (packaged/dervo.exe). make dist takes the signed copies that make sign wrote, each if it
# is this build signed.
sign: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target dervo dervo_packaged
	@tools/sign $(SIGN_ARGS)
	@tools/sign $(SIGN_ARGS) --out build/signed/packaged/dervo.exe build/windows/packaged/dervo.exe

dist: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target dervo dervo_packaged
	@tools/dist

# Lint reads the compile databases of the three presets, which configuring them writes: it builds
# nothing. The format check needs no configuration either.
lint: deps
	@cmake --preset posix >/dev/null
	@cmake --preset windows >/dev/null
	@cmake --preset fuzz >/dev/null
	@tools/lint

lint-format: deps
	@tools/lint format

# Not part of test: timings depend on the machine's load, and no test asserts one. bench/run builds the
# launchers and its own programs (the bench_programs target) in the presets.
bench: deps
	@bench/run

clean:
	-@tools/wine-session stop
	rm -rf build
