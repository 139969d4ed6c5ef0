#!/usr/bin/env bash
# The Windows zudovi.exe under Wine in place of build/zudovi, for running the
# two gateways by hand: ZUDOVI=tools/windows/wine_zudovi.sh bash demo/gateways.sh
# (or tests/e2e/two_gateways_test.sh). A service manager is one for the
# machine, so each gateway's state folder (named A or B) gets a Wine prefix
# of its own, as two machines would have. The console's CRs are dropped;
# SIGTERM to `run` becomes SIGINT, which Wine hands on as Ctrl+C.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
exe=${ZUDOVI_EXE:-$here/build-win/zudovi.exe}
cache=${STZ_WIN_CACHE:-$HOME/.cache/stzudovi-win}
case "$(basename "${STZUDOVI_HOME:-}")" in
  B) export WINEPREFIX=$cache/wine-gateway-B ;;
  *) export WINEPREFIX=$cache/wine-gateway-A ;;
esac
export WINEDEBUG=${WINEDEBUG:--all}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init </dev/null >/dev/null 2>&1
  wineserver -w  # the new prefix is complete once its first server has ended
fi
# One Wine server, and so one service manager, for all the calls of a run,
# ending a minute after the last; Wine's own services start apart from any
# caller's output.
if wineserver -p 60 </dev/null >/dev/null 2>&1; then wine cmd /c exit </dev/null >/dev/null 2>&1; fi
if [ "${1:-}" = run ]; then
  wine "$exe" "$@" &
  child=$!
  trap 'kill -INT $child' TERM
  wait $child
  rc=$?
  if [ $rc -gt 128 ]; then wait $child; rc=$?; fi  # the wait the trap broke off
  exit $rc
fi
set -o pipefail
wine "$exe" "$@" | tr -d '\r'
