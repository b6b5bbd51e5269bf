# make run    build and start the game under Wine (ARGS="-360" passes switches)
# make test   build and run every test (unit tests natively and under Wine, fuzzers, end-to-end)
# make build  build only
B      := $(CURDIR)/build
JOBS   ?= $(shell nproc)
ARGS   ?=

.PHONY: all deps build run test bench clean
all: build

deps:
	@scripts/install-deps.sh

$(B)/native/CMakeCache.txt:
	cmake -S . -B $(B)/native -DCMAKE_BUILD_TYPE=RelWithDebInfo
$(B)/fuzz/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(B)/fuzz -DVOXRISE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
$(B)/win32/CMakeCache.txt:
	cmake -S . -B $(B)/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXRISE_BIN=$(B)/bin -DVOXRISE_TOOLS=$(B)/native/toolbin

build: deps $(B)/native/CMakeCache.txt $(B)/win32/CMakeCache.txt $(B)/fuzz/CMakeCache.txt
	cmake --build $(B)/native -j $(JOBS)
	cmake --build $(B)/win32 -j $(JOBS)
	cmake --build $(B)/fuzz -j $(JOBS)

run: build
	scripts/run-game.sh $(ARGS)

test: build
	scripts/run-tests.sh

bench: build
	scripts/with-display.sh cmake/wine-run.sh $(B)/bin/bench.exe $(WHAT)

clean:
	rm -rf $(B)
