#!/usr/bin/env bash
# A test started by hand from outside the build tree (the source folder, say) writes the engine
# library's glog files into the build tree, never beside the sources.
set -euo pipefail
test_program="${1:?test program}"
build="${2:?build folder}"
outside="$(mktemp -d)"
trap 'rm -rf "$outside"' EXIT
before="$(find "$build/tests-run/log" -type f 2>/dev/null | wc -l || true)"
(cd "$outside" && QT_QPA_PLATFORM=offscreen "$test_program" windowTable >/dev/null)
if [ -e "$outside/log" ]; then
    echo "logs_in_build_tree: glog files written where the test was started:"
    ls -l "$outside/log"
    exit 1
fi
after="$(find "$build/tests-run/log" -type f 2>/dev/null | wc -l)"
if [ "$after" -le "$before" ]; then
    echo "logs_in_build_tree: no glog file in $build/tests-run/log"
    exit 1
fi
echo "logs_in_build_tree: the glog files went to $build/tests-run/log"
