#!/usr/bin/env bash
# Kick-out: a pupil in a two-pane lesson (password login) logs in again on another device (a second
# Vantrel with folders and a display of its own) and enters the same lesson there. The classroom
# broker's newer session ends the first one: the first device shows the notice
#   您的账号已在其他设备登录。如非本人操作，建议检查账号安全
# and "我知道了" takes it back to the login window, while the other device stays in the lesson.
set -euo pipefail
. "$(dirname "$0")/e2e.sh"
# shellcheck source=devices.sh
. "$root/tests/e2e/devices.sh"

lesson_on_display "$root/tests/e2e/scenarios/twopane.json" "a two-pane lesson in class"
drive_start_vantrel

echo "e2e: --- the first device"
pupil_enters_lesson
step "the two-pane live window is shown" wait_for 30 two_pane_shown
check "the live window is drawn" not_blank live
keep_shots first

echo "e2e: --- the same pupil on a second device"
step "a second device with folders and a display of its own" start_second_device "$demo/second"
step "its login window opens" stage_login
step "the pupil logs in there with the password" stage_course
step "its course page shows the enter button" wait_for 60 enter_button_shown
check "lessonsim took the second login" served_at_least "\\[login\\] -> 200 code 0" 2
step "the second device asks to enter the same lesson" stage_enter
step "its device check opens" stage_devicecheck
check "lessonsim let the pupil in twice" served_at_least "\\[enterLive\\] -> 200 code 0" 2
press_in "$(window_of 932 670)" Return # 进入直播间
step "the second device shows the lesson" wait_for 60 two_pane_shown
keep_shots second

echo "e2e: --- the first device is out"
on_first
step "the first device shows the kick-out notice" wait_for 60 notice_window
notice="$(notice_window)"
check "the notice is the program's message box" named_window_shown MessageBox
sleep 1
shoot kicked
check "the notice is drawn" not_blank kicked
click_in "$notice" 383 237 # 我知道了
step "the first device is back at its login window" wait_for 30 window_sized 494 636
check "the notice has gone" not named_window_shown MessageBox
check "the live window has gone" not two_pane_shown
check "the first program runs on" kill -0 "$first"
sleep 1
shoot first-login-again
check "the login window is drawn" not_blank first-login-again

echo "e2e: --- the second device stays"
on_second
sleep 2
check "the second device is still in the lesson" two_pane_shown
check "... and was shown no notice" not named_window_shown MessageBox
shoot second-stays
check "its lesson is drawn" not_blank second-stays

drive_stop_lessonsim
check "lessonsim recorded both password logins" \
    test "$(grep -c "^login password mobile=$mobile accepted=yes" "$records")" -eq 2
e2e_finish
