# The two set-up commands: `make run` builds Korvala and runs it on the shipped sample
# dictionary; `make test` builds and runs every test. Each installs what is missing first.
JOBS ?= $(shell nproc)

.PHONY: setup run test bench format clean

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

test: setup
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	bash scripts/test

bench: setup
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bash scripts/bench

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
