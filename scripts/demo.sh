#!/usr/bin/env bash
# The main job: builds the headless updater and runs a whole firmware update of an emulated unit on the
# sample update package, through the real update code, with its progress bar and the restart countdown
# (about 17 s of the run: the pauses the update protocol prescribes). Installs only what that needs (the
# compiler, cmake, ninja, picojson, libssl-dev, python3) and builds only the updater, optimised, in build/release.
# Extra arguments go to the run command, e.g. --json, --trace, --lang ja, or
# --emulate examples/scenarios/bootloader.json.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh demo
cmake --preset release >/dev/null
cmake --build --preset release -j "${QZN_JOBS:-$(nproc)}" --target qzn900-update sample-package
build/release/bin/qzn900-update run --emulate examples/scenarios/success.json \
  --package build/release/examples/package "$@"
