#!/bin/sh
# Duskmere: set-up, build, run and test on Debian 12.
#   ./build.sh run    installs what is needed, builds and starts the client (against the
#                     project's own test service unless -authsrv names a server)
#   ./build.sh test   installs what is needed, builds and runs every test
#   ./build.sh tsan   installs what is needed, builds and runs every test under ThreadSanitizer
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
        # Beside an automatic update the package manager's locks are taken for a while: apt-get
        # waits for them (up to ten minutes) instead of failing at once. The lists' lock of the
        # update is not covered by that wait on every apt version, so the update is tried again.
        tries=0
        until $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq; do
            tries=$((tries + 1))
            if [ "$tries" -ge 30 ]; then
                echo "apt-get update kept failing" >&2
                exit 1
            fi
            echo "apt-get update failed (the package manager may be busy): trying again in 10 s" >&2
            sleep 10
        done
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq $missing
    fi
}

BASE_PKGS="cmake ninja-build g++ ccache libegl-dev libgl-dev libgl1-mesa-dri libx11-dev"
# Loaded at run time: OpenAL for the program's sound (without it the game is silent), X Render
# for colour cursors (without it they have two colours).
RUN_PKGS="libopenal1 libxrender1"
# The test service that the first run starts: OpenSSL's big numbers and zlib's CRC-32.
SERVICE_PKGS="libssl-dev zlib1g-dev"
TEST_PKGS="xvfb libgtest-dev libgmock-dev libbenchmark-dev clang lld libclang-rt-14-dev libssl-dev zlib1g-dev python3 libsquish-dev python3-pil python3-numpy libjpeg-turbo-progs sox libopenal1 libxrender1 libxfixes3 python3-scipy lame mpg123 libmpg123-dev"
JOBS=$(nproc 2>/dev/null || echo 2)

# The program as a player builds it: g++ (the system's compiler), Release, in the folder given
# ($1), for the targets given after it. A warning never stops a player's build: another version of
# the compiler may warn where ours does not, and a player cannot mend the code. The test command
# makes the same build with warnings as errors ($DM_RELEASE_WERROR=ON, folder build/gcc), so that
# such a warning stops the team's checks instead. $DM_RELEASE_NICE runs the tools at a lower
# priority.
release_build() {
    rb_dir=$1
    shift
    ${DM_RELEASE_NICE:-} cmake -S . -B "$rb_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DDM_WERROR="${DM_RELEASE_WERROR:-OFF}" -DDM_SERVICE=ON >/dev/null
    ${DM_RELEASE_NICE:-} cmake --build "$rb_dir" --target "$@"
}
# What `./build.sh run` builds: the client, the test service, the install record and the
# portal login library that the service's login offers.
RELEASE_TARGETS="Duskmere DuskmereTestService DuskmereInstallRecord DmLoginClientService"

case "${1:-}" in
run)
    shift
    # Arguments of the form "--switch value" are the test service's (its content switches,
    # README); every other argument is the client's. The service's switches come after the
    # default town's, so they add to it or change it ("--vendor none").
    svcargs=""
    n=$#
    while [ "$n" -gt 0 ]; do
        a=$1
        shift
        n=$((n - 1))
        case "$a" in
        --*)
            if [ "$n" -lt 1 ]; then
                echo "$0 run: the test service's switch $a needs a value (see the README's test service)" >&2
                exit 2
            fi
            svcargs="$svcargs $a $1"
            shift
            n=$((n - 1))
            ;;
        *) set -- "$@" "$a" ;; # the client's, in their order
        esac
    done
    # With -authsrv the client goes to the servers it names; without, to the project's own
    # test service, started here on loopback and stopped when the client exits.
    own=1
    for a in "$@"; do
        case "$a" in -authsrv* | /authsrv*) own=0 ;; esac
    done
    if [ "$own" = 0 ] && [ -n "$svcargs" ]; then
        echo "$0 run: the test service's switches ($svcargs ) mean nothing with -authsrv, which names other servers" >&2
        exit 2
    fi
    if [ "$own" = 0 ]; then
        need_pkgs $BASE_PKGS $RUN_PKGS $SERVICE_PKGS
        release_build build/release Duskmere DuskmereInstallRecord
        # The build's program is the installed copy of its data root (as for the test service
        # below): uninstalled, it would install itself, which needs administrator rights.
        root="${DUSKMERE_ROOT:-}"
        if [ -z "$root" ]; then
            case "${XDG_DATA_HOME:-}" in
            /*) root="$XDG_DATA_HOME/Duskmere" ;;
            *) root="$HOME/.local/share/Duskmere" ;;
            esac
        fi
        # The data root and the folders made on the way to it are the user's alone, as the
        # program makes them.
        (umask 077 && mkdir -p "$root")
        DUSKMERE_ROOT="$root" build/release/DuskmereInstallRecord build/release/Duskmere
        exec build/release/Duskmere "$@"
    fi
    # The client's own data root; the service's key, hosts and ready files and its journal.
    root="$(pwd)/build/run"
    svc="$root/service"
    mkdir -p build
    (umask 077 && mkdir -p "$svc")
    # One run at a time on this data root: a second one would remove the running service's
    # ready file and cut its journal (and rebuild the programs under it). The lock is taken
    # before anything is touched and held as long as this script, the service or the client
    # runs (they inherit it).
    exec 9>>"$svc/run.lock"
    if ! flock -n 9; then
        echo "$0 run: another run uses $root: its test service or client still runs (its journal: $svc/journal.txt); stop that one first" >&2
        exit 1
    fi
    # What only sets up does not keep the lock (nothing it leaves running holds it).
    need_pkgs $BASE_PKGS $RUN_PKGS $SERVICE_PKGS 9>&-
    # shellcheck disable=SC2086
    release_build build/release $RELEASE_TARGETS 9>&-
    rm -f "$svc/ready"
    auth=127.77.0.1
    # The default town serves what its switches allow together: a merchant, a party, a guild,
    # the inventory, skills, a townsperson who talks, another player who leads a group alone
    # (and the town's quest).
    town="--vendor served --party served --guild served --inventory served --skills served --townsperson talks --notices served"
    # A switch the service does not know ends the run here with the service's one-line reason.
    # shellcheck disable=SC2086
    build/release/DuskmereTestService --auth "$auth:6112" --game 127.77.0.2 --files 127.77.0.3 \
        --key "$svc/server.key" --hosts "$svc/hosts" --ready "$svc/ready" --tables "$svc/tables.txt" \
        $town $svcargs >"$svc/journal.txt" 2>&1 &
    service=$!
    # The service may have ended already (a switch it refused): the trap's kill then fails, and it
    # must not turn the run's own status into 1.
    trap 'kill "$service" 2>/dev/null || true' EXIT
    trap 'exit 130' INT TERM
    tries=0
    while [ ! -f "$svc/ready" ]; do
        if ! kill -0 "$service" 2>/dev/null || [ "$tries" -ge 300 ]; then
            # A refused switch is one line of the service's own; anything longer is shown whole.
            if [ "$(wc -l <"$svc/journal.txt")" -le 1 ]; then
                echo "$0 run: the test service did not start: $(sed 's/^DuskmereTestService: //' "$svc/journal.txt")" >&2
            else
                echo "$0 run: the test service did not start:" >&2
                cat "$svc/journal.txt" >&2
            fi
            # The service's own status (2: a switch it refused), else 1.
            status=1
            if ! kill -0 "$service" 2>/dev/null; then
                wait "$service" || status=$?
            fi
            exit "$status"
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
    echo "Test service on $auth (log in as $(sed -n 's/^account //p' "$svc/ready" | head -n 1 | sed 's| | / |')); its journal: $svc/journal.txt"
    # The build's program is the installed copy of this data root.
    DUSKMERE_ROOT="$root" build/release/DuskmereInstallRecord build/release/Duskmere
    # The client runs beside this script, which passes an interrupt or a stop on to it.
    # The service's world rows fill the map and world tables this build carries empty.
    DUSKMERE_ROOT="$root" DUSKMERE_SERVER_KEY="$svc/server.key" DUSKMERE_HOSTS="$svc/hosts" \
        DUSKMERE_TEST_TABLES="$svc/tables.txt" build/release/Duskmere -authsrv "$auth:6112" "$@" &
    client=$!
    trap 'kill "$client" 2>/dev/null || true' INT TERM
    status=0
    wait "$client" || status=$?
    if kill -0 "$client" 2>/dev/null; then
        status=0
        wait "$client" || status=$?
    fi
    kill "$service" 2>/dev/null || true
    wait "$service" 2>/dev/null || true
    trap - EXIT INT TERM
    exit "$status"
    ;;
test)
    need_pkgs $BASE_PKGS $TEST_PKGS
    # The floors first: no include up a floor, no system header outside the OS modules.
    python3 .ci/floors.py
    # The program as `./build.sh run` builds it (g++, Release, the same targets), with warnings as
    # errors: g++ warns where clang does not, and a player's build is g++'s. It runs beside the
    # clang build and the tests, in a session of its own (its whole process group is stopped when
    # this script ends). Where the kernel groups processes by session (Debian's default), the
    # session's group shares the cores evenly with the rest and its nice value orders it only
    # within its own group: the build then ends early, during the clang build. Measured on two
    # cores, the whole run takes about as long as with the group at the lowest priority, which
    # leaves the build only the tests' idle moments and most of it for after them; the even share
    # has a g++ fault in the log minutes in. Its verdict comes after the tests'. Its log:
    # build/gcc.log.
    mkdir -p build
    gcc_log="$(pwd)/build/gcc.log"
    CC=gcc CXX=g++ DM_RELEASE_WERROR=ON DM_RELEASE_NICE="nice -n 19" \
        setsid sh ./build.sh release-build build/gcc $RELEASE_TARGETS -j "$JOBS" >"$gcc_log" 2>&1 &
    gcc_pid=$!
    trap 'kill -- "-$gcc_pid" 2>/dev/null || true' EXIT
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
    # The C library's allocator asks for huge pages for clang's heap, where the kernel gives them
    # only on request (Debian's default): a large file's compile then takes a tenth of the
    # page faults, and the build about a tenth less processor time.
    GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1" cmake --build build/ci -j "$JOBS"
    # The runtime's watch on dynamic thread-local blocks (those of the libraries the tests load:
    # Mesa, OpenAL) takes a block that happens to lie 16 bytes into a page for the header older
    # C libraries put there, and the leak check at exit then reads through the words before
    # it and dies now and then. The blocks are found without it, through the thread's own
    # block table.
    export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # The leak check skips only what Mesa's driver and its LLVM keep until the process ends.
    export LSAN_OPTIONS="suppressions=$(pwd)/.ci/lsan.supp"
    # Mesa's software rasteriser compiles every shader variant it meets with LLVM's
    # optimisation passes, and under the address sanitizer's allocator one such compile takes
    # seconds to tens of seconds: a fresh machine spent minutes in the interface tests alone.
    # The tests' small surfaces draw as fast without those passes, and to the same pixels.
    export GALLIVM_PERF=nopt
    # The software rasteriser draws in the calling thread: its worker threads only add hand-overs
    # between threads on a machine whose cores the tests already keep busy (on two cores a
    # program test takes about a sixth less processor time without them), and the pictures are
    # the same.
    export LP_NUM_THREADS=0
    cd build/ci
    # Many tests wait on loopback peers, child processes and timers: two tests per core
    # keep the cores busy (on two cores the run takes 40% less time than with one per core).
    # The tests' own waits count only the time a machine of their own would take; the time
    # limit of a test is the guard against one that hangs, long enough for a machine shared
    # with other work.
    status=0
    ctest --output-on-failure -j "$((JOBS * 2))" --timeout 1200 || status=$?
    if wait "$gcc_pid"; then
        echo "The g++ build of the program (as ./build.sh run builds it, warnings as errors) passed."
    else
        echo "The g++ build of the program (as ./build.sh run builds it, warnings as errors) failed ($gcc_log):" >&2
        grep -E -A4 "(error|warning):|FAILED:" "$gcc_log" | head -n 80 >&2 || tail -n 40 "$gcc_log" >&2
        [ "$status" -ne 0 ] || status=1
    fi
    trap - EXIT
    exit "$status"
    ;;
release-build)
    # The test command's g++ build (above); it installs nothing.
    shift
    release_build "$@"
    ;;
tsan)
    need_pkgs $BASE_PKGS $TEST_PKGS
    # A second clang build, in build/tsan, with the thread sanitizer instead of the address
    # one. The benchmarks and fuzz targets stay out: they run in the test build above.
    export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
    export CCACHE_DEPEND=1
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDM_TEST_FLAGS="-O0 -g0" \
        -DDM_TESTS=ON -DDM_BENCH=OFF -DDM_FUZZ=OFF -DDM_SANITIZE=thread -DDM_WERROR=ON >/dev/null
    GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1" cmake --build build/tsan -j "$JOBS"
    # The first report ends its test program, which fails the test. The suppressions cover
    # only the libraries that are not built with the sanitizer (the Mesa driver, OpenAL),
    # whose own threads share memory in ways the sanitizer cannot see.
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/.ci/tsan.supp"
    # Mesa's shader compiles without LLVM's optimisation passes, and draws in the calling
    # thread, as in the test build.
    export GALLIVM_PERF=nopt
    export LP_NUM_THREADS=0
    cd build/tsan
    exec ctest --output-on-failure -j "$((JOBS * 2))" --timeout 1200
    ;;
*)
    echo "usage: $0 run|test|tsan" >&2
    exit 2
    ;;
esac
