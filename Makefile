# The front door: everything a fresh Debian machine needs, from packages to a real launch.
#   make demo   builds both launchers and starts the editor's stand-in through each of them
#   make test   installs what is missing, builds both launchers and runs every test
#   make lint   clang-format (check only), clang-tidy and cppcheck

.PHONY: all deps build build-posix build-windows test demo lint clean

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

test: build
	@tools/run-tests

demo: build
	@tools/demo

lint: build
	@tools/lint

clean:
	-@tools/wine-session stop
	rm -rf build
