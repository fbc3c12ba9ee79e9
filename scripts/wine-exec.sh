#!/usr/bin/env bash
# Runs a Windows program under Wine with the build's own prefix unless the caller set one.
# scripts/with-wine.sh starts Xvfb and a persistent wineserver for that prefix.
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:=$here/../build/wineprefix}"
: "${WINEDEBUG:=-all}"
# 32-bit prefixes whatever Wine packages the host has (see with-wine.sh).
WINEARCH=win32
export WINEPREFIX WINEDEBUG WINEARCH
exec wine "$@"
