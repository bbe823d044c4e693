# make run   — install what running needs, build the program and its helpers, start
#              Quillbrook on the demo prefix (build-run/, no tests)
# make test  — install what is missing, build everything, run every test (build/)
# make deb   — build the Debian package, build-deb/quillbrook_VERSION_ARCH.deb
# make bench — build the benchmarks (left out of the default build) and run them
# make fuzz  — hunt for new faults: every fuzz target with a random seed for FUZZ_SECONDS
# make hunt  — generated pages through the renderers: crashes and fidelity (tests/hunt/README.md)
BUILD ?= build
RUN_BUILD ?= build-run
DEB_BUILD ?= build-deb
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DEMO_PREFIX = $(RUN_BUILD)/demo-prefix

.PHONY: all setup configure build run test deb bench fidelity fuzz hunt clean

all: build

setup:
	@scripts/setup test

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: setup $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Running needs neither the tests nor their packages: a build of its own without them.
run:
	@scripts/setup run
	@[ -f $(RUN_BUILD)/build.ninja ] || cmake -S . -B $(RUN_BUILD) -G Ninja -DQB_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(RUN_BUILD) -j $(JOBS) --target run-programs
	@if [ ! -e $(DEMO_PREFIX) ] && [ -d assets/demo/prefix ]; then cp -a assets/demo/prefix $(DEMO_PREFIX); fi
	QUILLBROOK_PREFIX=$(abspath $(DEMO_PREFIX)) $(RUN_BUILD)/app/quillbrook

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# A release build with Debian's build flags, packaged by CPack (dependencies from
# dpkg-shlibdeps), then checked by lintian.
deb:
	@scripts/setup deb
	@[ -f $(DEB_BUILD)/build.ninja ] || \
	  CFLAGS="$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(DEB_BUILD) -G Ninja -DQB_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=None \
	    -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_FLAGS)
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	lintian --fail-on error,warning $(DEB_BUILD)/quillbrook_*.deb
	@ls $(DEB_BUILD)/quillbrook_*.deb

bench: configure
	cmake -S . -B $(BUILD) -DQB_BUILD_BENCH=ON
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	@cd $(BUILD) && for b in bench/grid/bench_browser bench/registry/bench_registry bench/registry/bench_prefix_search \
	    bench/miniatures/render_bench bench/miniatures/pool_bench bench/buttonex/bench_buttonex \
	    bench/smallwindows/bench_windows; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; QT_QPA_PLATFORM=offscreen "$$b" || exit 1; done

# The exploratory fuzzing that make test leaves out: random seeds, long runs, the corpora
# kept between runs in $(BUILD)/fuzz-build/corpus and $(BUILD)/fuzz/corpus. What it finds is
# left in $(BUILD)/fuzz-build/findings and $(BUILD)/fuzz/crashes; each input goes into the
# target's regressions/ folder with its fix, and make test replays it from then on.
FUZZ_SECONDS ?= 600
fuzz: setup
	tests/fuzz/render/run-fuzz $(BUILD)/fuzz-build build
	tests/fuzz/render/run-fuzz $(BUILD)/fuzz-build explore $(FUZZ_SECONDS)
	tests/fuzz/protocol/run-fuzz $(BUILD)/fuzz-build build
	tests/fuzz/protocol/run-fuzz $(BUILD)/fuzz-build explore $(FUZZ_SECONDS)
	tests/fuzz/registry/run-fuzz.sh explore $(FUZZ_SECONDS) $(BUILD)/fuzz

# make fidelity — render the pages of the fidelity sets at 640 x 853 with
# quillbrook-thumbnailer, instant and refined by the browser engine, into
# $(BUILD)/fidelity and score both against the references (scripts/fidelity).
FIDELITY ?= ../shared/fidelity
fidelity: build
	scripts/fidelity $(BUILD) $(FIDELITY)

# make hunt — generate HUNT_PAGES mail-template pages and HUNT_MJML MJML pages from HUNT_SEED,
# render every one with the instant renderer under ASan and UBSan (the fuzz build), and the
# first HUNT_COMPARE and HUNT_COMPARE_MJML of them instant, refined and by headless Chromium;
# report in $(BUILD)/hunt/report.md (tests/hunt/README.md). Installs what it needs.
HUNT_PAGES ?= 20000
HUNT_MJML ?= 2000
HUNT_SEED ?= 1
HUNT_COMPARE ?= 1000
HUNT_COMPARE_MJML ?= 300
HUNT_JOBS ?= $(JOBS)
HUNT_FLAGS ?=
FUZZ_BUILD ?= $(BUILD)/fuzz-build
hunt: configure
	@tests/hunt/setup-hunt $(BUILD)/hunt
	@[ -f $(FUZZ_BUILD)/build.ninja ] || cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DQB_FUZZ=ON -DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) --target render_hunt -j $(JOBS)
	cmake --build $(BUILD) --target quillbrook-thumbnailer quillbrook-renderd -j $(JOBS)
	$(if $(DISPLAY)$(WAYLAND_DISPLAY),,xvfb-run -a -s "-screen 0 1280x1024x24") tests/hunt/hunt \
	  --build $(BUILD) --fuzz-build $(FUZZ_BUILD) --out $(BUILD)/hunt --seed $(HUNT_SEED) \
	  --pages $(HUNT_PAGES) --mjml $(HUNT_MJML) --compare $(HUNT_COMPARE) --compare-mjml $(HUNT_COMPARE_MJML) \
	  --jobs $(HUNT_JOBS) $(HUNT_FLAGS)

clean:
	rm -rf $(BUILD) $(RUN_BUILD) $(DEB_BUILD)
