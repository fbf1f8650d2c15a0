#!/usr/bin/env bash
# Thrown out while on air: in a three-pane lesson the pupil accepts the teacher's invitation (on
# air, with the own cell and the hang-up button), raises a hand in the teacher's hands-up call (the
# lower-hand button) and has the teacher's question open, when the same pupil logs in on a second
# device (a second Vantrel with folders and a display of its own) and enters the lesson there. After the notice's "我知道了" the login window shows alone:
# no cell, name tag, button, question or offer of the lesson stays mapped. The pupil logs in again,
# enters the lesson once more and leaves it: that leave asks nothing and sends no lowered hand, no
# hang-up and no end-of-link request; the teacher hears of no such message at all.
set -euo pipefail
. "$(dirname "$0")/e2e.sh"
# shellcheck source=devices.sh
. "$root/tests/e2e/devices.sh"

lesson_on_display "$root/tests/e2e/scenarios/kickout-onair.json" "a three-pane lesson in class"
drive_start_vantrel

pupil_enters_lesson

step "the teacher's invitation comes" wait_for 60 served "teacher: invite"
step "the pupil accepts it and is on air" accept_offer
step "the teacher hears the acceptance" wait_for 30 served "teacher: received MICROPHONE_APP_AGREE"
step "the teacher's hands-up call comes" wait_for 60 served "teacher: handsUp"
step "the pupil raises a hand" accept_offer
step "the teacher sees the hand" wait_for 30 served "teacher: received MICROPHONE_HANDUP"
step "the teacher's question is open" wait_for 60 question_window
check "the hang-up button is shown" named_window_shown HangUpWidget
check "the lower-hand button is shown" named_window_shown CancleHandsUpWidget
sleep 1
shoot onair
echo "e2e: the program's windows on air:"
show_windows 2>&1 | sed 's/^drive:/e2e:/'

echo "e2e: --- the same pupil on a second device"
step "a second device with folders and a display of its own" start_second_device "$demo/second"
step "its login window opens" stage_login
step "the pupil logs in there with the password" stage_course
step "its course page shows the enter button" wait_for 60 enter_button_shown
step "the second device asks to enter the same lesson" stage_enter
step "its device check opens" stage_devicecheck
press_in "$(window_of 932 670)" Return # 进入直播间
step "the second device is in the lesson" wait_for 60 window_sized 1440 1080
keep_shots second

echo "e2e: --- the first device is out"
on_first
step "the kick-out notice shows" wait_for 60 notice_window
notice="$(notice_window)"
sleep 1
shoot kicked
click_in "$notice" 383 237 # 我知道了
step "the login window shows" wait_for 30 window_sized 494 636
sleep 3
shoot kicked-login
echo "e2e: the program's windows after the kick-out:"
show_windows 2>&1 | sed 's/^drive:/e2e:/'
login_alone() { [ "$(windows | wc -l)" -eq 1 ] && window_sized 494 636; }
check "the login window shows alone" login_alone
for name in VideoLinkWheatWidget UsernameWidget HangUpWidget CancleHandsUpWidget TransparencyWidget \
    InteractiveInvitedDialog ChoiceQuestionDialog ThreeSplitScreenWidget ThreeSplitScreenTitleWidget; do
    check "no $name is mapped" not named_window_shown "$name"
done
check "the program runs on" kill -0 "$vantrel"

echo "e2e: --- the next lesson"
teacher_heard_before="$(grep -c 'teacher: received MICROPHONE_' "$demo/lessonsim.log" || true)"
leaves_before="$(grep -c '\[leaveLive\]' "$demo/lessonsim.log" || true)"
enters_before="$(grep -c '\[enterLive\]' "$demo/lessonsim.log" || true)"
pages_before="$(grep -c 'page courseList ready' "$demo/lessonsim.log" || true)"
# The login window comes back on its password page (where the pupil logged in before).
log_in_again() {
    local login
    login="$(window_of 494 636)" || return 1
    click_in "$login" 247 230
    xdotool type --delay 50 "$mobile"
    click_in "$login" 247 316
    xdotool type --delay 50 "$password"
    click_in "$login" 247 468
    wait_for 60 main_window >/dev/null
}
step "the pupil logs in again" log_in_again
step "the course page is ready again" wait_for 60 served_at_least "page courseList ready" $((pages_before + 1))
enter_again() {
    sleep 2
    page_button_of "$(main_window)" 135
    wait_for 30 served_at_least '\[enterLive\]' $((enters_before + 1))
}
step "the course page's enter button asks to enter the lesson" enter_again
step "the device check opens" wait_for 30 window_sized 932 670
step "the pupil enters the room again" stage_live
step "the pupil leaves through the title bar" leave_lesson
step "the main window comes back, with no question asked" wait_for 30 main_window
check "no message box asked" not named_window_shown MessageBoxDiallog
check "the service heard the leave" wait_for 30 served_at_least '\[leaveLive\]' $((leaves_before + 1))
check "the teacher heard no lowered hand, no hang-up, nothing about the link" \
    test "$(grep -c 'teacher: received MICROPHONE_' "$demo/lessonsim.log" || true)" -eq "$teacher_heard_before"
check "no end of a link was reported" not served '\[microphoneEnd\]'

drive_stop_lessonsim
check "lessonsim recorded no lowered hand or hang-up from the pupil" \
    not grep -qE 'MICROPHONE_(CANCEL_HANDUP|HANGUP)' "$records"
check "lessonsim recorded no link's end" not record '^microphoneEnd'
e2e_finish
