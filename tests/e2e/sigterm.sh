#!/usr/bin/env bash
# SIGTERM (a session logout, kill) in the middle of a two-pane lesson: the program leaves the lesson
# as leaving does and ends through its normal exit with status 0, leaving nothing of its
# single-instance lock in the run's temporary folder; the next start comes to the login window as a
# fresh one does. Both start-up times are printed, for reading; neither decides the test. Then, on
# air in a three-pane lesson, SIGTERM and SIGHUP half a second apart: the program still ends with 0,
# and the teacher hears the hang-up and the service the leave.
set -euo pipefail
. "$(dirname "$0")/e2e.sh"
# shellcheck source=devices.sh
. "$root/tests/e2e/devices.sh"

lesson_on_display "$root/tests/e2e/scenarios/twopane.json" "a two-pane lesson in class"

# The single-instance lock's files in the run's temporary folder (segment and semaphore keys, the
# local server's socket). An entry that goes while find looks (a folder of the engine's, cleaned up)
# makes find complain and fail, the list still right: under set -e a bare `left="$(lock_files)"`
# would end the test there.
lock_files() { find "$TMPDIR" -mindepth 1 \( -name 'qipc_*' -o -name Vantrel \) 2>/dev/null || true; }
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

echo "e2e: --- on air, SIGTERM and SIGHUP half a second apart"
# A desktop session that ends the program twice: the clean-up runs once and to its end while the
# service takes its time with the leave; the teacher hears the hang-up.
step "lessonsim with a three-pane lesson whose teacher invites, slow to answer the leave" \
    drive_start_lessonsim "$root/tests/e2e/scenarios/sigterm-onair.json" --fault leaveLive=delay:3000
drive_config
rm -f "$demo/program-log.path"
drive_start_vantrel
pupil_enters_lesson
step "the teacher's invitation comes" wait_for 60 served "teacher: invite"
step "the pupil accepts it and is on air" accept_offer
step "the teacher hears the acceptance" wait_for 30 served "teacher: received MICROPHONE_APP_AGREE"
check "the hang-up button is shown" wait_for 30 named_window_shown HangUpWidget
kill -TERM "$vantrel"
sleep 0.5
kill -HUP "$vantrel" 2>/dev/null || true
status=0
wait "$vantrel" || status=$?
check "the program ends with status 0 (it gave $status)" test "$status" -eq 0
check "the teacher heard the hang-up" wait_for 10 served "teacher: received MICROPHONE_HANGUP"
check "the service was told of the leave" served '\[leaveLive\]'
check "and of the link's end" served '\[microphoneEnd\]'
check "nothing of the single-instance lock is left" test -z "$(lock_files)"
drive_stop_lessonsim
check "lessonsim recorded the hang-up" record '^teacher received MICROPHONE_HANGUP'
check "lessonsim recorded the leave" record '^request leaveLive '
e2e_finish
