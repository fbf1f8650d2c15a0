# Steps of the updater's end-to-end tests: a scratch installation (so nothing in build/out is
# overwritten), the program started from it, and the updater's window. Sourced after e2e.sh.

# install_copy FOLDER: a copy of the built installation (programs, libraries, images, sounds),
# without lessonsim and the log and tmp folders of earlier runs.
install_copy() {
    local folder=$1 entry
    rm -rf "$folder"
    mkdir -p "$folder"
    for entry in "$build/out"/*; do
        case "$(basename "$entry")" in
        log | tmp | lessonsim) ;;
        *) cp -a "$entry" "$folder/" ;;
        esac
    done
}

# tree_digest FOLDER: every file of the installation with its checksum, the programs' log folder
# left out.
tree_digest() {
    (cd "$1" && find . -path ./log -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)
}

# start_installed FOLDER [arguments...]: the installation's Vantrel, its output in $demo/vantrel.log
# (the updater and the client it starts again inherit it); sets vantrel.
start_installed() {
    local folder=$1
    shift
    "$folder/Vantrel" "$@" >>"$demo/vantrel.log" 2>&1 &
    vantrel=$!
    pids+=("$vantrel")
}

gone() { ! kill -0 "$1" 2>/dev/null; }
# exited_with PID CODE: the child has ended with that exit code.
exited_with() {
    local rc=0
    wait "$1" || rc=$?
    [ "$rc" -eq "$2" ] || { echo "e2e: process $1 ended with $rc, not $2" >&2; return 1; }
}

# The visible window of a program by its X class instance name (the executable's name), and its
# process: the updater and the client it starts are not our children.
class_window() { xdotool search --onlyvisible --classname "^$1\$" 2>/dev/null | tail -1 | grep .; }
window_pid() { xdotool getwindowpid "$1"; }

# updater_started: the updater's window is shown; sets updater (its window) and updater_pid.
updater_started() {
    updater="$(class_window update)" || return 1
    updater_pid="$(window_pid "$updater")" || return 1
    pids+=("$updater_pid")
}
# The updater's log lines of this installation.
updater_log() { cat "$install"/log/update_*.log 2>/dev/null; }
# grep reads the files itself: piped from cat, a grep -q that leaves at the line would cut cat off
# (SIGPIPE) while it still writes a long log, and under pipefail that fails the look.
updater_logged() { grep -qsF -- "$1" "$install"/log/update_*.log; }
updater_runs() { updater_log | grep -c "    argumentList: " || true; }

# The updater's window (368 x 471, a 10-pixel shadow margin round its panel) has one big button at
# the bottom on the forced-update, finished and failure pages, and two on the optional offer.
updater_bottom_button() { click_in "$updater" 184 422; }
updater_upgrade_button() { click_in "$updater" 184 387; }
updater_decline_button() { click_in "$updater" 184 430; }

# client_restarted: a Vantrel of the installation other than $vantrel shows its login window; sets
# vantrel to it.
client_restarted() {
    local w pid
    for w in $(xdotool search --onlyvisible --classname '^Vantrel$' 2>/dev/null); do
        pid="$(window_pid "$w")" || continue
        [ "$pid" != "$vantrel" ] || continue
        [ "$(readlink "/proc/$pid/exe")" = "$install/Vantrel" ] || continue
        vantrel=$pid
        case " ${pids[*]} " in *" $pid "*) ;; *) pids+=("$pid") ;; esac
        window_sized 494 636 && return 0
    done
    return 1
}
served_count() { grep -c "$1" "$demo/lessonsim.log" || true; }
