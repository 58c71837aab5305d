#!/usr/bin/env bash
# Builds Quorvia and starts QuorviaDemo on the built-in emulated capture card. Run as root on
# Debian 12, on a desktop; without one, use `xvfb-run -a build/app/QuorviaDemo` after this built it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target QuorviaDemo quorvia
exec build/app/QuorviaDemo "$@"
