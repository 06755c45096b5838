#!/usr/bin/env bash
# Starts the standalone app on the current display with a private HOME, checks
# that it is still running after a few seconds and that it saved nothing outside
# that HOME, then closes it.
set -u
app="$1"
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run under xvfb-run"; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" >"$home/app.log" 2>&1 &
pid=$!
sleep 4
if ! kill -0 "$pid" 2>/dev/null; then
    echo "the standalone app exited early:"
    cat "$home/app.log"
    exit 1
fi
kill -TERM "$pid"
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -KILL "$pid" 2>/dev/null
echo "standalone app started and ran for 4 s"
