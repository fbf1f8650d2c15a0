# Drives Vantrel from outside as a pupil would: lessonsim (the lesson service, its classroom
# broker and scripted teacher), a virtual display, the program in a config folder of its own, and
# the pupil's steps through xdotool. Sourced by scripts/demo and the end-to-end tests.
#
# The caller sets, before sourcing:
#   build   the build folder (out/ holds the programs)
#   demo    the run's own folder (logs, screenshots, the program's config and runtime folders)
# and calls drive_start_lessonsim, drive_start_display and drive_start_vantrel in that order;
# drive_cleanup (installed as the EXIT trap by drive_init) stops what was started.

pids=()
drive_cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
drive_init() {
    mkdir -p "$demo"
    rm -f "$demo/vantrel.log"
    trap drive_cleanup EXIT
}

# drive_start_lessonsim SCENARIO [lessonsim options...]: lessonsim with a classroom broker of its
# own, its records in $demo/records.txt (written when it ends). Sets service, broker, lessonsim,
# mobile, password and exports VANTREL_BROKER (and VANTREL_BROKER_CA when the broker speaks TLS:
# with VANTREL_E2E_BROKER_TLS=1 it does; with VANTREL_E2E_BROKER_CA_IN_STORE=1 as well, the CA is
# given only as the trust store OpenSSL reads, SSL_CERT_FILE, as a system's CAs would be).
drive_start_lessonsim() {
    local scenario=$1
    shift
    records="$demo/records.txt"
    rm -f "$records"
    local tls=()
    [ "${VANTREL_E2E_BROKER_TLS:-0}" = 1 ] && tls=(--broker-tls)
    # Appended to, so that a teacher in a process of its own (drive_start_teacher) can log there too.
    : >"$demo/lessonsim.log"
    # Emptied here, not by the child's redirection: until a late-scheduled child has opened it, the
    # wait below would read what an earlier lessonsim of this run said.
    : >"$demo/lessonsim.out"
    "$build/out/lessonsim" --scenario "$scenario" --broker "${tls[@]}" --records "$records" "$@" \
        >>"$demo/lessonsim.out" 2>>"$demo/lessonsim.log" &
    lessonsim=$!
    pids+=($lessonsim)
    # Until it says where it listens, or ends, by the clock as the other waits.
    wait_for 60 said_or_ended "$demo/lessonsim.out" "broker on" "$lessonsim" || true
    service="$(sed -n 's/^lessonsim listening on //p' "$demo/lessonsim.out")"
    [ -n "$service" ] || { lessonsim_not_up; return 1; }
    broker="$(sed -n 's/^lessonsim broker on //p' "$demo/lessonsim.out")"
    [ -n "$broker" ] || { echo "drive: lessonsim's broker did not start (see $demo/lessonsim.log)" >&2; return 1; }
    export VANTREL_BROKER="$broker"
    local ca
    ca="$(sed -n 's/^lessonsim broker CA //p' "$demo/lessonsim.out")"
    unset VANTREL_BROKER_CA
    if [ -n "$ca" ] && [ "${VANTREL_E2E_BROKER_CA_IN_STORE:-0}" = 1 ]; then
        export SSL_CERT_FILE="$ca"
    elif [ -n "$ca" ]; then
        export VANTREL_BROKER_CA="$ca"
    fi
    # The first of each: sed stops there itself (piped into head, which leaves after one line, sed
    # could be cut off while it still writes, and pipefail would fail the assignment).
    mobile="$(sed -n '/.*"mobile": *"\([0-9]*\)".*/{s//\1/p;q}' "$scenario")"
    password="$(sed -n '/.*"password": *"\([^"]*\)".*/{s//\1/p;q}' "$scenario")"
}

# said_or_ended FILE TEXT PID: the process has written TEXT to FILE, or has ended.
said_or_ended() { grep -q "$2" "$1" 2>/dev/null || ! kill -0 "$3" 2>/dev/null; }
# What is known of a lessonsim that did not say where it listens: whether it still runs, what it
# printed, its broker's log.
lessonsim_not_up() {
    local state="it has ended" log
    kill -0 "$lessonsim" 2>/dev/null && state="it still runs (waiting in $(cat /proc/"$lessonsim"/wchan 2>/dev/null))"
    echo "drive: lessonsim did not start: $state (see $demo/lessonsim.log)" >&2
    sed 's/^/drive:   out: /' "$demo/lessonsim.out" >&2
    for log in "${TMPDIR:-/tmp}"/lessonsim-*/mosquitto.log; do
        [ -f "$log" ] && tail -5 "$log" | sed 's/^/drive:   broker: /' >&2
    done
    return 0
}

# drive_start_teacher SCENARIO [options...]: the scenario's teacher in a process of its own on
# lessonsim's broker (lessonsim started with --no-teacher), logging into lessonsim's log; sets teacher.
drive_start_teacher() {
    local scenario=$1
    shift
    : >"$demo/teacher.out"
    "$build/out/lessonsim" --scenario "$scenario" --teacher-only "$broker" "$@" \
        >>"$demo/teacher.out" 2>>"$demo/lessonsim.log" &
    teacher=$!
    pids+=($teacher)
    wait_for 60 said_or_ended "$demo/teacher.out" "lessonsim teacher on" "$teacher" || true
    grep -q "lessonsim teacher on" "$demo/teacher.out" ||
        { echo "drive: the teacher did not start (see $demo/lessonsim.log)" >&2; return 1; }
}

# drive_stop_lessonsim: ends lessonsim, which then writes its records.
drive_stop_lessonsim() {
    kill "$lessonsim" 2>/dev/null || true
    wait "$lessonsim" 2>/dev/null || true
}

# drive_config [FOLDER]: the program's settings in a config folder of the run's own, pointing at
# lessonsim; exports XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and TMPDIR.
drive_config() {
    local folder=${1:-$demo}
    export XDG_CONFIG_HOME="$folder/config"
    # The web engine's profile and cache too: the program clears its web cache as it starts, and two
    # programs on one profile (runs side by side, a second device) would spoil each other's pages.
    export XDG_DATA_HOME="$folder/data"
    export XDG_CACHE_HOME="$folder/cache"
    export XDG_RUNTIME_DIR="$folder/runtime"
    mkdir -p "$XDG_CONFIG_HOME/Vantrel" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    cat >"$XDG_CONFIG_HOME/Vantrel/settings.json" <<JSON
{
    "online": false,
    "tavrinUrl": "$service",
    "tavrinH5Url": "$service"
}
JSON
    rm -f "$XDG_CONFIG_HOME/Vantrel/userdata.json"
    # The program's single-instance lock (and the engine's warning files) live in the temporary
    # folder: one of the run's own, so that runs side by side do not take each other for the first
    # instance.
    export TMPDIR="$folder/tmp"
    mkdir -p "$TMPDIR"
    if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
}

# drive_start_display: a virtual 1920x1080 display of its own (a free number), exported as DISPLAY.
drive_start_display() {
    local fifo="$demo/xvfb.displayfd" number=""
    rm -f "$fifo"
    mkfifo "$fifo"
    # -noreset: without it the server resets whenever its last client leaves (a probe, a screenshot,
    # a program that has ended); a program connecting meanwhile is refused, and a SIGTERM that comes
    # during a reset is lost, which leaves the clean-up waiting for the server.
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" >"$demo/xvfb.log" 2>&1 &
    pids+=($!)
    read -r -t 20 number <"$fifo" || true
    rm -f "$fifo"
    [ -n "$number" ] || { echo "drive: Xvfb did not start (see $demo/xvfb.log)" >&2; return 1; }
    export DISPLAY=":$number"
    # The display has no session bus. Without an address, libvlc's screensaver inhibitor asks
    # dbus-launch to start one, which can stall the replay's player for as long as that takes.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/vantrel-bus"
    for _ in $(seq 1 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
    drive_start_compositor
}

# drive_start_compositor: a compositing manager on $DISPLAY, so that translucent windows (the
# invitation, the award and praise overlays) show what lies under them, as on a pupil's desktop,
# and screenshots show that. picom -b returns once it has set up: it owns the screen's compositing
# selection and redirected the windows, so everything started afterwards is composited.
drive_start_compositor() {
    local pidfile="$demo/picom.pid"
    rm -f "$pidfile"
    picom -b --config /dev/null --backend xrender --write-pid-path "$pidfile" \
        --log-file "$demo/picom.log" >>"$demo/picom.log" 2>&1 ||
        { echo "drive: the compositing manager did not start (see $demo/picom.log)" >&2; return 1; }
    [ -s "$pidfile" ] && pids+=("$(cat "$pidfile")")
}

# drive_start_vantrel [arguments...]: the program, its output in $demo/vantrel.log; sets vantrel.
drive_start_vantrel() {
    "$build/out/Vantrel" "$@" >>"$demo/vantrel.log" 2>&1 &
    vantrel=$!
    pids+=($vantrel)
}

shoot() { import -window root "$demo/$1.png"; echo "drive: saved $demo/$1.png"; }
# grab NAME: the screen as it is now, in one quick look, for a picture of something the pupil must
# answer at once; picture NAME writes it out as NAME.png afterwards.
grab() { "$build/out/xwatch" --grab "$demo/$1.ppm"; }
# grab_shown NAME SECONDS LOOK...: grab, once the screen shows every LOOK (X,Y=RRGGBB or X,Y<RRGGBB,
# see xwatch): a window that has just been mapped may not have been painted yet, nor composited onto
# the screen. After SECONDS the screen is taken as it is, and that is said.
grab_shown() {
    local name=$1 seconds=$2 status=0
    shift 2
    "$build/out/xwatch" --grab "$demo/$name.ppm" "$seconds" "$@" || status=$?
    [ "$status" -eq 3 ] &&
        echo "drive: $name was not on screen after ${seconds}s; the picture shows the screen as it was" >&2
    [ "$status" -eq 0 ] || [ "$status" -eq 3 ]
}
picture() {
    convert "$demo/$1.ppm" "$demo/$1.png" && rm -f "$demo/$1.ppm" && echo "drive: saved $demo/$1.png"
}
reached=()
# wait_for SECONDS COMMAND...: polls until the command succeeds; false on timeout.
wait_for() {
    # By the clock, not by the number of tries: a try itself may take seconds on a loaded machine.
    local deadline=$((SECONDS + $1))
    shift
    while :; do
        "$@" && return 0
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
# The program's visible top-level windows as "id x y width height", bottom to top: one look at the
# tree, which a window that goes away meanwhile does not spoil.
windows() { "$build/out/xwatch" --windows "$vantrel"; }
# window_of W H: the id of a visible window of about that size (a few pixels either way).
window_of() {
    windows | awk -v W="$1" -v H="$2" \
        'function d(v){return v<0?-v:v} d($4-W)<=4 && d($5-H)<=4{id=$1}END{if(id=="")exit 1; print id}'
}
window_sized() { window_of "$1" "$2" >/dev/null; }
big_window() { windows | awk '$4>=1000{print $1; f=1}END{exit !f}' | tail -1; }
# The window's position and size into X Y WIDTH HEIGHT.
geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
served() { grep -q "$1" "$demo/lessonsim.log"; }
logged() { grep -q "$1" "$demo/vantrel.log" "$demo"/log/* 2>/dev/null; }
click() { xdotool mousemove --sync "$1" "$2" click 1; }
# click_in WINDOW DX DY: a click at a point of the window, relative to its top left.
click_in() {
    geometry "$1"
    click $((X + $2)) $((Y + $3))
}
press_in() {
    # Without a window manager the focus is given directly; a click might land on a bar above it.
    xdotool windowactivate --sync "$1" 2>/dev/null || timeout 10 xdotool windowfocus --sync "$1" 2>/dev/null ||
        click_in "$1" 5 5
    xdotool key --window "$1" "$2"
}
show_windows() { windows | sed 's/^/drive:   window /' >&2; }

stage_login() {
    wait_for 30 window_sized 494 636 || return 1
    sleep 1
    shoot login
}
stage_course() {
    # The window opens at 0,0 (no window manager): the SMS page first, then the password page. The
    # program takes the clicks and keys in the order they come, the page switch before the next
    # click; the pauses are the pupil's pace.
    click 362 553
    sleep 0.5
    click 247 230
    sleep 0.3
    xdotool type --delay 50 "$mobile"
    click 247 316
    sleep 0.3
    xdotool type --delay 50 "$password"
    sleep 0.3
    click 247 468
    wait_for 30 big_window >/dev/null || return 1
    # The course page has loaded and its channel to the program is up.
    wait_for 30 served "page courseList ready" || return 1
    shoot course
}
# The course page's fixed buttons, relative to the main window (the page view starts below the
# window's title row and beside its side bar): enter at the first, a recorded lesson's replay below.
page_button_of() {
    geometry "$1"
    click $((X + ${DEMO_VIEW_X:-156} + 200)) $((Y + ${DEMO_VIEW_Y:-52} + $2))
}
page_button() {
    main_window="$(big_window)" || return 1
    page_button_of "$main_window" "$1"
}
stage_enter() {
    page_button 135 || return 1
    wait_for 30 served "\\[enterLive\\]\\|\\[getRoomId\\]\\|/slecture/interact/chat/" || return 1
    sleep 3
    shoot enter
}
stage_devicecheck() {
    wait_for 30 served "\\[enterLive\\]" || return 1
    # The device check: a window of its own, centred (its title is drawn, not the window's).
    wait_for 30 window_sized 932 670 || { show_windows; return 1; }
    sleep 2
    shoot devicecheck
}
stage_live() {
    # The check enters the room on Return ("进入直播间") once it is the active window.
    press_in "$(window_of 932 670)" Return
    wait_for 60 grep -q "pupil 52001 in the channel" "$demo/lessonsim.log" || return 1
    sleep 5
    shoot live
}
# A question dialog: a small frameless window of its own (about 558x207 or 548x118).
question_window() {
    windows | awk '$4>=400 && $4<=700 && $5>=80 && $5<=300{id=$1}END{if(id=="")exit 1; print id}'
}
stage_question() {
    wait_for 40 question_window >/dev/null || { show_windows; return 1; }
    sleep 1
    local q
    q="$(question_window)"
    # Options A-D in a row, then the submit button (from the dialog's screenshot): choose B.
    click_in "$q" 174 111
    sleep 0.5
    shoot question
    click_in "$q" 430 111
    wait_for 20 served "\\[answer\\]" || return 1
    sleep 2
    shoot answered
}
# new_window BEFORE W H: a visible window of about W x H that is not among the ids in BEFORE.
new_window() {
    windows | awk -v before=" $1 " -v W="$2" -v H="$3" \
        'function d(v){return v<0?-v:v} index(before, " " $1 " ")==0 && d($4-W)<=4 && d($5-H)<=4{id=$1}
         END{if(id=="")exit 1; print id}'
}
window_ids() { windows | awk '{printf "%s ", $1}'; }
# The invitation as painted on the 1920x1080 screen: its white box (286x210, centred) just inside
# its left edge, and the three-pane lesson's class page (near white) darkened by its veil.
invitation_look=("822,540=ffffff" "1700,900<707070")
stage_linkmic() {
    local invite
    wait_for 60 served "teacher: invite" || return 1
    # The invitation covers the screen; its agree button answers Return. It may already be up when
    # this step begins, and it runs out after ten seconds: answer it at once, its picture written
    # out afterwards. Mapped is not yet painted: the picture waits (briefly) for the screen to show
    # the invitation's white box in the middle and the class page darkened under its veil.
    invite="$(window_appears 10 InteractiveInvitedDialog)" || { show_windows; return 1; }
    grab_shown invitation 4 "${invitation_look[@]}" || true
    press_in "$invite" Return
    picture invitation
    wait_for 10 logged "MICROPHONE\\|connectChat\\|communication" || true
    sleep 3
    shoot linkmic
    # The teacher hangs up once the invitation was answered (and skips that, or finds nobody on air,
    # when it was not).
    wait_for 20 served "teacher: hangUp" || return 1
    served "teacher: received MICROPHONE_APP_AGREE" && ! served "teacher: hangUp \\(skipped\\|failed\\)"
}
# accept_offer: answers the invitation or the hands-up call on screen with its agree button (Return).
accept_offer() {
    local offer
    offer="$(window_appears 30 InteractiveInvitedDialog)" || { show_windows; return 1; }
    press_in "$offer" Return
}
stage_rating() {
    local before panel
    before="$(window_ids)"
    wait_for 60 served "\\[canAssessment\\]" || return 1
    # The panel by its name (it may already be up when this step begins), else a new full-screen
    # window.
    rating_panel() { named_window_id ClassroomAssessmentWidget || new_window "$before" 1920 1080; }
    wait_for 30 rating_panel >/dev/null || { show_windows; return 1; }
    panel="$(rating_panel)"
    rate_in "$panel"
}
# rate_in PANEL: the pupil rates the lesson in the rating panel (window id PANEL) and submits.
rate_in() {
    local panel=$1
    sleep 1
    shoot rating
    # The panel covers the screen at 0,0 (from its screenshot): five stars, a tag, a few words, submit.
    click_in "$panel" 1076 426
    click_in "$panel" 748 479
    click_in "$panel" 960 620
    xdotool type --delay 50 "Clear and fun."
    sleep 0.5
    shoot rated
    click_in "$panel" 960 727
    wait_for 20 served "\\[curriculumAssessment\\]"
}
# named_window_id NAME: the id of the program's top-level window of that object name (Qt names the
# X window after it) while it is mapped, the mapped one where several have the name (windows kept
# hidden for reuse); false when none is. One look by xwatch, which passes over windows that go away
# while it looks: the program's windows come and go all along (notices, overlays), and a walk of the
# tree that gives up at one of them (as xwininfo's does) can miss the window asked for.
named_window_id() { window_appears 0 "$1"; }
# window_appears SECONDS NAME: the id of the program's top-level window of that object name once it
# is mapped; false when none is within that time. One X client that is told of each map (xwatch),
# not a poll: on a busy machine a poll's programs wait their turn, and an offer that runs out after
# ten seconds would run out before the pupil saw it. (xdotool's search --sync is no stand-in: it
# walks the tree every half second and gives up when a window goes away under it.)
window_appears() { "$build/out/xwatch" "$1" "$2"; }
# watch_window SECONDS NAME: starts watching in the background for the window to be mapped, for a
# window shown only for a moment (a notice); window_was_shown tells whether it was.
watch_window() {
    window_appears "$1" "$2" >/dev/null &
    watcher=$!
}
window_was_shown() { wait "$watcher"; }
# A top-level window of the program by its object name, when it is mapped.
named_window_shown() { named_window_id "$1" >/dev/null; }
# The mouse near the top of the live window brings the title bar in (once the rating's overlays
# have gone); a move away first lets it slide out again.
title_bar_called() {
    local y
    for y in 600 300; do xdotool mousemove --sync 700 "$y"; sleep 0.3; done
    for y in 100 20 5; do xdotool mousemove --sync 700 "$y"; sleep 0.3; done
    sleep 0.8
    named_window_shown ThreeSplitScreenTitleWidget
}
# Leaves the lesson as the pupil does: through the title bar's close button, the rightmost bright
# mark on the bar (a white cross).
leave_lesson() {
    local box w h x y
    wait_for 30 title_bar_called || { echo "drive: the title bar did not come in" >&2; return 1; }
    import -window root -crop 960x60+960+0 +repage "$demo/titlebar.png"
    box="$(convert "$demo/titlebar.png" -colorspace Gray -threshold 85% -format "%@" info:)"
    # WxH+X+Y of the bright marks in the bar's right half.
    w=${box%%x*}; h=${box#*x}; h=${h%%+*}; x=${box#*+}; x=${x%%+*}; y=${box##*+}
    [ "${w:-0}" -gt 0 ] 2>/dev/null || { echo "drive: no close mark on the title bar" >&2; return 1; }
    click $((960 + x + w - 8)) $((y + h / 2))
}

stage_replay() {
    sleep 2
    leave_lesson || return 1
    wait_for 20 served "\\[leaveLive\\]" || true
    # Back on the course page: the recorded lesson's replay button, below the enter button. The
    # main window must be shown again once the lesson is over; while it is not there is no page.
    main_window_back() { windows | awk -v id="$main_window" '$1==id{f=1}END{exit !f}'; }
    wait_for 30 main_window_back ||
        { echo "drive: the course page is not shown after the lesson (the live window stays)" >&2; return 1; }
    xdotool windowraise "$main_window"
    sleep 1
    shoot coursepage-after
    page_button_of "$main_window" 245
    wait_for 30 served "\\[recording\\]" || return 1
    sleep 6
    shoot replay
}


# served_times PATTERN N: lessonsim's log holds at least N lines matching the pattern.
served_times() { [ "$(grep -c "$1" "$demo/lessonsim.log" 2>/dev/null)" -ge "$2" ]; }
# program_log: the program's own log file (out/log/vantrel_<start time>.log beside the program, or
# vantrel_<start time>_2.log and on when another run took that name), found among its open files
# once it has written a line; remembered in $demo/program-log.path for after the program ended.
# Runs side by side share that folder, so the name alone does not tell which file is this run's.
# The program opens and closes other files all along: a descriptor that closes between the listing
# and readlink only costs readlink a complaint and its status, both passed over, and the links are
# all read before they are looked at, with no reader that could leave while readlink still writes.
program_log() {
    local links file
    # A line of the links that names such a file.
    local named=$'(^|\n)([^\n]*/log/vantrel_[0-9]+(_[0-9]+)?\\.log)(\n|$)'
    if [ ! -s "$demo/program-log.path" ]; then
        links="$(readlink /proc/"$vantrel"/fd/* 2>/dev/null)" || true
        [[ "$links" =~ $named ]] || return 1
        echo "${BASH_REMATCH[2]}" >"$demo/program-log.path"
    fi
    IFS= read -r file <"$demo/program-log.path"
    echo "$file"
}
program_logged() {
    local file
    file="$(program_log)" && grep -q "$1" "$file"
}
# The main window (the course page), when shown.
main_window() { window_of 1408 1037; }
# stage_sms_login: the login window's first page logs in by SMS: the mobile, "get code", the code
# lessonsim issued (from its log), then login; done once the course page's channel is up.
stage_sms_login() {
    local login code
    wait_for 60 window_sized 494 636 || return 1
    login="$(window_of 494 636)"
    sleep 1
    click_in "$login" 247 254
    sleep 0.3
    xdotool type --delay 50 "$mobile"
    click_in "$login" 348 355
    wait_for 30 served "SMS code for $mobile: " || return 1
    code="$(sed -n "s/^lessonsim: SMS code for $mobile: //p" "$demo/lessonsim.log" | tail -1)"
    click_in "$login" 169 355
    sleep 0.3
    xdotool type --delay 50 "$code"
    sleep 0.3
    shoot sms-login
    click_in "$login" 247 455
    wait_for 60 main_window >/dev/null || return 1
    wait_for 60 served "page courseList ready" || return 1
    sleep 2
    shoot course
}
# answer_question LETTER: chooses the option (A to D, in a row on the question dialog) and submits,
# once the dialog is on screen (a dialog shown comes on top, so the clicks reach it); done when
# lessonsim has one answer more than before.
answer_question() {
    local q before x
    before="$(grep -c '\[answer\]' "$demo/lessonsim.log")"
    x=$((94 + 80 * ($(printf '%d' "'$1") - 65)))
    wait_for 60 question_window >/dev/null || { show_windows; return 1; }
    q="$(question_window)"
    click_in "$q" "$x" 111
    # A pupil's pace between choosing and submitting.
    sleep 0.5
    click_in "$q" 430 111
    wait_for 60 served_times '\[answer\]' $((before + 1))
}
# stage_handsup: the teacher's hands-up call (the invitation dialog with its hand-up button, which
# answers Return) is answered with a raised hand; done once the teacher has picked the hand and hung
# up again.
stage_handsup() {
    local hangups
    hangups="$(grep -c "lessonsim: teacher: hangUp$" "$demo/lessonsim.log")"
    wait_for 60 served "teacher: handsUp" || return 1
    accept_offer || return 1
    shoot handsup
    wait_for 30 served "teacher: received MICROPHONE_HANDUP from " || return 1
    wait_for 60 served "teacher: pickHand$" || return 1
    sleep 2
    shoot handsup-onair
    wait_for 60 served_times "lessonsim: teacher: hangUp$" $((hangups + 1))
}
# key_in WINDOW KEY: the key pressed while the window holds the keyboard focus, given to it directly
# (no window manager activates windows here, and a click to focus it may land on a bar above it).
key_in() {
    timeout 10 xdotool windowfocus --sync "$1" 2>/dev/null || return 1
    xdotool key "$2"
}
