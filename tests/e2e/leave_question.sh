#!/usr/bin/env bash
# Leaving is final at once: the pupil leaves a three-pane lesson through the title bar while the
# service takes three seconds to answer the leave, and the teacher puts up a question right after
# the click. The course page comes back, no window of the lesson shows (no question dialog, no live
# window), and no answer reaches the service, also after the leave's late reply.
set -euo pipefail
. "$(dirname "$0")/e2e.sh"
# shellcheck source=devices.sh
. "$root/tests/e2e/devices.sh"

step "lessonsim with a three-pane lesson, slow to answer the leave" \
    drive_start_lessonsim "$root/tests/e2e/scenarios/leave-question.json" --fault leaveLive=delay:3000
drive_config
step "a display" drive_start_display
drive_start_vantrel
pupil_enters_lesson
step "the program's log file is found" wait_for 30 program_log

step "the pupil leaves through the title bar" leave_lesson
step "the service is asked about the leave" wait_for 30 served '\[leaveLive\]'
step "the teacher puts up a question right after" wait_for 30 teacher_did "send"
step "the course page comes back" wait_for 30 main_window
step "the service's late reply to the leave arrives" wait_for 30 program_logged "the service has answered the leave"
sleep 1
shoot left
echo "e2e: the program's windows after the leave:"
show_windows 2>&1 | sed 's/^drive:/e2e:/'
check "the course page shows" main_window
check "no question dialog shows" not question_window
for name in ChoiceQuestionDialog ThreeSplitScreenWidget ThreeSplitScreenTitleWidget TransparencyWidget \
    CorrectDialog MistakeDialog StopAnswerDialog Toast; do
    check "no $name is mapped" not named_window_shown "$name"
done
check "the program runs on" kill -0 "$vantrel"

kill -TERM "$vantrel"
status=0
wait "$vantrel" || status=$?
check "the program ends with status 0 (it gave $status)" test "$status" -eq 0
drive_stop_lessonsim
check "the service heard of one leave" test "$(grep -c '\[leaveLive\]' "$demo/lessonsim.log" || true)" -eq 1
check "no answer was posted" not served '\[answer\]'
check "lessonsim recorded no answer" not record '^answer '
e2e_finish
