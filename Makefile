# Thin front of the CMake build. Every target installs what it needs first.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory
ARGS ?=

.PHONY: all deps build run test bench clean

all: build

deps:
	@scripts/install-deps

# UNICORN=system builds on the system's Unicorn even when 2.1 could be fetched.
UNICORN ?= fetched

build: deps
	@prefix=$$([ "$(UNICORN)" = system ] || scripts/fetch-unicorn); \
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNICORN_PREFIX="$$prefix" >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

# The watch on the simulated board, serial console on this terminal.
run: build
	$(BUILD)/s3cev40-sim $(ARGS) $(BUILD)/firmware/firmware.elf

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

bench: build
	$(BUILD)/tests/bench $(BUILD)/firmware/firmware.elf

clean:
	rm -rf $(BUILD)
