#!/usr/bin/env bash
# The telemetry setting is read from the environment in one place,
# TelemetrySetting() in src/telemetry/TelemetrySetting.cpp; every other part
# of the programs asks it.
#   tests/build/check_setting_read.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
reads=$(grep -rnE --include='*.cpp' --include='*.h' 'getenv *\( *(kTelemetrySettingName|"NUV2XLS_TELEMETRY")' src tools)
if [ "$(wc -l <<<"$reads")" -ne 1 ] || ! grep -q '^src/telemetry/TelemetrySetting.cpp:' <<<"$reads"; then
  echo "FAIL: NUV2XLS_TELEMETRY is read from the environment here:"$'\n'"$reads" >&2
  exit 1
fi
echo "ok: NUV2XLS_TELEMETRY is read in one place: $reads"
