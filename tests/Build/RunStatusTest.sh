#!/bin/sh
# `./build.sh run` ends with the status the README gives: a service switch the service refuses
# (a name it does not know, a value it does not take) ends the run with the service's status 2 and
# its one line; a command line the client refuses ends it with the client's status 2; a client
# that ends by design (-exit) ends it with 0. Every time the service is stopped with the run. The
# data root it makes is the user's alone (0700).
# The script runs from a copy in a folder of the test's own, with this build's programs as its
# build/release and a cmake that builds nothing (what the run command builds is checked by the
# test command's own g++ build).
set -eu
script="$1"
service="$2"
client="$3"
record="$4"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$script" "$dir/build.sh"
mkdir -p "$dir/build/release" "$dir/bin"
ln -s "$service" "$dir/build/release/DuskmereTestService"
ln -s "$client" "$dir/build/release/Duskmere"
ln -s "$record" "$dir/build/release/DuskmereInstallRecord"
printf '#!/bin/sh\nexit 0\n' >"$dir/bin/cmake"
chmod +x "$dir/bin/cmake"
fail=0
# want: the status; words: what its last line says ("" for any); then the run's arguments.
check() {
    want="$1"
    words="$2"
    shift 2
    status=0
    PATH="$dir/bin:$PATH" sh "$dir/build.sh" run "$@" >"$dir/out" 2>&1 </dev/null || status=$?
    [ "$status" -eq "$want" ] || { echo "run $*: status $status, not $want:"; cat "$dir/out"; fail=1; }
    [ -z "$words" ] || grep -qF -- "$words" "$dir/out" || { echo "run $*: no line says \"$words\":"; cat "$dir/out"; fail=1; }
    # The service ended with the run: nothing holds the run's lock any more.
    flock -n "$dir/build/run/service/run.lock" true || { echo "run $*: the service still runs"; fail=1; }
}
check 2 "the test service did not start:" --bogus 1
check 2 "--bogus" --bogus 1
check 2 "the test service did not start:" --vendor sometimes
check 2 "" -nosuchoption
check 0 "" -exit
# The data root the run makes (and the service's folder in it) are the user's alone, as the
# program's own roots are.
for d in "$dir/build/run" "$dir/build/run/service"; do
    [ "$(stat -c %a "$d")" = 700 ] || { echo "$d has mode $(stat -c %a "$d"), not 700"; fail=1; }
done
exit "$fail"
