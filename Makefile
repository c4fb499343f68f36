# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test clean bench

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/dabrion

# The PostgreSQL test server is stopped also when a test fails. Tests run one at a time: several
# of them share the one test database.
test: build
	@set -e; \
	eval "$$(bash scripts/pg-test-server start)"; \
	export DABRION_MAKE_TEST=1; \
	rc=0; ctest --test-dir $(BUILD) --output-on-failure || rc=$$?; \
	bash scripts/pg-test-server stop; \
	exit $$rc

bench: build
	@set -e; \
	eval "$$(bash scripts/pg-test-server start)"; \
	rc=0; for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && { "$$b" || rc=$$?; }; done; \
	bash scripts/pg-test-server stop; \
	exit $$rc

clean:
	rm -rf $(BUILD)
