# The two set-up commands: `make run` builds Korvala and runs it on the shipped sample
# dictionary; `make test` builds and runs every test. Each installs what is missing first.
# `make check-sanitizers` runs the tests again under the sanitizers (see the presets asan, tsan).
JOBS ?= $(shell nproc)

.PHONY: setup run register-desktop test check-sanitizers check-asan check-tsan bench format clean

setup:
	@bash scripts/setup

# The programs `make run` needs, and the shipped dictionary with its media.
RUN_TARGETS = korvala korvala-widget-host korvala-widgets korvala-install-dictionary \
              korvala-sample-daily-service \
              korvala_sample_dictionary korvala_sample_media korvala_sample_diagrams

run: setup
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS) --target $(RUN_TARGETS)
	bash scripts/run

# What `make run` builds, registered with the desktop for this user: its desktop entry (naming
# the build's program) and the handler of korvala: links, so that links and xdg-open reach it.
register-desktop: setup
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS) --target $(RUN_TARGETS)
	bash scripts/register-desktop build/dev

test: setup
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	bash scripts/test

# Every test under AddressSanitizer with UndefinedBehaviorSanitizer, then the Qt-free threaded
# parts under ThreadSanitizer.
check-sanitizers: check-asan check-tsan

check-asan: setup
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	bash scripts/test asan

check-tsan: setup
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	bash scripts/test tsan

bench: setup
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bash scripts/bench

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
