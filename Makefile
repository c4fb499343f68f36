# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test clean bench sanitize fuzz package install

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash scripts/install-example-plugin $(BUILD)
	$(BUILD)/bin/dabrion

# The PostgreSQL and MariaDB test servers are stopped also when a test fails. Tests run one at a time: several
# of them share the one test database.
test: build
	@set -e; \
	eval "$$(bash scripts/pg-test-server start)"; \
	my_env=$$(bash scripts/mysql-test-server start) || { bash scripts/pg-test-server stop; exit 1; }; \
	eval "$$my_env"; \
	export DABRION_MAKE_TEST=1; \
	rc=0; ctest --test-dir $(BUILD) --output-on-failure || rc=$$?; \
	bash scripts/pg-test-server stop; \
	bash scripts/mysql-test-server stop; \
	exit $$rc

# A Debian package of the installed tree (build/dabrion_<version>_amd64.deb).
package: build
	cd $(BUILD) && cpack -G DEB

# Installs under PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	@set -e; \
	eval "$$(bash scripts/pg-test-server start)"; \
	rc=0; for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && { "$$b" || rc=$$?; }; done; \
	bash scripts/pg-test-server stop; \
	exit $$rc

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer, in its own folder.
SAN_BUILD ?= build-sanitize
sanitize: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
	    -DCMAKE_C_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer" \
	    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
	    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
	    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined"
	cmake --build $(SAN_BUILD) -j $(JOBS)
	@set -e; \
	eval "$$(bash scripts/pg-test-server start)"; \
	export DABRION_MAKE_TEST=1 ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1; \
	rc=0; ctest --test-dir $(SAN_BUILD) --output-on-failure || rc=$$?; \
	bash scripts/pg-test-server stop; \
	exit $$rc

# libFuzzer harnesses (clang) in their own folder; each runs FUZZ_SECONDS on a copy of its seeds.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZERS = fuzz_split fuzz_tns fuzz_udl fuzz_lexer fuzz_schema fuzz_listfile fuzz_csv fuzz_xlsx fuzz_xls
fuzz: deps
	CC=clang CXX=clang++ cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZERS)
	@set -e; for f in $(FUZZERS); do \
	    seeds=fuzz/corpus/$${f#fuzz_}; work=$(FUZZ_BUILD)/corpus/$${f#fuzz_}; \
	    mkdir -p $$work; cp -n $$seeds/* $$work/ 2>/dev/null || true; \
	    echo "== $$f ($(FUZZ_SECONDS) s)"; \
	    QT_QPA_PLATFORM=offscreen $(FUZZ_BUILD)/$$f -max_total_time=$(FUZZ_SECONDS) -max_len=65536 $$work; \
	done

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
