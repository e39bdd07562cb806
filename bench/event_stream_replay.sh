#!/usr/bin/env bash
# Builds and runs the event-stream persistence replay (see the .cpp).
# Usage: bench/event_stream_replay.sh [events] [--no-reference]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
driver="$("$root/bench/build-driver" event_stream_replay)"
exec "$driver" "$@"
