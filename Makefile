# Everyday entry points. Both install what is missing, configure once and
# rebuild only what changed.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all run test build deps configure bench fuzz sanitize data images screenshots package win32-check clean format

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: $(BUILD_DIR)/build.ninja

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/molvane

test: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)

# Fuzzing is on demand only: its own clang build directory, its own packages
# (not part of the everyday install list). Every target runs in turn for
# FUZZ_SECONDS, from a corpus kept in $(FUZZ_DIR)/corpus/ and seeded with
# tests/fuzz/seeds/<target>/ plus the files listed after its name (commas
# between them). Any finding fails the run, after all targets have had theirs;
# findings are kept in $(FUZZ_DIR)/findings/.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 180
FUZZ_PACKAGES = clang libclang-rt-14-dev
FUZZERS = \
    fuzz_project_file:tests/fixtures/data_files/*.prj \
    fuzz_parameter_list:tests/fixtures/data_files/*.iparam \
    fuzz_mapping:tests/fixtures/data_files/*.oparam \
    fuzz_wave_file:tests/fixtures/data_files/*.wave \
    fuzz_uart_frames: \
    fuzz_catalog:assets/data/catalog.json \
    fuzz_unit_formula: \
    fuzz_firmware_replies: \
    fuzz_command_line: \
    fuzz_workbench_assets:assets/ui/ui.json,assets/data/homing.json

fuzz: deps
	@./scripts/install-deps.sh $(FUZZ_PACKAGES)
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_COMPILER=clang++ -DMOLVANE_FUZZ=ON
	cmake --build $(FUZZ_DIR) --target fuzzers -j $(JOBS)
	@failed=""; mkdir -p $(FUZZ_DIR)/findings $(FUZZ_DIR)/logs; \
	for entry in $(FUZZERS); do \
	    f=$${entry%%:*}; corpus=$(FUZZ_DIR)/corpus/$$f; mkdir -p $$corpus; \
	    for seed in tests/fuzz/seeds/$$f/* $$(echo $${entry#*:} | tr , ' '); do \
	        cp $$seed $$corpus/; \
	    done; \
	    echo "== $$f for $(FUZZ_SECONDS) s"; \
	    if ./$(FUZZ_DIR)/tests/fuzz/$$f -max_total_time=$(FUZZ_SECONDS) -timeout=30 \
	        -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/findings/$$f- $$corpus \
	        > $(FUZZ_DIR)/logs/$$f.log 2>&1; \
	    then tail -n 12 $(FUZZ_DIR)/logs/$$f.log; \
	    else failed="$$failed $$f"; tail -n 80 $(FUZZ_DIR)/logs/$$f.log; fi; \
	done; \
	echo "== runs per target"; \
	for entry in $(FUZZERS); do f=$${entry%%:*}; \
	    echo "$$f: $$(grep -ho 'stat::number_of_executed_units: *[0-9]*' $(FUZZ_DIR)/logs/$$f.log | grep -o '[0-9]*$$')"; \
	done; \
	if [ -n "$$failed" ]; then echo "findings in:$$failed (see $(FUZZ_DIR)/findings/)"; exit 1; fi

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# build folder of its own. The pty tests preload a shim ahead of the ASan
# runtime, hence verify_asan_link_order=0; the suppressions file names what
# belongs to the system libraries, never our code.
SANITIZE_DIR ?= build-sanitize
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer

sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	QT_QPA_PLATFORM=offscreen \
	ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:strict_string_checks=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# Regenerates the product catalog and the homing table from tools/catalog,
# and the form descriptions of the form-drawn screens from tools/forms.
data:
	@./scripts/install-deps.sh python3
	python3 tools/catalog/generate.py
	python3 tools/catalog/homing.py
	python3 tools/forms/generate.py

# Redraws the pictures under assets/ from the homing table's picture descriptions.
images: deps configure
	cmake --build $(BUILD_DIR) --target draw_assets -j $(JOBS)
	QT_QPA_PLATFORM=offscreen ./$(BUILD_DIR)/draw_assets .

# Pictures of every screen in Korean and English, offline and on the
# simulator, at 1440 x 900 and 1024 x 600, into $(BUILD_DIR)/screenshots.
# ROUTES=Easy_form,Io_form limits them to some screens.
screenshots: build
	cmake --build $(BUILD_DIR) --target screenshots -j $(JOBS)
	QT_QPA_PLATFORM=offscreen ./$(BUILD_DIR)/tools/screenshots . $(BUILD_DIR)/screenshots $(ROUTES)

# The Debian package: both programs, their library, the data folder, the
# desktop entry and the icons, with the dependencies read from the libraries
# the programs link. Written to $(BUILD_DIR)/molvane_<version>_<arch>.deb.
package: build
	cd $(BUILD_DIR) && cpack --config CPackConfig.cmake

# Cross-compiles the Windows-only parts of the program (console, title bar,
# placement, command line) and its resources with Debian's mingw-w64, and
# links them into $(WIN32_DIR)/win32_check.exe. Installs the compiler itself.
WIN32_DIR ?= build-win32
WIN32_PACKAGES = g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
win32-check: deps configure
	@./scripts/install-deps.sh $(WIN32_PACKAGES)
	cmake --build $(BUILD_DIR) --target program_icon_files -j $(JOBS)
	cmake -S tests/win32 -B $(WIN32_DIR) -G Ninja \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	    -DMOLVANE_ICO_FILE=$(abspath $(BUILD_DIR))/icons/molvane.ico
	cmake --build $(WIN32_DIR) -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR) $(SANITIZE_DIR) $(WIN32_DIR)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
