#!/bin/sh
# Duskmere: set-up, build, run and test on Debian 12.
#   ./build.sh run    installs what is needed, builds and starts the client
#   ./build.sh test   installs what is needed, builds and runs every test
set -eu
cd "$(dirname "$0")"

need_pkgs() {
    missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    if [ -n "$missing" ]; then
        echo "Installing:$missing"
        SUDO=""
        [ "$(id -u)" = 0 ] || SUDO="sudo"
        $SUDO apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
    fi
}

BASE_PKGS="cmake ninja-build g++ ccache libegl-dev libgl-dev libgl1-mesa-dri libx11-dev"
TEST_PKGS="xvfb libgtest-dev libgmock-dev libbenchmark-dev clang lld libclang-rt-14-dev libssl-dev zlib1g-dev python3 libsquish-dev python3-pil python3-numpy libjpeg-turbo-progs sox libopenal1 python3-scipy lame mpg123 libmpg123-dev"
JOBS=$(nproc 2>/dev/null || echo 2)

case "${1:-}" in
run)
    shift
    need_pkgs $BASE_PKGS
    # Warnings are errors here as in the test build.
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDM_WERROR=ON >/dev/null
    cmake --build build/release --target Duskmere
    exec build/release/Duskmere "$@"
    ;;
test)
    need_pkgs $BASE_PKGS $TEST_PKGS
    # The floors first: no include up a floor, no system header outside the OS modules.
    python3 .ci/floors.py
    # One clang build makes the tests (address and undefined-behaviour sanitizers) and the
    # fuzz targets, which run briefly as tests. The modules are optimised (-O1), the tests'
    # own code is not (it compiles in half the time); line tables are enough for the
    # sanitizers' stacks, and the tests' own code goes without (its frames are named by their
    # functions, its failures by the assertions' own file and line). Modules whose files share
    # no private names compile as unity builds (cmake/DmBuild.cmake). The compiler cache is ccache's own folder, shared by every build on
    # this machine; the sloppiness lets it keep the tests' precompiled header. In depend mode
    # a file missing from the cache is compiled once, without a separate preprocessor run.
    export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
    export CCACHE_DEPEND=1
    cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDM_TEST_FLAGS="-O0 -g0" \
        -DDM_TESTS=ON -DDM_BENCH=ON -DDM_FUZZ=ON -DDM_SANITIZE=address -DDM_WERROR=ON >/dev/null
    cmake --build build/ci -j "$JOBS"
    # The runtime's watch on dynamic thread-local blocks (those of the libraries the tests load:
    # Mesa, OpenAL) takes a block that happens to lie 16 bytes into a page for the header older
    # C libraries put there, and the leak check at exit then reads through the words before
    # it and dies now and then. The blocks are found without it, through the thread's own
    # block table.
    export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    cd build/ci
    # Many tests wait on loopback peers, child processes and timers: two tests per core
    # keep the cores busy (on two cores the run takes 40% less time than with one per core).
    exec ctest --output-on-failure -j "$((JOBS * 2))" --timeout 600
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
