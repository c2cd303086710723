#!/usr/bin/env bash
# Runs a Windows program of the build under Wine (ctest's emulator for the Windows tree). The test
# script sets up the prefix, the display and the audio devices first.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree=;mshtml=;winedbg.exe=d"}
exec /usr/lib/wine/wine64 "$@"
