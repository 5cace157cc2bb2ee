#!/usr/bin/env bash
# Installs what is missing, builds the studio (Release) and starts it from the run folder,
# which holds its configuration files and assets. Without a display it runs under an Xvfb
# server of its own.
#
#   bash scripts/run-studio.sh
#
# TALLOWIN_STUDIO_BINARY=<path to a built tallowin_studio> skips the install and the build and
# runs that program instead (the tests use it to run the binary that they have just built).
#
# Stopping: on a desktop the command becomes the studio, whose Ctrl+C and SIGTERM close it the
# way its window's close button does (it prints "Exit!"). Without a display the same holds for
# Ctrl+C and for SIGTERM, SIGINT or SIGHUP sent to this command's process: the studio stops,
# then the X server; the command ends with the studio's exit code and leaves no process and no
# temporary folder behind.
# shellcheck disable=SC2317  # the cleanup and the signal handler run from traps
set -euo pipefail

studio=""
if [ -n "${TALLOWIN_STUDIO_BINARY:-}" ]; then studio="$(realpath "${TALLOWIN_STUDIO_BINARY}")"; fi
cd "$(dirname "$0")/.."
if [ -z "${studio}" ]; then
  bash scripts/install-deps.sh
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTALLOWIN_BUILD_TESTS=OFF >/dev/null
  cmake --build build/release -j "$(nproc)" --target tallowin_studio
  studio="$(pwd)/build/release/app/tallowin_studio"
fi
cd run

# On a desktop the studio is the whole run: the terminal's signals reach it directly.
if [ -n "${DISPLAY:-}" ]; then
  exec "${studio}"
fi

# Without a display the command owns three things: an X server, the studio and a temporary
# folder for the server's authorisation and output. xvfb-run cannot be used: Ctrl+C reaches its
# server, which dies before the studio has stopped, and a plain `kill` of xvfb-run leaves both
# running. So the server runs in a session of its own (the terminal's Ctrl+C and hang-up never
# reach it), the studio runs as a child of this shell, and this shell turns every stop request
# into one request to the studio, then stops the server once the studio has ended.

xvfb_pid=""
studio_pid=""
x_tmp=""
stop_status=""  # the exit code of the first stop request, once one has come
trapped=""

# Sends SIGTERM to a child unless it has ended, then waits for it to end; after `grace_s`
# seconds it is killed, so that the command always ends, and within 5 s of a stop request:
# the studio stops in well under 2 s and the X server at once. Checked with kill -0 because the
# shell reaps its children by itself (their status stays available to `wait`). Time is read
# from EPOCHREALTIME (in microseconds once the point is dropped) rather than counted in sleeps,
# which take longer than asked on a busy machine, and without a subshell, which Ctrl+C would
# end as well.
stop_child() {
  local pid=$1 grace_s=$2
  local deadline_us=$((${EPOCHREALTIME//[!0-9]/} + grace_s * 1000000))
  kill -s TERM "${pid}" 2>/dev/null || return 0
  while ((${EPOCHREALTIME//[!0-9]/} < deadline_us)); do
    kill -0 "${pid}" 2>/dev/null || return 0
    sleep 0.05
  done
  echo "run-studio: process ${pid} did not stop within ${grace_s} s; killing it" >&2
  kill -s KILL "${pid}" 2>/dev/null || true
}

# Every way out of this shell, a failure under `set -e` included, passes here.
cleanup() {
  if [ -n "${studio_pid}" ]; then stop_child "${studio_pid}" 3; fi
  if [ -n "${xvfb_pid}" ]; then stop_child "${xvfb_pid}" 1; fi
  if [ -n "${x_tmp}" ]; then rm -rf "${x_tmp}"; fi
}
trap cleanup EXIT

# Ctrl+C sends SIGINT to the studio too (it is in the terminal's foreground process group), but
# a signal sent to this shell alone must be passed on. The studio is asked once, with SIGTERM:
# it stops on it exactly as on SIGINT, and SIGTERM also ends a studio that has not yet set up
# its handlers, where SIGINT would be ignored (a background child of a script inherits that).
# The handler waits until the studio has ended, so that `wait` then gives its exit status.
on_stop_signal() {
  trapped=yes
  if [ -n "${stop_status}" ]; then return; fi
  stop_status=$1
  if [ -n "${studio_pid}" ]; then stop_child "${studio_pid}" 3; fi
}
trap 'on_stop_signal 130' INT
trap 'on_stop_signal 143' TERM
trap 'on_stop_signal 129' HUP
# A stop asked for before the studio runs ends the start-up, with the signal's exit code.
exit_if_stop_requested() {
  if [ -n "${stop_status}" ]; then exit "${stop_status}"; fi
}

x_tmp="$(mktemp -d "${TMPDIR:-/tmp}/tallowin-xvfb.XXXXXX")"

# One cookie, known only to this user's processes, guards the display. The server accepts
# every cookie in its file whatever display it names; the client entry for the display that
# the server picks is added once it is known.
export XAUTHORITY="${x_tmp}/Xauthority"
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
: >"${XAUTHORITY}"  # an existing file keeps xauth from saying that it made one
xauth -q -f "${XAUTHORITY}" add :0 . "${cookie}"

# -displayfd lets the server take the first free display and write its number once it accepts
# clients, so neither a fixed number nor a guess at when it is ready is needed.
: >"${x_tmp}/display"
setsid Xvfb -displayfd 3 -auth "${XAUTHORITY}" -nolisten tcp -noreset \
  -screen 0 1600x1000x24 3>"${x_tmp}/display" >"${x_tmp}/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
display=""
start_deadline_us=$((${EPOCHREALTIME//[!0-9]/} + 10 * 1000000))
while ((${EPOCHREALTIME//[!0-9]/} < start_deadline_us)); do
  exit_if_stop_requested
  if read -r display <"${x_tmp}/display"; then break; fi
  if ! kill -0 "${xvfb_pid}" 2>/dev/null; then break; fi
  display=""
  sleep 0.05
done
if [ -z "${display}" ]; then
  echo "run-studio: the X server (Xvfb) did not start within 10 s; its output:" >&2
  cat "${x_tmp}/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":${display}"
xauth -q -f "${XAUTHORITY}" add "${DISPLAY}" . "${cookie}"

exit_if_stop_requested
"${studio}" &
studio_pid=$!
# A request that came between the two lines above found no studio to pass it on to.
if [ -n "${stop_status}" ]; then stop_child "${studio_pid}" 3; fi
# A trapped signal ends `wait` early; the handler has then waited for the studio, and the next
# `wait` gives its exit status.
while :; do
  trapped=""
  status=0
  wait "${studio_pid}" || status=$?
  if [ -z "${trapped}" ]; then break; fi
done
studio_pid=""
exit "${status}"
