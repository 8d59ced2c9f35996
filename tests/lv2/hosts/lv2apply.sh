#!/usr/bin/env bash
# lv2apply (lilv-utils) renders a generated file through the bundle, and the
# result is bit-identical to `skarnel render` of the same file through the
# VST plug-in with the same settings given as normalised values, and with
# the same settings given in display units (port values and --param texts). The render
# options it relies on are all given: 32-bit float WAV, no warm-up (lv2apply
# has no pre-roll), no dither, blocks of 512. lv2apply runs the plug-in one
# frame at a time.
# Usage: lv2apply.sh BUNDLE CHECK_TOOL SKARNEL
source "$(dirname "$0")/common.sh"
need lv2apply
setup "$1"
check=$2
skarnel=$3
[[ -x $skarnel ]] || skip "the skarnel command is not built"

run 60 "$check" signal "$WORK/in.wav" 48000 96000

compare() {
  local name=$1
  shift
  local values=("$@") lv2args vstargs
  mapfile -t lv2args < <("$check" controls lv2apply "${values[@]}")
  mapfile -t vstargs < <("$check" controls vst "${values[@]}")
  run 300 lv2apply -i "$WORK/in.wav" -o "$WORK/lv2-$name.wav" "${lv2args[@]}" "$LV2_URI" ||
    fail "lv2apply failed ($name)"
  run 300 "$skarnel" render "$WORK/in.wav" -o "$WORK/vst-$name.wav" --format wav --bit-depth 32f \
    --warm-up 0 --no-dither --block 512 --quiet "${vstargs[@]}" || fail "skarnel render failed ($name)"
  local verdict
  verdict=$("$check" same "$WORK/vst-$name.wav" "$WORK/lv2-$name.wav") ||
    fail "lv2apply and skarnel render differ ($name): $verdict"
  echo "$name: $verdict"
}

# Normalised values of all 13 parameters, as the VST plug-in takes them.
compare defaults 0.5 0.5 0.5 0.5 1.0 1.0 0.5 0.25 0.562342 0.5 0.0 0.25 1.0
# Compressor, all three band pairs, curve stage, Atan clip, linked.
compare every-stage-on 0.5 0.0 1.0 0.0 0.6 0.8 0.3 0.4 0.6 0.9 1.0 0.25 1.0
# Sharp sinus clip, negative curve, bands both ways (Drive and Stereo link,
# which no LV2 port carries, at their defaults).
compare sharp-sinus 0.3 0.2 0.5 0.9 0.45 0.95 0.1 0.6 0.7 0.2 0.7 0.25 1.0

# The same settings in display units: lv2apply's port values and the
# command's --param texts are read by one rule. Gain is given: the LV2
# default is 0 dB, the VST 2.4 plug-in's (and so the command's) -0.00003 dB.
units() {
  local name=$1
  shift
  local lv2args=() vstargs=()
  # Triples: port symbol, parameter name, value (PORT/TEXT where the port
  # takes a number and the display shows a name).
  while (($#)); do
    lv2args+=(-c "$1" "${3%%/*}")
    vstargs+=(-p "$2=${3##*/}")
    shift 3
  done
  run 300 lv2apply -i "$WORK/in.wav" -o "$WORK/lv2-$name.wav" "${lv2args[@]}" "$LV2_URI" ||
    fail "lv2apply failed ($name)"
  run 300 "$skarnel" render "$WORK/in.wav" -o "$WORK/vst-$name.wav" --format wav --bit-depth 32f \
    --warm-up 0 --no-dither --block 512 --quiet "${vstargs[@]}" || fail "skarnel render failed ($name)"
  local verdict
  verdict=$("$check" same "$WORK/vst-$name.wav" "$WORK/lv2-$name.wav") ||
    fail "lv2apply and skarnel render differ in display units ($name): $verdict"
  echo "$name: $verdict"
}
units threshold-20-ratio-4 threshold Threshold -20 ratio Ratio 4 attack Attack 1 release Release 30 \
  gain Gain 0
units every-unit big_freq "Big freq." 86.6 affect_highs "Affect highs" -4.5 threshold Threshold -33.3 \
  ratio Ratio 2.5 attack Attack 0.7 release Release 120 gain Gain 6 curve_shape "Curve shape" 40 \
  clip "0 dB clip" 4/Atan
