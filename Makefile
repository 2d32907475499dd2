# A thin layer over the CMake presets. `make run` and `make test` do all the set-up.
JOBS ?= $(shell nproc)

.PHONY: run test lint build deps deps-test clean

# What building and running need; the test and lint tools come with `make test`.
deps:
	bash scripts/install-deps run

deps-test:
	bash scripts/install-deps test

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# Serves on :8080 with ferlavo.db in the project's root.
run: build
	./build/release/cmd/server/ferlavo

# Every test: the release build's suite (C++, front-end unit and browser tests, the binary),
# then the C++ suite under ASan+UBSan and the threaded tests under TSan.
test: deps-test
	bash scripts/test

# clang-tidy over the C++ sources and oxlint over the front end; both are part of `make test`.
lint: deps-test build
	bash scripts/lint

clean:
	rm -rf build
