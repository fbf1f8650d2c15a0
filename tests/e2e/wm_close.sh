#!/usr/bin/env bash
# The window manager's close (Alt+F4, the taskbar's close) of the live window in the middle of a
# two-pane lesson, the service slow to answer the leave: the program leaves the lesson as the quit
# signals make it do, the service hears of the leave, and the program ends through its normal exit
# with status 0, leaving nothing of its single-instance lock. Xvfb has no window manager: xwatch
# sends the window the close request one would (WM_DELETE_WINDOW).
set -euo pipefail
. "$(dirname "$0")/e2e.sh"
# shellcheck source=devices.sh
. "$root/tests/e2e/devices.sh"

step "lessonsim with a two-pane lesson in class, slow to answer the leave" \
    drive_start_lessonsim "$root/tests/e2e/scenarios/twopane.json" --fault leaveLive=delay:500
drive_config
step "a display" drive_start_display

# The single-instance lock's files in the run's temporary folder. An entry that goes while find
# looks (a folder of the engine's, cleaned up) makes find complain and fail, the list still right:
# under set -e a bare `left="$(lock_files)"` would end the test there.
lock_files() { find "$TMPDIR" -mindepth 1 \( -name 'qipc_*' -o -name Vantrel \) 2>/dev/null || true; }
# The live window itself, by its title: the top-level window (its panes are native windows of their
# own, which a window manager never asks to close), the one of that title that is mapped.
live_window() { window_appears 10 "OrvessaTavrin学生端"; }

drive_start_vantrel
pupil_enters_lesson
step "the two-pane live window is shown" wait_for 30 two_pane_shown

step "the program's log file is known" wait_for 30 program_log
live="$(live_window)" || { show_windows; step "the live window is found by its title" false; }
check "the live window found covers the screen" test "$(windows | awk -v id="$live" '$1==id{print $4 "x" $5}')" = 1920x1080
step "the window manager asks the live window to close" "$build/out/xwatch" --close "$live"
program_ended() { ! ps -o stat= -p "$vantrel" | grep -qv Z; }
step "the program ends" wait_for 60 program_ended
status=0
wait "$vantrel" || status=$?
check "the program ends with status 0 (it gave $status)" test "$status" -eq 0
check "the service was told of the leave" served '\[leaveLive\]'
check "the program waited for the service's answer" program_logged "the service has answered the leave"
left="$(lock_files)"
check "nothing of the single-instance lock is left in $TMPDIR${left:+ (left: $left)}" test -z "$left"
drive_stop_lessonsim
check "lessonsim recorded the leave" record '^request leaveLive '
e2e_finish
