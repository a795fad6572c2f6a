# The front door: everything a fresh Debian machine needs, from packages to a real launch.
#   make demo   builds both launchers, exact and packaged, and starts the editor through each of them, then
#               installs the demonstration installer under Wine and opens a document through its association
#   make test   installs what is missing, builds both launchers and runs every test
#   make lint   clang-format (check only), clang-tidy, cppcheck, pyflakes, mypy and shellcheck over sources and tests
#   make lint-format   the clang-format check alone
#   make installer  writes build/dist/<product>-<version>-windows-x64.msi, the installer of the packaged build
#               (-demonstration before .msi when no editor or runtime is configured), and prints its codes
#   make sign   signs both Windows executables, then the installer made with the signed packaged build, into
#               build/signed (tools/sign: DERVO_SIGN_* or SIGN_ARGS); the demonstration's installer only
#               with DERVO_DEMO_RELEASE=1
#   make dist   writes build/dist/dervo-<version>-windows-x64{,-packaged}.zip, the installer, its winget
#               manifest and build/dist/SHA256SUMS (the demonstration's installer only with
#               DERVO_DEMO_RELEASE=1)
#   make fuzz   runs every fuzz target for FUZZ_SECONDS (default 180) each, corpora kept in build/fuzz-corpora
#   make fuzz-rate  runs each fuzz target alone for FUZZ_RATE_SECONDS (default 30) on its seeds and prints its
#               inputs a second against its goal
#   make bench  the exact and packaged builds against their floor and each other, natively and under Wine,
#               then the Swing editor's first paint with and without class-data sharing; table and plot in
#               build/bench
#   make bench-first-paint  the Swing editor's part alone (DERVO_BENCH_JVM_PAIRS pairs per series)

.PHONY: all deps build build-posix build-windows build-fuzz test demo lint lint-format fuzz fuzz-rate clean sign dist \
        bench bench-first-paint installer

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

# The installer's tests take the build's own MSI too.
test: build build-fuzz
	@cmake --build --preset windows --target dervo_installer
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
	@cmake --build --preset posix --target dervo dervo_packaged dervo_instance_editor
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target dervo dervo_packaged vm_recorder dervo_installer \
		dervo_packaged_running_editor stand_in_editor
	@tools/demo

# The installer: the MSI that the build makes (build/windows/installer), copied into build/dist.
installer: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target dervo_installer
	@/usr/bin/python3 installer/make_installer.py publish build/windows/installer/settings.json build/windows/installer build/dist

# Signing and the bundle need the two Windows launchers, the exact build (dervo.exe) and the packaged
# build (packaged/dervo.exe), and the installer's inputs. tools/sign, given no file, signs the release in
# one run (the password is read once): both executables, then the installer that it makes with the
# signed packaged build. make dist takes the signed copies that make sign wrote, each if it is this build
# signed, and refuses a release that mixes signed and unsigned ones.
# An installer that the release leaves out (the demonstration's, unless DERVO_DEMO_RELEASE=1 asks for
# it; one that the settings cannot make) stops neither: they sign and bundle the rest and say why.
sign: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target dervo dervo_packaged vm_recorder
	@/usr/bin/python3 installer/make_installer.py build-for-release build/windows/installer/settings.json --out-dir build/windows/installer
	@tools/sign $(SIGN_ARGS)

dist: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target dervo dervo_packaged vm_recorder
	@/usr/bin/python3 installer/make_installer.py build-for-release build/windows/installer/settings.json --out-dir build/windows/installer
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
	@/usr/bin/python3 bench/first_paint.py

bench-first-paint: deps
	@cmake --preset posix >/dev/null
	@/usr/bin/python3 bench/first_paint.py

clean:
	-@tools/wine-session stop
	rm -rf build
