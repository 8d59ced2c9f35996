#!/usr/bin/env bash
# Runs the JUCE test host on one plug-in in a temporary folder with its own
# HOME and TMPDIR (JUCE keeps settings and LV2 resources there), under a time
# limit, and removes the folder at exit. Usage: run.sh SECONDS HOST PLUGIN
set -euo pipefail
seconds=$1 host=$2 plugin=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/skarnel-juce.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tmp"
HOME=$work/home TMPDIR=$work/tmp XDG_CONFIG_HOME=$work/home/.config \
  timeout --kill-after=5 "$seconds" "$host" "$plugin"
