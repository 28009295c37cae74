#!/usr/bin/env bash
# The window layer's unit tests (message-box icons, message map, the resource module check), run under Wine.
set -u
tests=${1:?usage: $0 BUILD_DIR}/tests-win/qzn-app-unit-tests.exe
if [[ ! -e "$tests" ]]; then
  echo "missing $tests (build the preset with tests)"
  exit 1
fi
"$WINE" "$tests" --gtest_brief=1 | tr -d '\r'
exit "${PIPESTATUS[0]}"
