#!/bin/sh
# The CLAP community's inspector host on the built file:
#   clap_info.sh CLAP-INFO FILE.clap
# It loads the file as a host does (init, activate at 48000 Hz, queries,
# deactivate) and prints what it found as JSON; this checks that JSON against
# what the plug-in declares. The inspector gets its own HOME and a time limit.
set -eu
tool=$1
file=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HOME=$work timeout 60 "$tool" -o "$work/info.json" "$file"
python3 - "$work/info.json" <<'PY'
import json, sys
info = json.load(open(sys.argv[1]))
assert info["plugin_count"] == 1, info["plugin_count"]
plugin = info["plugins"][0]
d = plugin["descriptor"]
assert d["id"] == "com.orvantis.skarnel", d
assert d["features"] == ["audio-effect", "compressor", "stereo"], d["features"]
ext = plugin["extensions"]
ports = ext["clap.audio-ports"]
assert ports["input-port-count"] == 1 and ports["output-port-count"] == 1, ports
for port in ports["input-ports"] + ports["output-ports"]:
    assert port["channel-count"] == 2 and port["port-type"] == "stereo", port
    assert port["in-place-pair"] == 0 and port["flags"]["value"] == 1, port
params = ext["clap.params"]
assert params["param-count"] == 12, params["param-count"]
names = [p["name"] for p in params["param-info"]]
assert names[4] == "Threshold" and names[11] == "Bypass", names
for p in params["param-info"]:
    v = p["values"]
    assert v["min"] <= v["default"] <= v["max"] and v["current"] == v["default"], p
assert ext["clap.latency"]["latency"] == 0, ext["clap.latency"]
assert ext["clap.tail"]["implemented"], ext["clap.tail"]
assert ext["clap.state"]["bytes-written"] == 12 + 12 * 12, ext["clap.state"]
assert not ext["clap.gui"]["implemented"]
print("clap-info: %s %s, %d parameters, %d-byte state, tail %d" % (
    d["name"], d["version"], params["param-count"], ext["clap.state"]["bytes-written"],
    ext["clap.tail"]["tail"]))
PY
