# make run   — install what is missing, build, start Quillbrook on the demo prefix
# make test  — install what is missing, build, run every test
# make bench — build the benchmarks (left out of the default build) and run them
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DEMO_PREFIX = $(BUILD)/demo-prefix

.PHONY: all setup configure build run test bench fidelity clean

all: build

setup:
	@scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: setup $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ ! -e $(DEMO_PREFIX) ] && [ -d assets/demo/prefix ]; then cp -a assets/demo/prefix $(DEMO_PREFIX); fi
	QUILLBROOK_PREFIX=$(abspath $(DEMO_PREFIX)) $(BUILD)/app/quillbrook

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake -S . -B $(BUILD) -DQB_BUILD_BENCH=ON
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	@cd $(BUILD) && for b in bench/grid/bench_browser bench/registry/bench_registry bench/registry/bench_prefix_search \
	    bench/miniatures/render_bench bench/miniatures/pool_bench bench/buttonex/bench_buttonex \
	    bench/smallwindows/bench_windows; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; QT_QPA_PLATFORM=offscreen "$$b" || exit 1; done

# make fidelity — render the pages of the fidelity sets at 640 x 853 with
# quillbrook-thumbnailer, instant and refined by the browser engine, into
# $(BUILD)/fidelity and score both against the references (scripts/fidelity).
FIDELITY ?= ../shared/fidelity
fidelity: build
	scripts/fidelity $(BUILD) $(FIDELITY)

clean:
	rm -rf $(BUILD)
