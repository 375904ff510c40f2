# Set-up, build and test in one place. Every target installs what it needs
# from Debian's packages, and only what is missing.

BUILD      ?= build
SUDO       := $(if $(filter 0,$(shell id -u)),,sudo)
BASE_PKGS  := cmake ninja-build g++ libgtest-dev libgmock-dev libxxhash-dev python3
# The browser test of the HTML report loads pages in headless Chromium; the
# shell completions are loaded in each shell.
TEST_PKGS  := chromium bash-completion zsh fish

define install_missing
	@missing=$$(for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing </dev/null; \
	fi
endef

.PHONY: all deps configure build demo check test bench clean

all: build

deps:
	$(call install_missing,$(BASE_PKGS))

# The settings of each build live in CMakePresets.json.
configure: deps
	cmake --preset release -B $(BUILD)

build: configure
	cmake --build $(BUILD)

# The tool alone, not the tests.
demo: configure
	cmake --build $(BUILD) --target csvshare
	$(BUILD)/csvshare -d examples -b examples/baseline.csv -header Path

# The quick loop while editing: unit and end-to-end tests of the release build.
check: build
	cd $(BUILD) && ctest -L 'unit|e2e' -j2 --output-on-failure

test: build duckdb
	$(call install_missing,$(TEST_PKGS))
	cd $(BUILD) && ctest --output-on-failure
	$(MAKE) package-check
	$(MAKE) sanitize
	$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS) FUZZ_SEED=$(FUZZ_SMOKE_SEED)
	$(MAKE) windows-test
	$(MAKE) arm64-test

# DuckDB's Node.js package, for the check that docs/at-scale.md's query gives
# csvshare's report: the versions tests/at_scale/package-lock.json pins, with
# their checksums, installed into the build folder (Node.js and npm are on
# the machine; Debian has no DuckDB).
DUCKDB_DIR := $(BUILD)/duckdb

.PHONY: duckdb
duckdb: $(DUCKDB_DIR)/node_modules/.package-lock.json

$(DUCKDB_DIR)/node_modules/.package-lock.json: tests/at_scale/package.json tests/at_scale/package-lock.json
	mkdir -p $(DUCKDB_DIR)
	cp tests/at_scale/package.json tests/at_scale/package-lock.json $(DUCKDB_DIR)/
	cd $(DUCKDB_DIR) && npm ci --no-audit --no-fund </dev/null

# The whole-run ratios against wc -l (bench/run.sh; corpora are made
# under $$TMPDIR, never in the repository).
BENCH_BUILD ?= build-bench
bench: deps
	$(call install_missing,libbenchmark-dev hyperfine time)
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCSVSHARE_BENCH=ON
	cmake --build $(BENCH_BUILD) --target csvshare reader_bench counting_bench
	for shape in big many quoted fleet small longfield distinct-1m distinct-5m distinct-20m; do \
	  CSVSHARE=$(BENCH_BUILD)/csvshare bench/run.sh $$shape || exit 1; done

# Every build folder the targets below make, too.
clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(ARM64_BUILD) $(MUTATE_BUILD)

# --- Mutation testing: do the tests fail when the code is wrong? Not part of
# make test (minutes per file). make mutate FILES="compare/ranking.cc" [SAMPLE=N SEED=S]
MUTATE_BUILD ?= build-mutate
SAMPLE       ?= 25
SEED         ?= 1

.PHONY: mutate

mutate: deps
	@test -n "$(FILES)" || { echo 'make mutate FILES="compare/ranking.cc ..." [SAMPLE=25 SEED=1]'; exit 2; }
	python3 tests/mutation/mutate.py --build $(MUTATE_BUILD) --sample $(SAMPLE) --seed $(SEED) $(FILES)

# --- Sanitizers and fuzzing.
ASAN_BUILD         ?= build-asan
FUZZ_BUILD         ?= build-fuzz
FUZZ_SECONDS       ?= 600
FUZZ_SMOKE_SECONDS ?= 20
# A fixed seed keeps the short run in make test repeatable: a slower machine
# runs a prefix of the same inputs, so a pass here is a pass there. make fuzz
# draws a fresh seed each time.
FUZZ_SMOKE_SEED    ?= 1
FUZZ_SEED          ?= 0
FUZZ_TARGETS       := csv_reader html_template
# clang 14 lacks what libstdc++ 12's <expected> needs (conditionally trivial
# destructors); 16 has it but still reports concepts as 201907L, which hides
# std::expected from it, hence the raised macro in the fuzz preset.
FUZZ_PKGS          := clang-16 libclang-rt-16-dev

.PHONY: sanitize fuzz fuzz-build

# Every unit and end-to-end test, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any finding aborts the test that met it.
sanitize: deps
	cmake --preset asan -B $(ASAN_BUILD)
	cmake --build $(ASAN_BUILD)
	ctest --preset asan --test-dir $(ASAN_BUILD)

fuzz-build: deps
	$(call install_missing,$(FUZZ_PKGS))
	cmake --preset fuzz -B $(FUZZ_BUILD)
	cmake --build $(FUZZ_BUILD) --target $(addsuffix _fuzz,$(FUZZ_TARGETS))

# Each fuzz target for FUZZ_SECONDS (make fuzz FUZZ_SECONDS=3600).
fuzz: fuzz-build
	FUZZ_SEED=$(FUZZ_SEED) fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# --- Installation and the Debian package.
# cpack needs file and dpkg-shlibdeps to compute the package's dependencies.
PACKAGE_PKGS       := dpkg-dev file
PACKAGE_CHECK_PKGS := lintian mandoc

.PHONY: package package-check

package: build
	$(call install_missing,$(PACKAGE_PKGS))
	rm -f $(BUILD)/csvshare_*.deb
	cd $(BUILD) && cpack

# Its contents, the binary run from a scratch root, the man page and lintian.
package-check: package
	$(call install_missing,$(PACKAGE_CHECK_PKGS))
	tests/package/check_deb.sh $(BUILD)/csvshare_*.deb docs/csvshare.1

# --- Windows: a native csvshare.exe cross-built with MinGW-w64
# (cmake/mingw-w64-x86_64.cmake), its unit and end-to-end tests run under Wine.
# The executable and the zip need only the cross compiler; the tests need
# GoogleTest's sources, Wine, and tmux for the console test.
WINDOWS_BUILD ?= build-windows
WINDOWS_PKGS  := g++-mingw-w64-x86-64-posix
WINE_PKGS     := googletest wine wine64 tmux

.PHONY: windows windows-test

windows: deps
	$(call install_missing,$(WINDOWS_PKGS))
	cmake --preset mingw -B $(WINDOWS_BUILD)
	cmake --build $(WINDOWS_BUILD) --target csvshare windows_zip
	@# Standalone: no DLL but Windows' own (no libstdc++, libgcc or winpthread).
	! x86_64-w64-mingw32-objdump -p $(WINDOWS_BUILD)/csvshare.exe | sed -n 's/^\tDLL Name: //p' | \
	  grep -v -i -x -E 'kernel32\.dll|msvcrt\.dll|shell32\.dll'

windows-test: windows
	$(call install_missing,$(WINE_PKGS))
	cmake --preset mingw -B $(WINDOWS_BUILD)  # finds Wine, so the tests are built
	cmake --build $(WINDOWS_BUILD)
	tests/windows/run_under_wine.sh $(WINDOWS_BUILD)

# --- Linux on arm64: a static csvshare cross-built with Debian's
# g++-aarch64-linux-gnu (cmake/aarch64-linux-gnu.cmake), with its tarball and
# .deb; its unit and end-to-end tests run under qemu-user.
ARM64_BUILD     ?= build-arm64
ARM64_PKGS      := g++-aarch64-linux-gnu googletest dpkg-dev
ARM64_TEST_PKGS := qemu-user file

.PHONY: arm64 arm64-test

arm64: deps
	$(call install_missing,$(ARM64_PKGS))
	cmake --preset arm64 -B $(ARM64_BUILD)
	cmake --build $(ARM64_BUILD) --target csvshare arm64_tarball compressed_docs
	rm -f $(ARM64_BUILD)/csvshare_*.deb
	cd $(ARM64_BUILD) && cpack

arm64-test: arm64
	$(call install_missing,$(ARM64_TEST_PKGS))
	cmake --build $(ARM64_BUILD)
	tests/arm64/check_release.sh $(ARM64_BUILD)
	cd $(ARM64_BUILD) && ctest --output-on-failure -j2
