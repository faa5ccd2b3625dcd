#!/bin/sh
# Builds the libFuzzer targets of tests/fuzz with clang in build-fuzz/ and
# runs each of them for a bounded time, starting from a fresh copy of its
# seed corpus (tests/fuzz/corpus/<target>/ is never changed). Exits non-zero
# when any target finds a crash, a leak or an input that takes too long; the
# inputs that showed it are kept in build-fuzz/artifacts/<target>/.
#
# Usage: scripts/run-fuzzers.sh [SECONDS] [TARGET...]
#   SECONDS  how long each target runs (default 15, or KAVRO_FUZZ_SECONDS)
#   TARGET   classify, prefs, read_info, stream_open (default: all)
# KAVRO_WERROR=ON in the environment makes a compiler warning fail the build
# (./test.sh sets it).
# A failing input is run again on its own with
#   build-fuzz/bin/fuzz_<target> build-fuzz/artifacts/<target>/<file>
# (with -detect_leaks=0 after the program's name for stream_open).
set -eu
cd "$(dirname "$0")/.."

seconds=${KAVRO_FUZZ_SECONDS:-15}
if [ $# -gt 0 ]; then
    seconds=$1
    shift
fi
targets=${*:-classify prefs read_info stream_open}

JOBS=$(nproc)
# Debian's clang 14 with its libFuzzer runtime (libclang-rt-14-dev); its
# llvm-symbolizer (llvm-14) names the functions in a report.
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_FUZZ=ON -DKAVRO_TESTS=OFF \
    -DKAVRO_WERROR="${KAVRO_WERROR:-OFF}" >/dev/null
cmake --build build-fuzz -j "$JOBS" --target kavro_fuzz_all

work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-run.XXXXXX")
# The preferences target saves a file for every input: in a folder in memory
# where there is one, so that the saves' flushes to disk cost little.
scratch=$work
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    scratch=$(mktemp -d /dev/shm/fuzz-run.XXXXXX)
fi
trap 'rm -rf "$work" "$scratch"' EXIT
trap 'exit 1' INT TERM

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:handle_abort=1"
here=$(pwd)
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
for target in $targets; do
    binary=build-fuzz/bin/fuzz_$target
    seeds=tests/fuzz/corpus/$target
    if [ ! -x "$binary" ] || [ ! -d "$seeds" ]; then
        echo "run-fuzzers: no target named $target" >&2
        status=1
        continue
    fi
    corpus=$work/corpus-$target
    artifacts=build-fuzz/artifacts/$target
    rm -rf "$artifacts"
    mkdir -p "$artifacts"
    cp -R "$seeds" "$corpus"

    # Opening a stream may take the library's own time limits (5 s to open,
    # 5 s for each seek) several times over; the other targets answer at once.
    # The stream target's library threads end after each input has been
    # handled, which the per-input leak check would race with: its leaks are
    # checked once at the end instead.
    timeout=20
    extra=""
    if [ "$target" = stream_open ]; then
        timeout=90
        extra="-detect_leaks=0"
    fi

    # A dictionary of the tokens that matter to a target, where it has one.
    if [ -f "tests/fuzz/$target.dict" ]; then
        extra="$extra -dict=tests/fuzz/$target.dict"
    fi

    log=$work/$target.log
    echo "== fuzz_$target: $seconds s"
    # shellcheck disable=SC2086
    if TMPDIR=$scratch "$binary" -max_total_time="$seconds" -timeout="$timeout" \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" $extra \
        "$corpus" >"$log" 2>&1; then
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log" |
            sed 's/^stat::/   /'
    else
        status=1
        echo "fuzz_$target FAILED; the end of its log:" >&2
        grep -v -E '^#[0-9]+|^\s+NEW_FUNC|Uses: [0-9]+$' "$log" | tail -n 60 >&2
        echo "inputs kept in $artifacts:" >&2
        ls -l "$artifacts" >&2
    fi
done
exit $status
