# Set-up, build and test in one place. Every target installs what it needs
# from Debian's packages, and only what is missing.

BUILD      ?= build
SUDO       := $(if $(filter 0,$(shell id -u)),,sudo)
BASE_PKGS  := cmake ninja-build g++ libgtest-dev libgmock-dev libboost1.81-dev libxxhash-dev python3

define install_missing
	@missing=$$(for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing </dev/null; \
	fi
endef

.PHONY: all deps build demo test clean

all: build

deps:
	$(call install_missing,$(BASE_PKGS))

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)

demo: build
	$(BUILD)/csvshare -d examples -b examples/baseline.csv -header Path

test: build
	cd $(BUILD) && ctest --output-on-failure

clean:
	rm -rf $(BUILD)
