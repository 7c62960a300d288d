#!/bin/sh
# systemd's own check of the user unit, under an instance name as a user
# enables it. Warnings count as failures: systemd only warns about a key it
# does not know or a value it cannot parse, and then ignores the line.
set -eu
unit=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run"
cp "$unit" "$work/brevant-record@3.service"
if ! XDG_RUNTIME_DIR="$work/run" systemd-analyze verify --user "$work/brevant-record@3.service" \
    >"$work/said" 2>&1; then
    cat "$work/said"
    exit 1
fi
if [ -s "$work/said" ]; then
    cat "$work/said"
    exit 1
fi
echo "systemd-analyze accepts $unit"
