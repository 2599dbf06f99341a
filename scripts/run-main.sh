#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs the add-on in the
# stand-in Archicad.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/setup.sh"
source "$here/env.sh"
configure_and_build
start_wine
trap stop_wine EXIT
python3 "$here/main_job.py" "$build"
