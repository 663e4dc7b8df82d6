# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

# Two commands do everything on a fresh Debian machine:
#   make run    installs what is missing, builds and starts the window
#   make test   installs what is missing, builds and runs every test headless
# `make check` is the quick loop while working: the release tests only.
# `make install` (PREFIX, DESTDIR) installs the release build as a desktop
# program; `make deb` builds the Debian package from debian/.

JOBS      ?= $(shell nproc)
BUILD     ?= build
RELEASE   := $(BUILD)/release
ASAN      := $(BUILD)/asan
TSAN      := $(BUILD)/tsan
TSAN_TESTS := ui_test receive_lines_test receive_pipeline_test af_com_port_test open_close_test network_port_test \
              device_holders_test open_race_test open_contract_test
CMAKE_GEN := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
PREFIX    ?= /usr/local
DESTDIR   ?=

.PHONY: run test check asan-test tsan-test fuzz-test rig-test bench bootstrap build build-asan install deb deb-test clean

bootstrap:
	@scripts/bootstrap.sh

$(RELEASE)/build.ninja: | bootstrap
	cmake -S . -B $(RELEASE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN)/build.ninja: | bootstrap
	cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON

$(TSAN)/build.ninja: | bootstrap
	cmake -S . -B $(TSAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_TSAN=ON

build: bootstrap $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)

build-asan: bootstrap $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)

run: build
	$(RELEASE)/app/quillon

# The repeated lock-out trials (label "repeated") spend their time waiting as
# their simulated user waits, not computing: they run on their own, more at
# once than there are cores.
REPEATED_JOBS ?= 8
check: build
	scripts/run-ctest.sh $(RELEASE) -LE repeated
	CTEST_JOBS=$(REPEATED_JOBS) scripts/run-ctest.sh $(RELEASE) -L repeated

# The repeated lock-out trials (label "repeated") are left out here.
asan-test: build-asan
	scripts/run-ctest.sh $(ASAN) -LE repeated

tsan-test: bootstrap $(TSAN)/build.ninja
	scripts/run-tsan.sh $(TSAN) $(TSAN_TESTS)

fuzz-test: build
	scripts/run-fuzzers.sh $(RELEASE) 30

# The release build on Linux's own serial drivers (8250, ftdi_sio, cdc-acm) in a QEMU
# guest (tests/rig/run_rig.py); where the machine cannot run it, it says so.
rig-test: build
	python3 tests/rig/run_rig.py $(RELEASE)

# The package build comes last and skips its tests (nocheck): by then the
# same tests have run on the same sources in the release and ASan builds.
test: check asan-test tsan-test fuzz-test rig-test
	$(MAKE) deb-test DEB_BUILD_OPTIONS=nocheck

# The program, its desktop entry, icons, metainfo and man page under
# $(DESTDIR)$(PREFIX).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix "$(PREFIX)" --strip

# The Debian packages, built by dpkg-buildpackage from debian/ on a clean
# copy of the tree (scripts/build-deb.sh): $(BUILD)/deb/quillon_<version>_<arch>.deb
# beside the source package. DEB_BUILD_OPTIONS=nocheck skips the tests.
deb: bootstrap
	JOBS=$(JOBS) DEB_BUILD_OPTIONS="$(DEB_BUILD_OPTIONS)" scripts/build-deb.sh $(BUILD)/deb

# The packages as make deb builds them, then lintian (no error, no warning),
# their contents, and apt-get install, quillon --version, apt-get purge with
# nothing left (scripts/check-deb.sh; as root or through sudo).
deb-test: deb
	scripts/check-deb.sh $(BUILD)/deb

bench: build
	@echo "see bench/README.md for each benchmark's command"

clean:
	rm -rf $(BUILD)
