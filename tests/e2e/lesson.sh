#!/usr/bin/env bash
# A live lesson from the pupil's login to the course page again, driven from outside: SMS login,
# the course page's enter button, the device check, the three-pane lesson, a question answered
# right and one answered wrong, a link-mic invitation accepted and hung up by the teacher, the end
# of the lesson with its rating, the title bar's way out and the program's own close. Checked on
# what lessonsim, its scripted teacher, the program's log and the screen show.
set -euo pipefail
# shellcheck source=e2e.sh
. "${VANTREL_SOURCE_DIR:?}/tests/e2e/e2e.sh"

scenario="$root/tests/e2e/scenarios/lesson.json"
sms_code="$(sed -n 's/.*"smsCode": *"\([0-9]*\)".*/\1/p' "$scenario")"

step "lessonsim starts" drive_start_lessonsim "$scenario"
drive_config
step "the display starts" drive_start_display
drive_start_vantrel

step "the SMS login opens the course page" stage_sms_login
step "the program's log file is found" wait_for 30 program_log
check "the course page is on the screen" not_blank course

enter_class() {
    page_button_of "$(main_window)" 135
    wait_for 60 served "\\[getRoomId\\]"
}
step "the course page's enter button asks for the room" enter_class
step "the device check opens" stage_devicecheck
step "the pupil enters the live lesson" stage_live
check "the live lesson is on the screen" not_blank live
# Courseware on the left, the teacher's camera above the class chat on the right.
three_panes() { window_sized 1440 1080 && window_sized 480 360 && served "page chat ready"; }
check "the live lesson has its three panes" three_panes

step "the first question is answered (B, right)" answer_question B
shoot answered-right
# The teacher ends the first question once answered and asks the second.
step "the second question comes" wait_for 60 served_times "lessonsim: teacher: send$" 3
step "the second question is answered (A, wrong)" answer_question A
shoot answered-wrong
check "the answers are on the screen" not_blank answered-wrong

step "the link-mic invitation is accepted and hung up by the teacher" stage_linkmic
check "the invitation was on the screen" not_blank invitation
check "the hang-up ends the link at the service" wait_for 60 served "\\[microphoneEnd\\]"

step "the hands-up call is answered with a raised hand, picked and hung up" stage_handsup
check "the raised hand was on the screen" not_blank handsup
check "the second link's end was reported" wait_for 60 served_times "\\[microphoneEnd\\]" 2

step "the rating panel comes and the rating is posted" stage_rating
check "the rating panel was on the screen" not_blank rating

step "the pupil leaves through the title bar" leave_lesson
step "the main window comes back" wait_for 60 main_window
live_gone() { ! named_window_shown ThreeSplitScreenTitleWidget && ! window_sized 1440 1080; }
check "the live lesson's window has gone" wait_for 30 live_gone
check "the service heard the pupil leave" wait_for 30 served "\\[leaveLive\\]"
# The log from the leave on, read whole before it is searched: sed piped into a grep -q that
# leaves at the line would be cut off while it still writes the rest, failing the look (pipefail).
refreshed_after_leaving() {
    local after
    after="$(sed -n '/\[leaveLive\]/,$p' "$demo/lessonsim.log")"
    grep -qF "page courseList call viewInteractMsg('REFRESH')" <<<"$after"
}
check "the course page was told to refresh after the lesson" wait_for 30 refreshed_after_leaving
sleep 2
shoot course-after
check "the course page is on the screen again" not_blank course-after

e2e_close_program

drive_stop_lessonsim
log="$(cat "$demo/program-log.path" 2>/dev/null || true)"
check "the program's log was found" test -s "$log"

echo "e2e: lessonsim's records:"
sed 's/^/e2e:   /' "$records" || true

check "the version was asked" record '^request getVersion status=200 code=0$'
check "an SMS code was asked for the mobile" record "^request getVerification status=200 code=0 mobile=$mobile\$"
check "the SMS login was accepted" record "^request loginFast status=200 code=0 mobile=$mobile\$"
check "the login is an SMS one" record "^login sms mobile=$mobile accepted=yes\$"
check "the room of the lesson was asked" record '^request getRoomId status=200 code=0 lesson_id=3101$'
check "the lesson was entered" record '^request enterLive status=200 code=0 lessonId=3101 studentId=52001$'
check "the pupil signed in" record '^signIn lesson=3101 student=52001 coins=5$'
# The choice travels coded: A is "1", B is "2".
check "the first answer is B, right, with its duration" \
    record '^answer lesson=3101 correct=yes coins=3 .*"duration":[0-9]+,.*"problemId":"p-3101-1","select":"2"'
check "the second answer is A, wrong, with its duration" \
    record '^answer lesson=3101 correct=no coins=0 .*"duration":[0-9]+,.*"problemId":"p-3101-2","select":"1"'
check "each question was answered once" test "$(grep -c '^answer ' "$records")" -eq 2
check "the link's end was reported" record '^microphoneEnd room=lesson3101 student=52001 '
check "the rating was posted: five stars, a tag and the pupil's words" \
    record '^rating coins=2 .*"content":"Clear and fun\.","labels":"[^"]+","score":5,'
check "the pupil left the lesson at the service" record '^request leaveLive status=200 code=0 studentId=52001$'
check "the teacher received the acceptance" record '^teacher received MICROPHONE_APP_AGREE from=52001 '
check "the teacher hung up" teacher_did 'hangUp$'
check "the teacher ended the class and left" teacher_did 'leave$'
check "no step of the teacher was skipped or failed" bash -c "! grep -E 'lessonsim: teacher: .*(skipped|failed)' '$demo/lessonsim.log'"
check "the teacher received the raised hand" record '^teacher received MICROPHONE_HANDUP from=52001 '
check "the teacher picked the hand" record '^teacher step pickHand done'
check "the teacher's log shows the acceptance" teacher_did 'received MICROPHONE_APP_AGREE from 52001'

logged_in_program() { grep -q "$1" "$log"; }
check "the program logged the SMS login" logged_in_program "快速登录中"
check "the program logged entering the lesson" logged_in_program "进入直播"
check "the program logged both uploads of an answer" test "$(grep -c "答题结果上传中" "$log")" -eq 2
check "the program logged the invitation" logged_in_program "显示同意窗口"
check "the program logged the rating" logged_in_program "提交课程评价"
check "the program logged leaving the lesson" logged_in_program "离开直播间"
check "the SMS code never reached the program's log" bash -c "! grep -q '$sms_code' '$log'"

e2e_finish
