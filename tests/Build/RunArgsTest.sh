#!/bin/sh
# `./build.sh run` hands "--switch value" pairs to the test service and the rest to the client.
# What cannot work ends at once with one line that says why, before anything is installed or
# built: a service switch without its value, and service switches beside -authsrv (which names
# other servers). The script runs from a copy in a folder of the test's own.
set -eu
script="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$script" "$dir/build.sh"
fail=0
check() {
    want="$1"
    shift
    status=0
    sh "$dir/build.sh" run "$@" >"$dir/out" 2>&1 || status=$?
    [ "$status" -eq 2 ] || { echo "run $*: status $status, not 2"; fail=1; }
    [ "$(wc -l <"$dir/out")" -eq 1 ] || { echo "run $*: not one line:"; cat "$dir/out"; fail=1; }
    grep -qF "$want" "$dir/out" || { echo "run $*: no line says \"$want\":"; cat "$dir/out"; fail=1; }
    [ ! -e "$dir/build" ] || { echo "run $*: it built or made its data root"; fail=1; }
}
check "the test service's switch --inventory needs a value" -windowed --inventory
check "mean nothing with -authsrv" --vendor served -authsrv 10.0.0.1
exit "$fail"
