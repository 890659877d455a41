# Front door: `make run` starts glowcast, `make test` runs the whole suite. Each installs what it is missing first:
# `make run` only what building and running the program needs, `make test` the test tools as well.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
export GC_DEPS_STAMP_DIR := $(abspath $(BUILD))

.PHONY: deps deps-run configure build run install uninstall test screenshots bench fuzz clean

deps:
	@bash scripts/install-deps.sh test

deps-run:
	@bash scripts/install-deps.sh run

# A configured build folder is reused as it is; ninja itself re-runs CMake when a CMakeLists.txt changes.
$(BUILD)/build.ninja:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

# Again after the test tools arrived: CMake then finds GoogleTest and adds the suite.
configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: deps-run $(BUILD)/build.ninja
	@ninja -C $(BUILD) --quiet -j $(JOBS) glowcast
	@bash scripts/run.sh $(BUILD)/glowcast

# Installs the program under PREFIX (default ~/.local): the program with its window module and resources in
# lib/glowcast, bin/glowcast, the desktop entry and the icon. An installed glowcast keeps its data in
# $XDG_DATA_HOME/app.glowcast.glowcast (~/.local/share/app.glowcast.glowcast), which `make uninstall` leaves alone.
install: deps-run $(BUILD)/build.ninja
	@ninja -C $(BUILD) --quiet -j $(JOBS) glowcast
	@cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	@cmake -DPREFIX="$(PREFIX)" -P cmake/uninstall.cmake

test: build
	@bash scripts/test.sh $(BUILD)

# The browser tests with every picture kept (GC_SCREENSHOTS=1), in $(BUILD)/e2e-artifacts for a person to review.
screenshots: build
	@GC_SCREENSHOTS=1 bash scripts/test.sh $(BUILD) -L e2e

bench: build
	@bash scripts/bench.sh $(BUILD)

# The libFuzzer targets of fuzz/, built with clang in their own folder, each run for FUZZ_SECONDS.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 10
fuzz:
	@bash scripts/install-deps.sh fuzz
	@bash scripts/fuzz.sh $(abspath $(FUZZ_BUILD)) $(FUZZ_SECONDS)

# Removes the build and everything `make run` kept in it (the data root of a development build).
clean:
	rm -rf $(BUILD)
