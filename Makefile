# make run   installs what is missing, builds, and opens the window
# make test  builds and runs every test (also under AddressSanitizer and UBSan, and the threaded
#            ones under ThreadSanitizer)
# make bench builds the benchmarks in a build folder of their own and runs them
# make install   installs into PREFIX (/usr/local; `make install PREFIX=~/.local`), DESTDIR honoured
# make package   makes the Debian package build/quillbrook_VERSION_ARCH.deb
# JOBS (the processors) compiles at once, TEST_JOBS (twice JOBS) tests at once; new build
# folders use Ninja.

BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
BENCH_BUILD ?= build-bench
JOBS ?= $(shell nproc)
# Tests to run at once: more than the processors, as many tests spend their time waiting on
# fsync, on child processes or on the crawler's HTTP requests rather than computing.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
# New build folders use Ninja (ninja-build is in scripts/install-deps.sh): it starts a target's
# compiles before the libraries it links are done. A folder made with another generator keeps it.
generator = $(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja)
GUI ?= ON
PREFIX ?= /usr/local

.PHONY: all deps build run test test-asan test-tsan install package bench fuzz clean format

all: build

deps:
	QUILLBROOK_GUI=$(GUI) bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake $(call generator,$(BUILD)) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUILLBROOK_GUI=$(GUI)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/src/window/quillbrook ]; then $(BUILD)/src/window/quillbrook; \
	else $(BUILD)/src/cli/quillbrook-cli --help; fi

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)
	$(MAKE) test-asan
	$(MAKE) test-tsan

test-asan: deps
	cmake $(call generator,$(ASAN_BUILD)) -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug \
	  -DQUILLBROOK_SANITIZE=ON \
	  -DQUILLBROOK_GUI=$(GUI) -DQUILLBROOK_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(TEST_JOBS)

# The tests labelled "threads" (the --jobs runs and what their threads share) under
# ThreadSanitizer; only their programs are built. ThreadSanitizer of g++ 12 cannot map its
# shadow memory when the kernel randomises addresses with more bits than it expects, so the
# tests run with address randomisation off where setarch can turn it off.
TSAN_TARGETS = cli_tests rewrite_tests platform_tests fault_tests
NO_ASLR := $(shell setarch $$(uname -m) -R true 2>/dev/null && echo setarch $$(uname -m) -R)
test-tsan: deps
	cmake $(call generator,$(TSAN_BUILD)) -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUILLBROOK_TSAN=ON \
	  -DQUILLBROOK_GUI=OFF -DQUILLBROOK_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 $(TSAN_OPTIONS)" \
	  $(NO_ASLR) ctest --test-dir $(TSAN_BUILD) -L threads --output-on-failure -j $(TEST_JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build
	cmake --build $(BUILD) --target package

# The benchmarks are left out of the other builds (QUILLBROOK_BENCH is off by default), and the
# tests out of this one.
bench: deps
	cmake $(call generator,$(BENCH_BUILD)) -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUILLBROOK_GUI=$(GUI) -DQUILLBROOK_BENCH=ON -DBUILD_TESTING=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bash bench/run.sh $(BENCH_BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(BENCH_BUILD)

fuzz:
	bash fuzz/run.sh

# make developer  builds everything, the benchmarks too, with more warnings, each an error
DEV_BUILD ?= build-dev
.PHONY: developer
developer: deps
	cmake -S . -B $(DEV_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLBROOK_GUI=$(GUI) \
	  -DQUILLBROOK_BENCH=ON -DQUILLBROOK_DEVELOPER=ON
	cmake --build $(DEV_BUILD) -j $(JOBS)
