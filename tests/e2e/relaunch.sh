#!/usr/bin/env bash
# A program killed (SIGKILL) in a lesson and started again: its single-instance lock and local
# server "Vantrel" are left behind, and the new start must take them over as the first instance
# (no "already running" notice), so that a further start is the one told it is already running.
# The pupil logs in again and enters the same lesson a second time.
set -euo pipefail
. "$(dirname "$0")/e2e.sh"
# shellcheck source=devices.sh
. "$root/tests/e2e/devices.sh"

lesson_on_display "$root/tests/e2e/scenarios/twopane.json" "a two-pane lesson in class"
drive_start_vantrel

echo "e2e: --- in the lesson"
pupil_enters_lesson
step "the two-pane live window is shown" wait_for 30 two_pane_shown
keep_shots first

echo "e2e: --- killed and started again"
killed=$vantrel
kill -KILL "$killed"
status=0
wait "$killed" || status=$?
check "the program was killed" test "$status" -eq 137
check "it left its local server's socket behind" test -S "$TMPDIR/Vantrel"
drive_start_vantrel
step "the new start opens the login window" stage_login
check "it runs on as the first instance" kill -0 "$vantrel"
# A second instance ends before it logs its arguments; the first logs them once per start.
check "it went the first instance's way (its arguments logged)" \
    test "$(grep -c "^argumentList: " "$demo/vantrel.log")" -eq 2

echo "e2e: --- a further start finds it"
restarted=$vantrel
"$build/out/Vantrel" >"$demo/probe.log" 2>&1 &
probe=$!
pids+=("$probe")
step "a further start ends" wait_for 60 not kill -0 "$probe"
status=0
wait "$probe" || status=$?
check "... with exit code 0" test "$status" -eq 0
check "... as a second instance (no start-up of its own)" not grep -q "^argumentList: " "$demo/probe.log"
check "the restarted program runs on" kill -0 "$restarted"

echo "e2e: --- back into the lesson"
step "the pupil logs in again" stage_course
step "the course page shows the enter button again" wait_for 60 enter_button_shown
step "the enter button asks to enter the lesson again" stage_enter
step "the device check opens again" stage_devicecheck
check "lessonsim let the pupil in twice" served_at_least "\\[enterLive\\] -> 200 code 0" 2
press_in "$(window_of 932 670)" Return # 进入直播间
step "the two-pane live window is shown again" wait_for 60 two_pane_shown
check "the teacher sees the pupil in the channel again" \
    wait_for 60 served_at_least "teacher: pupil 52001 in the channel" 2
sleep 3
shoot live-again
check "the lesson is drawn" not_blank live-again
check "lessonsim let the pupil in exactly twice" test "$(grep -c '\[enterLive\] -> 200 code 0' "$demo/lessonsim.log")" -eq 2

drive_stop_lessonsim
check "lessonsim recorded both logins" \
    test "$(grep -c "^login password mobile=$mobile accepted=yes" "$records")" -eq 2
e2e_finish
