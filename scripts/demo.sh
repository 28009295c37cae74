#!/usr/bin/env bash
# The main job: builds the headless updater and runs it on the sample update package.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target qzn900-update sample-package
build/native/bin/qzn900-update inspect --package build/native/examples/package "$@"
