#!/usr/bin/env bash
# SIGTERM (a session logout, kill) in the middle of a two-pane lesson: the program leaves the lesson
# as leaving does and ends through its normal exit with status 0, leaving nothing of its
# single-instance lock in the run's temporary folder; the next start comes to the login window as a
# fresh one does. Both start-up times are printed, for reading; neither decides the test.
set -euo pipefail
. "$(dirname "$0")/e2e.sh"
# shellcheck source=devices.sh
. "$root/tests/e2e/devices.sh"

lesson_on_display "$root/tests/e2e/scenarios/twopane.json" "a two-pane lesson in class"

# The single-instance lock's files in the run's temporary folder (segment and semaphore keys, the
# local server's socket).
lock_files() { find "$TMPDIR" -mindepth 1 \( -name 'qipc_*' -o -name Vantrel \) 2>/dev/null; }
# start_to_login: starts the program; start_ms holds the milliseconds until its login window shows.
start_to_login() {
    local began
    began=$(date +%s%N)
    drive_start_vantrel
    wait_for 60 window_sized 494 636 || return 1
    start_ms=$(( ($(date +%s%N) - began) / 1000000 ))
}

step "a fresh start reaches the login window" start_to_login
first_start_ms=$start_ms
echo "e2e: a fresh start reached the login window in $first_start_ms ms"
pupil_enters_lesson
step "the two-pane live window is shown" wait_for 30 two_pane_shown
check "the lock's files are in the run's temporary folder while it runs" test -n "$(lock_files)"

echo "e2e: --- SIGTERM"
leaves_before="$(grep -c '\[leaveLive\]' "$demo/lessonsim.log" || true)"
kill -TERM "$vantrel"
status=0
wait "$vantrel" || status=$?
check "the program ends with status 0 (it gave $status)" test "$status" -eq 0
check "the service was told of the leave" served_at_least '\[leaveLive\]' $((leaves_before + 1))
left="$(lock_files)"
check "nothing of the single-instance lock is left in $TMPDIR${left:+ (left: $left)}" test -z "$left"

echo "e2e: --- the next start"
step "the next start reaches the login window" start_to_login
next_start_ms=$start_ms
echo "e2e: start-up to the login window: fresh $first_start_ms ms, after the SIGTERM'd run $next_start_ms ms"
check "the next start is a first instance (its login window shows)" window_sized 494 636
kill -TERM "$vantrel"
status=0
wait "$vantrel" || status=$?
check "the program at its login window ends with status 0 too (it gave $status)" test "$status" -eq 0
check "and leaves nothing of its lock either" test -z "$(lock_files)"

drive_stop_lessonsim
e2e_finish
