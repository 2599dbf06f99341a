#!/usr/bin/env bash
# All tests: installs what is missing, builds, and runs every test program
# under Wine through ctest.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/setup.sh"
source "$here/env.sh"
configure_and_build
# The page tests' npm packages: installed when missing or when the lock file changed.
stamp="$repo/node_modules/.package-lock.json"
if [ ! -f "$stamp" ] || [ "$repo/package-lock.json" -nt "$stamp" ]; then
    (cd "$repo" && npm ci --no-audit --no-fund)
fi
start_wine
trap stop_wine EXIT
status=0
(cd "$build" && ctest --output-on-failure -j"$(nproc)") || status=$?
exit $status
