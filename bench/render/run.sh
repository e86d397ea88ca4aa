#!/usr/bin/env bash
# Runs the renderer benchmark under a virtual X server with Mesa's software renderer.
# Usage: bench/render/run.sh [build dir] [options]; BENCH=menu runs bench_menu instead of bench_render
set -euo pipefail
BUILD_DIR="${1:-build/release}"
shift || true
export SDL_AUDIODRIVER=dummy
exec xvfb-run -a -s "-screen 0 1080x1920x24" "$BUILD_DIR/bin/bench_${BENCH:-render}" "$@"
