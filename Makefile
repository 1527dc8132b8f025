# Two entry points for a fresh Debian 12 machine: `make run` and `make test`.
SHELL := /bin/bash
BUILD_DIR := build

# Debian packages the build and the tests need.
APT_PACKAGES := build-essential cmake pkg-config git nodejs \
  libgtest-dev libgmock-dev nlohmann-json3-dev \
  libwebkitgtk-6.0-dev libgl1-mesa-dri \
  xvfb xauth xdotool x11-utils imagemagick python3-pytest \
  clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev libbenchmark-dev \
  g++-mingw-w64-x86-64-posix wine64 wine \
  dpkg-dev lintian xdg-utils appstream desktop-file-utils dbus-daemon \
  nsis icoutils librsvg2-bin chromium chromium-driver python3-selenium

.PHONY: deps build run test clean package package-test win-build win-test fuzz-smoke sanitize-test fuzz-long bench shell-test-tools

deps:
	@missing=$$(for p in $(APT_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -q --no-install-recommends $$missing; \
	fi

build: deps
	cmake --preset default
	cmake --build --preset default

# Under Xvfb WebKit has only software GL, with which it leaves composited layers unpainted.
run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD_DIR)/bin/velto-launcher $(ARGS); \
	else \
	  echo "No display found: running under Xvfb (xvfb-run)."; \
	  WEBKIT_DISABLE_COMPOSITING_MODE=1 xvfb-run -a -s "-screen 0 1920x1080x24" \
	    $(BUILD_DIR)/bin/velto-launcher $(ARGS); \
	fi

test: build fuzz-smoke sanitize-test win-test package-test shell-test-tools
	ctest --preset default

# The shell tests' tools from the npm registry (axe-core), at the versions pinned in
# crates/velto-shell/package-lock.json, into $(BUILD_DIR)/shell-test-tools (npm ci).
shell-test-tools:
	/usr/bin/python3 crates/velto-shell/tests/harness/test_tools.py $(BUILD_DIR)/shell-test-tools

WIN_BUILD_DIR := build-win

# The Windows program, cross-built with mingw-w64, and its tests under Wine + Xvfb.
win-build: deps
	cmake --preset windows
	cmake --build --preset windows

win-test: win-build
	apps/velto-launcher/tests/windows/with_wine.sh $(WIN_BUILD_DIR) ctest --preset windows

# The Linux .deb (build/qova-velto_*.deb), the Windows zip (build-win/qova-velto-*-win64.zip)
# and the Windows installer (build-win/qova-velto-*-win64-setup.exe).
package: build win-build
	cd $(BUILD_DIR) && cpack -G DEB
	cd $(WIN_BUILD_DIR) && cpack -G ZIP
	cmake --build $(WIN_BUILD_DIR) --target velto_installer

# Each package installed as a user would, then lintian on the .deb (errors fail).
package-test: package
	VELTO_DEB=$$(ls $(BUILD_DIR)/qova-velto_*.deb) /usr/bin/python3 -m pytest -q -p no:cacheprovider packaging/tests
	packaging/tests/windows_zip_test.sh $$(ls $(WIN_BUILD_DIR)/qova-velto-*-win64.zip) $(WIN_BUILD_DIR)
	/usr/bin/python3 packaging/tests/windows_installer_test.py \
	  $$(ls $(WIN_BUILD_DIR)/qova-velto-*-win64-setup.exe) $(WIN_BUILD_DIR)
	lintian --fail-on error $$(ls $(BUILD_DIR)/qova-velto_*.deb)

FUZZ_DIR := build-fuzz
FUZZ_TARGETS := shell_message percent_decode command_line launch_args session_token \
  capture_decode scheme_path hand_over
FUZZ_SECONDS ?= 600

# Each fuzz target for a few seconds, from its seed corpus.
fuzz-smoke: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	ctest --preset fuzz

# The unit tests under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
sanitize-test: deps
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

# The long campaign: each target for FUZZ_SECONDS, one at a time, at the lowest priority (so
# the time-out is generous: a starved run must not pass for a hang).
# Inputs found go to $(FUZZ_DIR)/long/<target>/, crashes to $(FUZZ_DIR)/long/<target>-crash-*.
fuzz-long: deps
	cmake --preset fuzz -B $(FUZZ_DIR)
	cmake --build $(FUZZ_DIR) -j2
	@failed=0; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/long/$$t; \
	  nice -n 19 $(FUZZ_DIR)/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=120 \
	    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/long/$$t- \
	    $(FUZZ_DIR)/long/$$t apps/velto-launcher/fuzz/corpus/$$t > $(FUZZ_DIR)/long/$$t.log 2>&1 \
	    || failed=1; \
	  echo "fuzz_$$t: $$(grep -h 'stat::number_of_executed_units' $(FUZZ_DIR)/long/$$t.log) \
	    $$(grep -h -m1 -E 'fuzz check failed|ERROR:' $(FUZZ_DIR)/long/$$t.log)"; \
	done; exit $$failed

BENCH_DIR := $(BUILD_DIR)/bench
# Real pages that no one here wrote, for the capture benchmark: the Python library reference.
BENCH_DOC_PACKAGE := python3.11-doc
BENCH_DOC_ROOT := /usr/share/doc/python3.11/html

# Micro-benchmarks, then the real launcher against a plain WebKitGTK program under Xvfb; prints
# the table and writes $(BENCH_DIR)/results.json. Not part of `make test`.
bench: deps
	@dpkg-query -W -f='$${Status}\n' $(BENCH_DOC_PACKAGE) 2>/dev/null | grep -q 'install ok installed' || { \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -q \
	    --no-install-recommends $(BENCH_DOC_PACKAGE); }
	cmake --preset bench
	cmake --build --preset bench --target velto-launcher velto_micro_bench velto_webkit_baseline
	$(BENCH_DIR)/bin/velto_micro_bench --benchmark_repetitions=5 \
	  --benchmark_display_aggregates_only=true \
	  --benchmark_out=$(BENCH_DIR)/micro.json --benchmark_out_format=json
	/usr/bin/python3 apps/velto-launcher/bench/e2e/e2e_bench.py \
	  --launcher $(BENCH_DIR)/bin/velto-launcher --baseline $(BENCH_DIR)/bin/velto_webkit_baseline \
	  --shell-web crates/velto-shell/web --micro $(BENCH_DIR)/micro.json --out $(BENCH_DIR)/results.json \
	  --real-root $(BENCH_DOC_ROOT)

clean:
	rm -rf $(BUILD_DIR) build-fuzz build-sanitize $(WIN_BUILD_DIR)
