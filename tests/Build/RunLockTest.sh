#!/bin/sh
# A second `./build.sh run` while a run holds its data root (build/run): it ends at once with
# a line that says why, before it touches the running service's files (the ready file and the
# journal stay as they were) and before it installs or builds anything. The script runs from a
# copy in a folder of the test's own, so its data root is that folder's build/run.
set -eu
script="$1"
dir=$(mktemp -d)
holder=""
cleanup() {
    [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
cp "$script" "$dir/build.sh"
svc="$dir/build/run/service"
mkdir -p "$svc"
printf 'auth 127.77.0.1:6112\n' >"$svc/ready"
printf 'service: auth: hello\n' >"$svc/journal.txt"
# The running run: a process that holds the lock, as the first run's service does.
sh -c 'exec 9>>"$0" && flock 9 && exec sleep 120' "$svc/run.lock" &
holder=$!
tries=0
while flock -n "$svc/run.lock" true; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "the holder did not take the lock"; exit 1; }
    sleep 0.1
done

status=0
sh "$dir/build.sh" run >"$dir/out" 2>&1 || status=$?
fail=0
[ "$status" -ne 0 ] || { echo "the second run ended with status 0"; fail=1; }
grep -q "run: another run uses $dir/build/run: its test service or client still runs" "$dir/out" ||
    { echo "no line says why:"; cat "$dir/out"; fail=1; }
[ "$(cat "$svc/ready")" = "auth 127.77.0.1:6112" ] || { echo "the ready file changed"; fail=1; }
[ "$(cat "$svc/journal.txt")" = "service: auth: hello" ] || { echo "the journal changed"; fail=1; }
[ ! -e "$dir/build/release" ] || { echo "it built"; fail=1; }
! grep -q "Installing" "$dir/out" || { echo "it installed"; fail=1; }

# Once the first run has ended, the lock is free again.
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=""
flock -n "$svc/run.lock" true || { echo "the lock stayed taken"; fail=1; }
exit "$fail"
