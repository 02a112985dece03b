#!/usr/bin/env bash
# runtime.sh PROGRAM VERSION — the fetched runtime as the helper uses it: PROGRAM (RuntimeVersion)
# loads the pinned release VERSION through headers of that release, and with its telemetry
# turned off the runtime leaves nothing in a fresh home (no store, no device id).
set -uo pipefail
program=$1 version=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail=0
out=$(env -u XDG_CACHE_HOME -u XDG_DATA_HOME HOME="$home" "$program") || fail=1
case $out in
    "ONNX Runtime $version, API "*) echo "ok: $out" ;;
    *) echo "FAIL: '$out', not ONNX Runtime $version" >&2; fail=1 ;;
esac
left=$(find "$home" -mindepth 1)
if [ -z "$left" ]; then echo "ok: the runtime wrote nothing in HOME"; else echo "FAIL: the runtime wrote in HOME: $left" >&2; fail=1; fi
exit $fail
