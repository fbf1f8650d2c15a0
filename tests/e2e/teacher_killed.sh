#!/usr/bin/env bash
# The teacher's process dies mid-lesson (SIGKILL), while the pupil has its question open: the broker's
# will messages tell the classroom, the service ends a lesson whose teacher is gone
# ("lessonEndsWhenGone"), and the pupil's program, asking the room status when the teacher's stream
# leaves, shows the lesson as over, ends the question that nobody will end now and offers the rating,
# which the pupil can give.
set -euo pipefail
. "$VANTREL_SOURCE_DIR/tests/e2e/e2e.sh"
. "$root/tests/e2e/faults.sh"

scenario="$scenarios/teacher-killed.json"
step "lessonsim starts without a teacher" drive_start_lessonsim "$scenario" --no-teacher
step "the teacher starts in a process of its own" drive_start_teacher "$scenario"
program_in_lesson

step "the teacher's question opens" wait_for 90 question_shown
step "lessonsim sees the teacher in the classroom" \
    wait_for 30 served "the teacher of lesson 3101 is in the classroom"
status_asked="$(served_count "\\[getCourseStatus\\]")"

kill -KILL "$teacher"
wait "$teacher" 2>/dev/null || true
echo "e2e: the teacher's process (pid $teacher) was killed"

check "the broker's will tells lessonsim that the teacher died" \
    wait_for 30 served "the teacher of lesson 3101 left the classroom (its process died)"
check "the program asks for the room status when the teacher's stream leaves" \
    wait_for 60 served_at_least "\\[getCourseStatus\\]" $((status_asked + 1))
check "the program asks whether the lesson may be rated" wait_for 60 served "\\[canAssessment\\]"
check "the question ends with the lesson" wait_for 30 not_question_shown
shoot teacher-gone
step "the rating is offered" wait_for 60 named_window_shown ClassroomAssessmentWidget
step "the pupil rates the lesson" rate_in "$(named_window_id ClassroomAssessmentWidget)"
check "the rating panel goes" wait_for 30 rating_gone
# What the pupil is left with: the class-over picture on the courseware pane.
check "the rating's coin award goes" wait_for 30 overlays_gone
shoot class-over
check "the program is still running" vantrel_alive
step "the pupil leaves through the title bar" leave_through_title_bar

kill "$vantrel" 2>/dev/null || true
drive_stop_lessonsim
check "no answer was posted" [ "$(answers_served)" -eq 0 ]
check "the rating was recorded" record "^rating "
e2e_finish
