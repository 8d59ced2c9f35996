#!/usr/bin/env bash
# Ardour 7 headless (ardour7-lua, the Dummy backend's sine as input): a
# session with one track loads the plug-in by its URI, and the exported
# level falls when set_processor_param sets a setting that compresses.
# Usage: ardour.sh BUNDLE CHECK_TOOL
source "$(dirname "$0")/common.sh"
need ardour7-lua
setup "$1"
check=$2

mkdir -p "$WORK/export"
# One session per export: ardour7-lua 7.3 may abort at exit after a second
# export in one session (with any plug-in), and now and then after one; a
# run that aborts is tried again, three times at most.
# export_with NAME LUA: a session whose plug-in gets LUA's settings, exported
# to $WORK/export/NAME.wav.
export_with() {
  local name=$1 settings=$2
  cat >"$WORK/$name.lua" <<LUA
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no Dummy backend")
backend:set_device_name("Sine Wave")
backend:set_sample_rate(48000)
assert(AudioEngine:start(false) == 0, "the engine does not start")
assert(create_session("$WORK/$name", "$name", 48000), "no session")
local track = Session:new_audio_track(2, 2, nil, 1, "sine", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput,
                                     PBD.GroupControlDisposition.NoGroup)
track:input():disconnect_all(nil)
track:input():audio(0):connect("system:capture_1")
track:input():audio(1):connect("system:capture_2")
local plugin = ARDOUR.LuaAPI.new_plugin(Session, "$LV2_URI", ARDOUR.PluginType.LV2, "")
assert(not plugin:isnil(), "Ardour does not find $LV2_URI")
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in was not added")
local processor = track:nth_plugin(0)
print("loaded: " .. processor:display_name())
$settings
local e = Session:simple_export()
assert(e:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "no WAV export preset")
e:set_name("$name")
e:set_folder("$WORK/export")
e:set_range(24000, 72000)
assert(e:check_outputs(), "nothing to export")
assert(e:run_export(), "export failed")
print("exported: $name")
close_session()
LUA
  local try status
  for try in 1 2 3; do
    rm -rf "${WORK:?}/$name" "$WORK/export/$name.wav"
    status=0
    run 240 ardour7-lua "$WORK/$name.lua" >"$WORK/$name.log" 2>&1 || status=$?
    [[ $status -eq 134 ]] || break
    echo "ardour7-lua aborted ($name, try $try)"
  done
  if [[ $status -ne 0 ]]; then
    tail -n 20 "$WORK/$name.log"
    fail "ardour7-lua failed with $status ($name)"
  fi
  grep -qx "loaded: Skarnel" "$WORK/$name.log" || fail "the plug-in did not load ($name)"
  grep -qx "exported: $name" "$WORK/$name.log" || fail "no export ($name)"
}

export_with defaults ""
# Threshold -40 dB, ratio 1:-inf (the port's top, 26), attack 1 ms.
export_with compressed "
assert(ARDOUR.LuaAPI.set_processor_param(processor, 4, -40.0))
assert(ARDOUR.LuaAPI.set_processor_param(processor, 5, 26.0))
assert(ARDOUR.LuaAPI.set_processor_param(processor, 6, 1.0))"
echo "Ardour loaded $LV2_URI and exported twice"
plain=$("$check" rms "$WORK/export/defaults.wav")
compressed=$("$check" rms "$WORK/export/compressed.wav")
echo "exported level: defaults $plain, compressing $compressed"
awk -v p="$plain" 'BEGIN { exit !(p > 0.01) }' || fail "the export is silent"
awk -v p="$plain" -v c="$compressed" 'BEGIN { exit !(c < 0.7 * p) }' ||
  fail "the compressing setting did not lower the level"
