# Thin front of the CMake build. Every target installs what it needs first.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory
ARGS ?=

.PHONY: all deps build run test bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

# The watch on the simulated board, serial console on this terminal.
run: build
	$(BUILD)/s3cev40-sim $(ARGS) $(BUILD)/firmware/firmware.elf

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# ARGS: [seconds of each speed figure] [seconds of each timekeeping figure]
bench: build
	$(BUILD)/tests/bench $(BUILD)/firmware/firmware.elf $(ARGS)

clean:
	rm -rf $(BUILD)
