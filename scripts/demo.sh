#!/usr/bin/env bash
# Builds Quorvia and starts it on the built-in emulated capture card. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
if [[ -x build/app/QuorviaDemo ]]; then
  exec build/app/QuorviaDemo "$@"
fi
# Until the window exists: capture two seconds from the built-in card and decode them.
if [[ -x build/tools/quorvia ]]; then
  exec build/tools/quorvia capture --seconds 2 -o capture.t42 "$@"
fi
echo "QuorviaDemo is not built yet: this checkout has the capture server only; run scripts/test.sh" >&2
