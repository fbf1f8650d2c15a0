#!/usr/bin/env bash
# The replays of recorded lessons from the course page, driven from outside: a three-pane lesson's
# full-screen replay (left through its title bar) and a two-pane lesson's replay with its chat
# replay page beside the video (left with Ctrl+F4); each time the main window comes back. Checked
# on what lessonsim, the program's log and exit code and the screen show, and on the chat replay
# page following the video's clock.
set -euo pipefail
# shellcheck source=e2e.sh
. "${VANTREL_SOURCE_DIR:?}/tests/e2e/e2e.sh"

scenario="$root/tests/e2e/scenarios/replay.json"

# A generated clip, long enough for both replays, is the recording of both lessons. It is made
# once and kept beside the runs' folders (written aside and moved, for runs side by side).
clip="$(dirname "$demo")/replay-clip-60s.mp4"
if [ ! -s "$clip" ]; then
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=60 \
        -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -c:v libx264 -preset ultrafast \
        -pix_fmt yuv420p -g 25 -c:a aac -shortest -movflags +faststart "$demo/clip.mp4"
    mv -f "$demo/clip.mp4" "$clip"
fi

step "lessonsim starts" drive_start_lessonsim "$scenario" --recording "3201=$clip" --recording "3202=$clip"
drive_config
step "the display starts" drive_start_display
drive_start_vantrel

step "the login window opens" stage_login
step "the password login opens the course page" stage_course
step "the program's log file is found" wait_for 30 program_log
check "the course page is on the screen" not_blank course

# The highest second of the video clock that the program gave the chat replay page after line
# FROM of lessonsim's log (0 when none).
replay_second() {
    tail -n +"$(($1 + 1))" "$demo/lessonsim.log" |
        sed -n 's/^lessonsim: page chatReplay call computeDanmaku(\([0-9]*\))$/\1/p' | sort -n | tail -1 |
        grep . || echo 0
}
clock_beyond() { [ "$(replay_second "$1")" -ge "$2" ]; }
log_lines() { wc -l <"$demo/lessonsim.log"; }
fullscreen_shown() { window_sized 1920 1080; }
fullscreen_gone() { ! window_sized 1920 1080; }
# The main window is shown and no replay window covers it.
back_on_course_page() { main_window >/dev/null && fullscreen_gone; }

# ---- the full-screen replay of the three-pane lesson (the course page's first replay button)
from="$(log_lines)"
page_button_of "$(main_window)" 245
step "the full-screen replay fetches its recording" wait_for 60 served "/record/3201.mp4 \\[recording\\]"
step "the full-screen replay window opens" wait_for 60 fullscreen_shown
step "the chat replay page follows the video clock" wait_for 60 clock_beyond "$from" 2
first="$(replay_second "$from")"
check "the clock goes on ($first, then at least $((first + 3)))" wait_for 60 clock_beyond "$from" $((first + 3))
shoot replay-fullscreen
check "the full-screen replay is on the screen" not_blank replay-fullscreen
check "the replay signed the pupil in" wait_for 60 served "\\[signIn\\]"

# The title bar slides in when the pointer nears the top edge; its close button is the rightmost.
replay_title_bar() { windows | awk '$3==0 && $4==1920 && $5==80{f=1}END{exit !f}'; }
call_replay_title_bar() {
    local y
    for y in 600 300 100 40 20; do xdotool mousemove --sync 700 "$y"; sleep 0.3; done
    wait_for 5 replay_title_bar
}
leave_fullscreen_replay() {
    wait_for 30 call_replay_title_bar || return 1
    shoot replay-titlebar
    click 1875 38
    wait_for 30 back_on_course_page
}
step "the pupil leaves the full-screen replay through its title bar" leave_fullscreen_replay
sleep 1
shoot course-after-fullscreen
check "the course page is on the screen again" not_blank course-after-fullscreen

# ---- the two-pane lesson's replay (the second replay button)
from="$(log_lines)"
two_pane_shown() { named_window_shown TwoSplitScreenPlaybackWidget; }
page_button_of "$(main_window)" 355
step "the two-pane replay fetches its recording" wait_for 60 served "/record/3202.mp4 \\[recording\\]"
step "the two-pane replay window opens" wait_for 60 two_pane_shown
step "its chat replay page is connected to the program" wait_for 60 served "page chatReplay ready"
step "its chat replay page follows the video clock" wait_for 60 clock_beyond "$from" 2
first="$(replay_second "$from")"
check "the clock goes on ($first, then at least $((first + 3)))" wait_for 60 clock_beyond "$from" $((first + 3))
shoot replay-two-pane
check "the two-pane replay is on the screen" not_blank replay-two-pane

two_pane_gone() { ! named_window_shown TwoSplitScreenPlaybackWidget; }
leave_two_pane_replay() {
    local window
    for _ in 1 2 3; do
        window="$(named_window_id TwoSplitScreenPlaybackWidget)" || break
        key_in "$window" ctrl+F4
        wait_for 20 two_pane_gone && break
    done
    wait_for 30 two_pane_gone && wait_for 30 back_on_course_page
}
step "the pupil leaves the two-pane replay with Ctrl+F4" leave_two_pane_replay
sleep 1
shoot course-after-two-pane
check "the course page is on the screen again" not_blank course-after-two-pane

e2e_close_program

drive_stop_lessonsim
log="$(cat "$demo/program-log.path" 2>/dev/null || true)"
check "the program's log was found" test -s "$log"

echo "e2e: lessonsim's records (without the clock's calls):"
grep -v "computeDanmaku" "$records" | sed 's/^/e2e:   /' || true

check "the version was asked" record '^request getVersion status=200 code=0$'
check "the password login was accepted" record "^request login status=200 code=0 mobile=$mobile\$"
check "the login is a password one" record "^login password mobile=$mobile accepted=yes\$"
check "the course page asked for the three-pane replay" \
    record '^page courseList sent \{"type":"CHAT-REPLAY","data":\{"lessonId":3201,.*"liveMode":4,'
check "the course page asked for the two-pane replay" \
    record '^page courseList sent \{"type":"CHAT-REPLAY","data":\{"lessonId":3202,.*"liveMode":5,'
check "the full-screen replay signed the pupil in" record '^signIn lesson=3201 student=52001 '
check "the two-pane replay asks for no sign-in" bash -c "! grep -q '^signIn lesson=3202 ' '$records'"
check "the clock reached the chat replay page" record '^page chatReplay call computeDanmaku\([0-9]+\)$'
check "no lesson was entered" bash -c "! grep -q '^request enterLive ' '$records'"

logged_in_program() { grep -q "$1" "$log"; }
check "the program logged the full-screen replay" logged_in_program "showThreeSplitScreenPlayBackWidget"
check "the program logged the two-pane replay" logged_in_program "showTwoSplitScreenPlaybackWidget"
check "the program logged the chat replay pages' address" \
    logged_in_program "chaturl: .*/slecture/interact/chat-replay/3202?studentId=52001"
check "the password never reached the program's log" bash -c "! grep -q '$password' '$log'"

e2e_finish
