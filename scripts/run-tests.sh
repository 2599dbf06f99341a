#!/usr/bin/env bash
# All tests: installs what is missing, builds, and runs every test program
# under Wine through ctest.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/setup.sh"
source "$here/env.sh"
configure_and_build
start_wine
trap stop_wine EXIT
status=0
(cd "$build" && ctest --output-on-failure -j"$(nproc)") || status=$?
exit $status
