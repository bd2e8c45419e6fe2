# Thin front of the CMake build. Every target installs what it needs first.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory
ARGS ?=

FUZZ_TIME ?= 300
SOAK_MINUTES ?= 60
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# What runs threads beside the engine: the web page, gdb, the serial endpoints, the run control.
TSAN_TESTS ?= ^(Web|Gdb|ConsoleOverPty|PtyEndpoint|TcpEndpoint|StdioEndpoint|SerialEndpoint|Engine\.)

.PHONY: all deps build run test bench fuzz soak asan tsan clean

all: build

deps:
	@scripts/install-deps

# UNICORN=system builds on the system's Unicorn even when 2.1 could be fetched.
UNICORN ?= fetched
# The fetched engine's prefix, empty for the system's (a shell expansion for the recipes).
UNICORN_PREFIX = $$([ "$(UNICORN)" = system ] || scripts/fetch-unicorn)
# Every fuzz target, one per source.
FUZZ_TARGETS := $(patsubst tests/fuzz/%_fuzz.cpp,%,$(wildcard tests/fuzz/*_fuzz.cpp))

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNICORN_PREFIX="$(UNICORN_PREFIX)" >/dev/null

build: deps
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j$(JOBS)

# The firmware built for the debugger (-Og) in $(BUILD)/firmware-debug/,
# beside the simulator: .vscode/launch.json debugs it.
debug: build
	@cmake --build $(BUILD) --target firmware_debug
	@echo "debug: $(BUILD)/firmware-debug/firmware.elf"

# The watch on the simulated board, serial console on this terminal. Only
# what it runs is built: the simulator program (the web page is built into
# it), the firmware and the preloaded assets; `make test` builds the rest.
run: deps
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j$(JOBS) --target s3cev40-sim firmware assets
	$(BUILD)/s3cev40-sim $(ARGS) $(BUILD)/firmware/firmware.elf

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The project's scenario scripts, side by side; ARGS="--shard K/N" for one share.
scenarios: build
	scripts/run-scenarios --sim $(BUILD)/s3cev40-sim --image $(BUILD)/firmware/firmware.elf \
	  --out $(BUILD)/scenarios $(ARGS) scripts/scenarios

# ARGS: [runs of each scenario] [seconds of each timekeeping figure]
bench: build
	$(BUILD)/tests/bench $(BUILD)/firmware/firmware.elf $(ARGS)

# Every fuzz target for FUZZ_TIME seconds, side by side; logs and any crashing
# input in $(BUILD)/fuzz/, what they find kept in $(BUILD)/fuzz/corpus/.
fuzz: build
	@pids=""; for t in $(FUZZ_TARGETS); do \
	  echo "fuzz: $$t for $(FUZZ_TIME) s, log in $(BUILD)/fuzz/$$t.log"; \
	  $(BUILD)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_TIME) -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
	    -artifact_prefix=$(BUILD)/fuzz/artifacts/$$t- $(BUILD)/fuzz/corpus/$$t tests/fuzz/corpus/$$t \
	    >$(BUILD)/fuzz/$$t.log 2>&1 & pids="$$pids $$t:$$!"; \
	done; rc=0; for tp in $$pids; do \
	  if wait $${tp#*:}; then echo "fuzz: $${tp%%:*} found nothing"; \
	  else rc=1; echo "fuzz: $${tp%%:*} FAILED:"; grep -A20 -m1 "ERROR\|runtime error" $(BUILD)/fuzz/$${tp%%:*}.log; fi; \
	done; exit $$rc

# The soak test for SOAK_MINUTES of virtual time (the suite runs it for 10).
soak: build
	S3CEV40_SOAK_MINUTES=$(SOAK_MINUTES) $(BUILD)/tests/firmware_tests --gtest_filter='Soak.*'

# The simulator and every test built with AddressSanitizer and
# UndefinedBehaviorSanitizer (-DSANITIZE=ON) in $(ASAN_BUILD), then the suite.
asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON -DFUZZ=OFF \
	  -DUNICORN_PREFIX="$(UNICORN_PREFIX)" >/dev/null
	@cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j$(JOBS)

# The simulator and every test built with ThreadSanitizer (-DSANITIZE_THREAD=ON)
# in $(TSAN_BUILD), then the tests whose code runs on more than one thread.
tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE_THREAD=ON -DFUZZ=OFF \
	  -DUNICORN_PREFIX="$(UNICORN_PREFIX)" >/dev/null
	@cmake --build $(TSAN_BUILD) -j$(JOBS)
	cd $(TSAN_BUILD) && ctest --output-on-failure -j$(JOBS) -R '$(TSAN_TESTS)'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
