#!/usr/bin/env bash
# Runs a Windows program under Wine with the build's own prefix unless the caller set one.
# scripts/wine-env.sh starts Xvfb and a persistent wineserver for that prefix.
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:=$here/../build/wineprefix}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
exec wine "$@"
