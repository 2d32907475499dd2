# A thin layer over the CMake presets. `make run` and `make test` do all the set-up.
JOBS ?= $(shell nproc)

.PHONY: run test lint build deps clean

deps:
	bash scripts/install-deps

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# Serves on :8080 with ferlavo.db in the project's root.
run: build
	./build/release/cmd/server/ferlavo

# Every test: the release build's suite (C++, front-end unit and browser tests, the binary),
# then the C++ suite under ASan+UBSan and the threaded tests under TSan.
test: deps
	bash scripts/test

# clang-tidy over the C++ sources and oxlint over the front end; both are part of `make test`.
lint: build
	bash scripts/lint

clean:
	rm -rf build
