#!/usr/bin/env bash
# Starts the program, lets it run its event loop for a moment, asks it to quit
# with SIGTERM and expects a clean exit.
set -u
# A file given after the program is opened at start (its import leaves the
# document edited, so quitting must not wait for the save question).
program=$1
shift
"$program" "$@" &
pid=$!
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"
  echo "the program ended before it was asked to quit (status $?)"
  exit 1
fi
kill -TERM "$pid"
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  echo "the program did not quit within 10 s of SIGTERM"
  exit 1
fi
wait "$pid"
status=$?
if [ "$status" -ne 0 ]; then
  echo "the program quit with status $status"
  exit 1
fi
