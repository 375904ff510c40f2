# Set-up, build and test in one place. Every target installs what it needs
# from Debian's packages, and only what is missing.

BUILD      ?= build
SUDO       := $(if $(filter 0,$(shell id -u)),,sudo)
BASE_PKGS  := cmake ninja-build g++ libgtest-dev libgmock-dev libxxhash-dev python3
# The browser test of the HTML report loads pages in headless Chromium.
TEST_PKGS  := chromium

define install_missing
	@missing=$$(for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing </dev/null; \
	fi
endef

.PHONY: all deps build demo test bench clean

all: build

deps:
	$(call install_missing,$(BASE_PKGS))

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)

demo: build
	$(BUILD)/csvshare -d examples -b examples/baseline.csv -header Path

test: build
	$(call install_missing,$(TEST_PKGS))
	cd $(BUILD) && ctest --output-on-failure
	$(MAKE) sanitize
	$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS) FUZZ_SEED=$(FUZZ_SMOKE_SEED)

# The three whole-run ratios against wc -l (bench/run.sh; corpora are made
# under $$TMPDIR, never in the repository).
BENCH_BUILD ?= build-bench
bench: deps
	$(call install_missing,libbenchmark-dev hyperfine time)
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCSVSHARE_BENCH=ON
	cmake --build $(BENCH_BUILD) --target csvshare reader_bench counting_bench
	for shape in big many quoted; do CSVSHARE=$(BENCH_BUILD)/csvshare bench/run.sh $$shape || exit 1; done

clean:
	rm -rf $(BUILD)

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
# std::expected from it, hence the raised macro.
FUZZ_PKGS          := clang-16 libclang-rt-16-dev
FUZZ_CXXFLAGS      := -D__cpp_concepts=202002L -Wno-macro-redefined
SANITIZER_ENV      := ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
                      UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1

.PHONY: sanitize fuzz fuzz-build

# Every unit and end-to-end test, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any finding aborts the test that met it. -O1
# with assertions on: at -O0 the big end-to-end cases take minutes.
sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
	  -DCSVSHARE_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure

fuzz-build: deps
	$(call install_missing,$(FUZZ_PKGS))
	CXX=clang++-16 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCSVSHARE_TESTS=OFF -DCSVSHARE_FUZZ=ON -DCSVSHARE_SANITIZE=fuzzer-no-link,address,undefined \
	  "-DCMAKE_CXX_FLAGS=$(FUZZ_CXXFLAGS)"
	cmake --build $(FUZZ_BUILD) --target $(addsuffix _fuzz,$(FUZZ_TARGETS))

# Each fuzz target for FUZZ_SECONDS (make fuzz FUZZ_SECONDS=3600).
fuzz: fuzz-build
	FUZZ_SEED=$(FUZZ_SEED) fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)
