#!/usr/bin/env bash
# Builds and runs every benchmark program under Wine and prints its figures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/setup.sh"
source "$here/env.sh"
configure_and_build
start_wine
trap stop_wine EXIT
for b in "$build"/bin/Bench*.exe; do
    [ -e "$b" ] || continue
    echo "== $(basename "$b")"
    wine "$b"
done
