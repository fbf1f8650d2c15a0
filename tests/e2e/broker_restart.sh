#!/usr/bin/env bash
# The classroom broker restarts mid-lesson (its process stopped, a pause, started again on the same
# port, its retained state gone): the pupil's program and the teacher reconnect on their own, and the
# lesson goes on: the teacher's next question reaches the pupil and the answer is posted.
set -euo pipefail
. "$VANTREL_SOURCE_DIR/tests/e2e/e2e.sh"
. "$root/tests/e2e/faults.sh"

step "lessonsim starts" drive_start_lessonsim "$scenarios/broker-restart.json" --broker-restart-pause 3000
program_in_lesson

step "the first question is answered" answer_question 1
step "the teacher ends the first question" wait_for 60 served_at_least "teacher: send" 2

kill -USR1 "$lessonsim"
step "the broker stops" wait_for 30 served "broker stopped"
step "the broker starts again on its port" wait_for 60 served "broker restarted on $broker"
check "the pupil and the teacher are back in the channel" wait_for 90 served "broker back: all"
check "the program is still running" vantrel_alive
step "the teacher's next question reaches the pupil and is answered" answer_question 2
check "the teacher ends the second question" wait_for 60 served_at_least "teacher: send" 4
shoot after-restart
check "the program noticed the outage" logged "网络中断，正在重连"
step "the pupil leaves through the title bar" leave_through_title_bar

kill "$vantrel" 2>/dev/null || true
drive_stop_lessonsim
check "both answers were recorded" [ "$(grep -c '^answer lesson=3101' "$records")" -eq 2 ]
check "the second answer is the second question's" record '^answer lesson=3101 .*"problemId":"p-3101-2"'
e2e_finish
