#!/bin/sh
# Installs what is missing, builds Kavro (optimised with the tests, with
# AddressSanitizer and UndefinedBehaviorSanitizer, as ./run.sh builds it, and
# the audio library on the system's shared FFmpeg) and runs every test; the
# audio library's unit tests also run under ThreadSanitizer.
# Tests that need a display run under Xvfb. Last, each fuzz target runs for a
# short while (scripts/run-fuzzers.sh). Every build here fails on a warning.
set -eu
cd "$(dirname "$0")"
./scripts/install-deps.sh

JOBS=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_WERROR=ON
cmake --build build -j "$JOBS"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKAVRO_SANITIZE=ON -DKAVRO_WERROR=ON
cmake --build build-asan -j "$JOBS"
# The audio library's unit tests once more under ThreadSanitizer.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKAVRO_TSAN=ON -DKAVRO_WERROR=ON
cmake --build build-tsan -j "$JOBS" --target audiolib_unit_tests audiolib_core_tests
# The optimised build that ./run.sh makes must build too.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF -DKAVRO_WERROR=ON
cmake --build build-release -j "$JOBS"
# The audio library and its unit tests on the system's shared FFmpeg.
cmake -S . -B build-sysffmpeg -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_SYSTEM_FFMPEG=ON -DKAVRO_WERROR=ON
cmake --build build-sysffmpeg -j "$JOBS" --target audiolib_unit_tests audiolib_core_tests

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# -noreset: by default Xvfb resets itself whenever its last client leaves, and
# a window test that connects during the reset cannot start its toolkit.
XVFB_ARGS="-screen 0 1280x1024x24 -noreset"
status=0
failed=""
# A test tree whose run failed is named again at the very end, with the tests
# that failed in it, so that the last lines of a long log say what went wrong.
note_failure() {
    status=1
    list="$1/Testing/Temporary/LastTestsFailed.log"
    what="failed (its log is above)"
    if [ -f "$list" ]; then what=$(tr '\n' ' ' <"$list"); fi
    failed="$failed
$1: $what"
}
xvfb-run -a -s "$XVFB_ARGS" \
    ctest --test-dir build --output-on-failure -j "$JOBS" || note_failure build
xvfb-run -a -s "$XVFB_ARGS" \
    ctest --test-dir build-asan -L unit --output-on-failure -j "$JOBS" || note_failure build-asan
TSAN_OPTIONS="halt_on_error=1:suppressions=$(pwd)/tests/tsan.supp" \
    ctest --test-dir build-tsan -R '^(fixtures_setup|audiolib_unit_tests|audiolib_core_tests)' \
    --output-on-failure -j "$JOBS" || note_failure build-tsan
ctest --test-dir build-sysffmpeg -L unit -R '^audiolib_' --output-on-failure -j "$JOBS" ||
    note_failure build-sysffmpeg
# The fuzz targets (built with clang in build-fuzz/), each for a short while.
KAVRO_WERROR=ON ./scripts/run-fuzzers.sh || note_failure build-fuzz
if [ $status -ne 0 ]; then
    echo "test.sh: FAILED$failed"
else
    echo "test.sh: every test passed"
fi
exit $status
