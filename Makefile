# The front door: everything a fresh Debian machine needs, from packages to a real launch.
#   make demo   builds both launchers and starts the editor's stand-in through each of them
#   make test   installs what is missing, builds both launchers and runs every test
#   make lint   clang-format (check only), clang-tidy, cppcheck, pyflakes and shellcheck over sources and tests
#   make lint-format   the clang-format check alone
#   make sign   signs build/windows/dervo.exe into build/signed (tools/sign: DERVO_SIGN_* or SIGN_ARGS)
#   make dist   writes build/dist/dervo-<version>-windows-x64.zip and build/dist/SHA256SUMS
#   make fuzz   runs every fuzz target for FUZZ_SECONDS (default 180) each, corpora kept in build/fuzz-corpora
#   make bench  the launcher against its floor natively and under Wine; table and plot in build/bench

.PHONY: all deps build build-posix build-windows build-fuzz test demo lint lint-format fuzz clean sign dist bench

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

# Only the two launchers: the demo needs no test suite.
demo: deps
	@cmake --preset posix >/dev/null
	@cmake --build --preset posix --target dervo
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target dervo
	@tools/demo

# Signing and the bundle need only the Windows launcher. make dist takes the signed copy that
# make sign wrote, if it is this build signed.
sign: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target dervo
	@tools/sign $(SIGN_ARGS)

dist: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target dervo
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

# Not part of test: timings depend on the machine's load, and no test asserts one.
bench: deps
	@bench/run

clean:
	-@tools/wine-session stop
	rm -rf build
