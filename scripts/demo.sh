#!/usr/bin/env bash
# The main job: builds the headless updater and runs a whole firmware update of an emulated unit on the
# sample update package, with its progress bar (about 17 s: the pauses the update protocol prescribes).
# Extra arguments go to the run command, e.g. --json, --trace, or --emulate examples/scenarios/bootloader.json.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target qzn900-update sample-package
build/native/bin/qzn900-update run --emulate examples/scenarios/success.json \
  --package build/native/examples/package "$@"
