-- Drives Ardour headless (ardour7-lua, Dummy backend) for the VST 3 tests.
-- Environment:
--   SKARNEL_SESSION  session folder (its last component is the session name)
--   SKARNEL_MODE     "create": a stereo track with a noise generator and
--                    Skarnel (VST3) after it; exports "plain.wav" at the
--                    defaults, sets a compressing setting, exports
--                    "compressed.wav" and saves; then automates Threshold
--                    (no compression for the first second, -42.3 dB from
--                    then on) and exports "automated.wav", unsaved.
--                    "reload": loads the saved session and exports
--                    "reloaded.wav".
--   SKARNEL_MODE     "probe": only says "ready".
-- Prints "param <index> <value>" for Skarnel's parameters, then "done" when
-- everything is exported and saved.
local mode = os.getenv("SKARNEL_MODE")
if mode == "probe" then
  print("ready")
  return
end
local dir = os.getenv("SKARNEL_SESSION")
local name = dir:match("([^/]+)$")
local cid = "536B726C565354339A41C2E70D5B8F16"
local wav_preset = "75969a1c-3133-4694-864b-a1fa50e43348"  -- "WAV @ session-rate"
local frames = 96000

AudioEngine:set_backend("None (Dummy)", "", "")

local function export(file)
  local e = Session:simple_export()
  e:set_folder(dir .. "/export")
  e:set_name(file)
  e:set_range(0, frames)
  assert(e:set_preset(wav_preset), "no WAV export preset")
  assert(e:check_outputs(), "nothing to export")
  assert(e:run_export(), "export failed")
end

local function skarnel()
  for r in Session:get_routes():iter() do
    local i = 0
    while true do
      local proc = r:nth_plugin(i)
      if proc:isnil() then break end
      local insert = proc:to_insert()
      if not insert:isnil() and insert:plugin(0):unique_id() == cid then return proc end
      i = i + 1
    end
  end
  return nil
end

local function report(proc)
  for i = 0, 10 do print("param " .. i .. " " .. ARDOUR.LuaAPI.get_processor_param(proc, i, true)) end
end

if mode == "create" then
  assert(create_session(dir, name, 48000), "cannot create the session")
  local track = Session:new_audio_track(2, 2, nil, 1, "Drums", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true):front()
  local noise = ARDOUR.LuaAPI.new_plugin(Session, "ACE Noise", ARDOUR.PluginType.Lua, "")
  assert(not noise:isnil(), "no noise generator")
  track:add_processor_by_index(noise, 0, nil, true)
  ARDOUR.LuaAPI.set_processor_param(noise, 0, -6)  -- dBFS
  local proc = ARDOUR.LuaAPI.new_plugin(Session, cid, ARDOUR.PluginType.VST3, "")
  assert(not proc:isnil(), "Skarnel is not listed as a VST3 plug-in")
  track:add_processor_by_index(proc, 1, nil, true)
  export("plain")
  -- Plain values are in display units.
  assert(ARDOUR.LuaAPI.set_processor_param(proc, 4, -42.3))  -- Threshold, dB
  assert(ARDOUR.LuaAPI.set_processor_param(proc, 5, 26))     -- Ratio 1:-inf (the top)
  assert(ARDOUR.LuaAPI.set_processor_param(proc, 6, 0.15))   -- Attack, ms
  assert(ARDOUR.LuaAPI.set_processor_param(proc, 10, 2))     -- 0 dB clip: Sinus wrap
  export("compressed")
  report(proc)
  Session:save_state("", false, false, false, false, false)
  local list, curve = ARDOUR.LuaAPI.plugin_automation(proc, 4)
  assert(not list:isnil(), "no automation for Threshold")
  curve:add(Temporal.timepos_t(0), 10.0, false, true)
  curve:add(Temporal.timepos_t(frames / 2 - 1), 10.0, false, true)
  curve:add(Temporal.timepos_t(frames / 2), -42.3, false, true)
  local control = proc:to_insert():to_automatable():automation_control(
    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, 4), false)
  assert(not control:isnil(), "no automation control for Threshold")
  control:set_automation_state(ARDOUR.AutoState.Play)
  export("automated")
else
  assert(load_session(dir, name), "cannot load the session")
  local proc = skarnel()
  assert(proc, "Skarnel is not in the reloaded session")
  report(proc)
  export("reloaded")
end
print("done")
close_session()
