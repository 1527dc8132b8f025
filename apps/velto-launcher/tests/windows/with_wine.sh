#!/usr/bin/env bash
# Runs a command (normally ctest) against a private, quiet Wine prefix with a virtual display:
#   with_wine.sh BUILD_DIR COMMAND [ARGS...]
# The prefix lives in BUILD_DIR/wine-prefix; nothing is downloaded and ~/.wine is not touched.
set -euo pipefail
# Wine hangs a prefix when it starts with all standard streams closed.
exec </dev/null

build_dir=$(cd "$1" && pwd)
shift

export WINEPREFIX="$build_dir/wine-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LANG=C.UTF-8

xvfb_pid=""
keep_alive_pid=""
cleanup() {
  [ -n "$keep_alive_pid" ] && kill "$keep_alive_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  return 0
}
trap cleanup EXIT

# A display of our own, started before the first wine process so that Wine binds to it. Xvfb
# picks a free number itself and writes it once it accepts connections (-displayfd): choosing
# one here would race another run that starts at the same moment.
display_pipe=$(mktemp -u "${TMPDIR:-/tmp}/with_wine.XXXXXX")
mkfifo -m 600 "$display_pipe"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_pipe" >/dev/null 2>&1 &
xvfb_pid=$!
display=""
read -r -t 60 display <"$display_pipe" || true
rm -f "$display_pipe"
if [ -z "$display" ]; then
  echo "with_wine.sh: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"

mkdir -p "$WINEPREFIX"
# One persistent server for the whole run, instead of one per test with a 3 s linger each.
wineserver -p
# Wine's own steps, quiet unless they fail. Into a file, not a pipe: the services they start
# keep their standard streams open.
quietly() {
  local log="$WINEPREFIX/with_wine.log"
  if ! "$@" >"$log" 2>&1; then
    echo "with_wine.sh: $* failed:" >&2
    cat "$log" >&2
    return 1
  fi
}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  quietly wine wineboot --init
fi
# Unmanaged windows: with no window manager, destroying a managed window stalls for seconds.
quietly wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f

# One hidden GUI process for the whole run keeps the prefix's desktop up between tests.
if [ -x "$build_dir/bin/velto_wine_keep_alive.exe" ]; then
  wine "$build_dir/bin/velto_wine_keep_alive.exe" >/dev/null 2>&1 &
  keep_alive_pid=$!
fi

status=0
"$@" || status=$?
exit "$status"
