#!/usr/bin/env bash
# lv2ls finds the plug-in, and lv2info (lilv-utils) shows its ports as
# designed: eleven control inputs, the gain-reduction output, two audio
# inputs and outputs, the enabled (bypass) input, no latency. Usage: lv2info.sh BUNDLE
source "$(dirname "$0")/common.sh"
need lv2ls lv2info
setup "$1"
run 60 lv2ls >"$WORK/ls.txt"
grep -qx "$LV2_URI" "$WORK/ls.txt" || fail "lv2ls does not list $LV2_URI"
run 60 lv2info "$LV2_URI" >"$WORK/info.txt" 2>"$WORK/info.err"
if [[ -s $WORK/info.err ]]; then cat "$WORK/info.err"; fail "lv2info complained"; fi

expect() {
  grep -qF -- "$1" "$WORK/info.txt" || { cat "$WORK/info.txt"; fail "lv2info shows no '$1'"; }
}
expect "Name:              Skarnel"
expect "Class:             Compressor Plugin"
expect "Has latency:       no"
expect "Optional Features: http://lv2plug.in/ns/lv2core#hardRTCapable"
# Symbol, name, minimum, maximum, default of each port, in index order.
mapfile -t symbols < <(sed -n 's/^\t\tSymbol: *//p' "$WORK/info.txt")
expected=(big_freq affect_highs affect_mids affect_lows threshold ratio attack release gain
  curve_shape clip gain_reduction in_left in_right out_left out_right enabled)
[[ "${symbols[*]}" == "${expected[*]}" ]] ||
  fail "ports ${symbols[*]}, expected ${expected[*]}"
# The ranges as lv2info prints them (six decimals).
ranges=$(awk '/Symbol:/ {s=$2} /Minimum:/ {mn=$2} /Maximum:/ {mx=$2}
  /Default:/ {print s, mn, mx, $2}' "$WORK/info.txt")
for line in "big_freq 15.000000 500.000000 86.602539" "affect_highs -15.000000 15.000000 0.000000" \
  "threshold -80.000000 10.000062 10.000062" "ratio 1.000000 26.000000 26.000000" \
  "attack 0.100000 200.000015 4.472136" "release 0.500000 1000.000122 3.343702" \
  "gain -80.000000 15.000000 0.000000" "curve_shape -100.000000 100.000000 0.000000" \
  "clip 0.000000 4.000000 0.000000" "gain_reduction 0.000000 60.000000 0.000000" \
  "enabled 0.000000 1.000000 1.000000"; do
  grep -qxF "$line" <<<"$ranges" || { echo "$ranges"; fail "no port range '$line'"; }
done
# The readings shown by name: the dB floors, the ratio's top, the clip modes.
expect '-80.0 = "-oo"'
expect '26.0 = "1:-inf"'
expect '3 = "Sharp sinus"'
# The enabled port is the host's bypass.
expect $'Designation: http://lv2plug.in/ns/lv2core#enabled'
# Nothing required of the host, and in place allowed.
if grep -qE 'Required Features|inPlaceBroken' "$WORK/info.txt"; then fail "asks the host for more"; fi
# 12 control inputs, 1 control output, 2 audio inputs, 2 audio outputs.
count() { grep -c -- "$1" "$WORK/info.txt" || true; }
[[ $(count 'lv2core#ControlPort') -eq 13 && $(count 'lv2core#AudioPort') -eq 4 &&
  $(count 'lv2core#InputPort') -eq 14 && $(count 'lv2core#OutputPort') -eq 3 ]] ||
  fail "port kinds differ from the design"
echo "lv2ls and lv2info: ${#symbols[@]} ports as designed"
