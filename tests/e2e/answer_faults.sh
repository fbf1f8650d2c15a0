#!/usr/bin/env bash
# The service refuses the pupil's answers (an HTTP error, then a reply whose code is not 0) and then
# leaves one unanswered: each time the pupil is told that the answer did not get through, the
# unanswered post is given up within the program's 30-second limit, meanwhile the window answers
# (the title bar comes in), the next question opens afterwards and its answer is posted.
set -euo pipefail
. "$VANTREL_SOURCE_DIR/tests/e2e/e2e.sh"
. "$root/tests/e2e/faults.sh"

step "lessonsim starts" drive_start_lessonsim "$scenarios/answer-faults.json" \
    --fault answer=status:500 --fault answer=envelope:40003 --fault answer=hang
program_in_lesson

# notices N: the program has logged N answers that did not get through.
notices() { [ "$(grep -c "ChoiceQuestionDialog::submitAnswer" "$demo/vantrel.log" || true)" -ge "$1" ]; }

# watch_for_notice SECONDS: watches, from before the answer that brings it, for the notice of an
# answer that did not get through: a toast shown for two seconds, which a look after the answer could
# miss on a busy machine. The previous notice has gone first.
toast_gone() { ! toast_shown; }
watch_for_notice() { wait_for 20 toast_gone && watch_window "$1" Toast; }

step "no notice is up" watch_for_notice 150
step "the first question is answered" answer_question 1
check "lessonsim refused the first answer with HTTP 500" served "\\[answer\\] -> 500"
check "the pupil is told that the refused answer did not get through" window_was_shown
check "the program logs the refusal" wait_for 20 notices 1

step "the first notice has gone" watch_for_notice 150
step "the second question is answered" answer_question 2
check "lessonsim refused the second answer with code 40003" served "\\[answer\\] -> 200 code 40003"
check "the pupil is told again" window_was_shown
check "the program logs the second refusal" wait_for 20 notices 2

step "the second notice has gone" watch_for_notice 240
step "the third question is answered" answer_question 3
check "lessonsim leaves the third answer unanswered" served "\\[answer\\] -> no reply"
stalled_at=$(date +%s)
check "the title bar comes in while the answer is waiting" wait_for 30 title_bar_called
shoot waiting-for-answer
check "the pupil is told that the unanswered post was given up" window_was_shown
given_up_at=$(date +%s)
echo "e2e: the unanswered post was given up after $((given_up_at - stalled_at)) s"
check "the program logs the third failure" wait_for 20 notices 3
step "the next question opens and its answer is posted" answer_question 4
check "the fourth answer was accepted" wait_for 20 served "\\[answer\\] -> 200 code 0"
check "the program is still running" vantrel_alive
step "the pupil leaves through the title bar" leave_through_title_bar

kill "$vantrel" 2>/dev/null || true
drive_stop_lessonsim
check "only the accepted answer was recorded" [ "$(grep -c '^answer lesson=3101' "$records")" -eq 1 ]
check "the recorded answer is the fourth question's" record '^answer lesson=3101 .*"problemId":"p-3101-4"'
e2e_finish
