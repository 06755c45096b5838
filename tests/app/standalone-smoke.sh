#!/usr/bin/env bash
# Runs the standalone app with a private HOME and checks how it starts and ends.
#
#   standalone-smoke.sh APP runs        on the current display, where no audio
#       device can be opened: it must keep running, say so, quit on SIGTERM with
#       exit code 0 and leave its settings, with the plug-in's state, under
#       ~/.config/Orvane Audio and nowhere else
#   standalone-smoke.sh APP no-display  without DISPLAY: one line of error and a
#       non-zero exit code, not a crash
set -u
app="$1"
mode="$2"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config"
log="$home/app.log"
settings="$home/.config/Orvane Audio/Tallowmere.settings"
failed=0
check() { # description, command...
    local what="$1"; shift
    if ! "$@"; then
        echo "FAILED: $what"
        failed=1
    fi
}

if [ "$mode" = no-display ]; then
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        timeout 30 "$app" >"$log" 2>&1
    rc=$?
    check "exit code is $rc, expected 1 (124: hung, above 128: killed by a signal)" test "$rc" -eq 1
    check "one line of error, got: $(cat "$log")" test "$(wc -l <"$log")" -eq 1
    check "the line names the display" grep -qi "display" "$log"
    exit $failed
fi

[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run under xvfb-run"; exit 1; }

# No sound card for ALSA (an empty configuration) and no JACK server to find.
touch "$home/empty-alsa.conf"
HOME="$home" XDG_CONFIG_HOME="$home/.config" ALSA_CONFIG_PATH="$home/empty-alsa.conf" \
    JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=tallowmere-test-no-server "$app" >"$log" 2>&1 &
pid=$!
sleep 4
if ! kill -0 "$pid" 2>/dev/null; then
    echo "the standalone app exited early:"
    cat "$log"
    exit 1
fi
check "the app says that no audio device could be opened" grep -q "No audio device could be opened" "$log"

kill -TERM "$pid"
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    echo "FAILED: still running 5 s after SIGTERM"
    exit 1
fi
wait "$pid"
rc=$?
check "exit code after SIGTERM is $rc, expected 0" test "$rc" -eq 0
check "settings saved at $settings" test -f "$settings"
check "the plug-in's state saved in the settings" grep -q 'name="filterState"' "$settings"
check "nothing saved at ~/.config/Tallowmere.settings" test ! -e "$home/.config/Tallowmere.settings"
[ $failed -eq 0 ] && echo "standalone app ran for 4 s, said it has no audio device and quit on SIGTERM with its state saved"
exit $failed
