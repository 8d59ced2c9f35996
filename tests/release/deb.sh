#!/usr/bin/env bash
# The Debian packages, skarnel-plugins and skarnel: lintian finds no tag at
# all, pedantic ones included; the plug-ins need only the C and C++
# runtimes; the binaries carry the hardening; its plug-in gives the same audio as the tested build's;
# its man page covers the command's help. Then, where
# the machine may be changed (CI's is a throwaway; elsewhere set
# SKARNEL_RELEASE_DPKG=1), as people use it: dpkg -i, the command finds the
# installed plug-in by default, lv2ls lists the LV2 bundle, man renders the
# page, and dpkg -r removes every file.
# Usage: tests/release/deb.sh DIST [HOSTS]
#   DIST   the folder release.sh wrote
#   HOSTS  a build tree with the plug-in suite (build/release, after
#          scripts/test.sh release), which compares the packaged plug-in's
#          audio with its own build's
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"

dist=$(cd "$1" && pwd)
hosts=${2:-}
deb=$(echo "$dist"/skarnel_*_amd64.deb)
plugins_deb=$(echo "$dist"/skarnel-plugins_*_amd64.deb)
debian_version=${deb##*/skarnel_}
debian_version=${debian_version%_amd64.deb}
version=${debian_version%-*}
export HOME=$scratch/home MANWIDTH=100 LC_ALL=C.UTF-8
mkdir -p "$HOME"

for tool in lintian dpkg-deb readelf man; do
  if ! command -v $tool >/dev/null; then
    skip deb "$tool is not installed (scripts/deps.sh installs it)"
    summary
    exit
  fi
done

unpacked=$scratch/unpacked
dpkg-deb -x "$deb" "$unpacked"
dpkg-deb -x "$plugins_deb" "$unpacked"

# lintian's exit status ignores the lower levels; any line but an override's
# explanation is a tag.
no_lintian_tag() {
  local tags
  tags=$(timeout 300 lintian --pedantic --display-info --display-experimental "$deb" "$plugins_deb" 2>&1 |
    grep -v '^running with root privileges')
  [[ -z $tags ]] || { echo "$tags"; return 1; }
}
check "lintian --pedantic: no tag at all" no_lintian_tag

field_is() {  # PACKAGE FIELD EXPECTED
  local value
  value=$(dpkg-deb -f "$1" "$2")
  [[ $value == "$3" ]] || { echo "$2 is \"$value\", not \"$3\""; return 1; }
}
plugins_need_only_the_runtimes() {
  local depends
  depends=$(dpkg-deb -f "$plugins_deb" Depends)
  [[ -n $depends ]] || return 1
  ! tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -vxE 'libc6|libgcc-s1|libstdc\+\+6'
}
check "skarnel-plugins depends on the C and C++ runtimes only" plugins_need_only_the_runtimes
check "skarnel depends on skarnel-plugins of its own version" \
  bash -c 'dpkg-deb -f "$1" Depends | grep -q "^skarnel-plugins (= $2)"' _ "$deb" "$debian_version"
provided="vst-plugin, lv2-plugin, vst3-plugin"
[[ -f $here/../../clap/CMakeLists.txt ]] && provided+=", clap-plugin"
check "skarnel-plugins provides the plug-in formats" field_is "$plugins_deb" Provides "$provided"
check "both packages name the homepage" \
  bash -c '[[ -n $(dpkg-deb -f "$1" Homepage) && -n $(dpkg-deb -f "$2" Homepage) ]]' _ "$deb" "$plugins_deb"
check "the Debian changelog's newest entry is the package's version" \
  bash -c 'zcat "$1" | head -1 | grep -qF "skarnel ($2)"' _ \
  "$unpacked/usr/share/doc/skarnel-plugins/changelog.Debian.gz" "$debian_version"
check "docs/cli.md is installed with the command" test -s "$unpacked/usr/share/doc/skarnel/cli.md"

# hardened ELF-FILE [pie]: bound at load time with a read-only relocation
# table, fortified libc calls where it makes any, position-independent when
# it is a program.
hardened() {
  local dynamic segments symbols
  dynamic=$(readelf -dW "$1") && segments=$(readelf -lW "$1") && symbols=$(readelf -W --dyn-syms "$1") ||
    return 1
  grep -q BIND_NOW <<<"$dynamic" || { echo "$1: not bound now"; return 1; }
  grep -q GNU_RELRO <<<"$segments" || { echo "$1: no RELRO segment"; return 1; }
  if [[ ${2:-} == pie ]]; then
    grep -q 'Flags:.*PIE' <<<"$dynamic" || { echo "$1: not position-independent"; return 1; }
    grep -q '__[a-z_]*_chk@' <<<"$symbols" || { echo "$1: no fortified call"; return 1; }
  fi
}
check "the command is hardened (relro, now, PIE, fortified)" hardened "$unpacked/usr/bin/skarnel" pie
for plugin in "$unpacked"/usr/lib/vst/*.so "$unpacked"/usr/lib/lv2/*/*.so "$unpacked"/usr/lib/vst3/*/Contents/*/*.so \
  "$unpacked"/usr/lib/clap/*.clap; do
  [[ -f $plugin ]] && check "${plugin#"$unpacked"} is hardened (relro, now)" hardened "$plugin"
done

suite=${hosts:+$hosts/tests/plugin/skarnel_plugin_tests}
if [[ -n $suite && -x $suite ]]; then
  same_audio() {
    timeout 300 "$suite" --gtest_filter='FingerprintTest.*' --write-fingerprint="$scratch/fingerprint.txt" &&
      timeout 300 "$suite" --gtest_brief=1 --plugin="$unpacked/usr/lib/vst/skarnel-linux-x86_64.so" \
        --expect-fingerprint="$scratch/fingerprint.txt"
  }
  check "the packaged VST 2 plug-in passes the plug-in suite, the tested build's bits" same_audio
else
  skip "the packaged plug-in's audio" "no plug-in suite in \"$hosts\" (scripts/test.sh builds it)"
fi

# Every option and subcommand that `skarnel --help` lists is in its page,
# and each subcommand has a page of its own that holds every option of its
# help, its exit status and the plug-ins' folders.
covers_help() {  # PAGE HELP-ARGUMENTS...
  local page words word missing=0
  page=$(timeout 60 man -l "$unpacked/usr/share/man/man1/$1.1.gz" 2>&1) || return 1
  words=$(timeout 60 "$unpacked/usr/bin/skarnel" "${@:2}" |
    grep -oE '^  +(-[-a-zA-Z,]+|[a-z][a-z-]+)' | tr ',' ' ')
  for word in $words; do
    grep -qF -- "$word" <<<"$page" || { echo "$1 lacks $word"; missing=1; }
  done
  for word in "EXIT STATUS" /usr/lib/vst/ /usr/lib/vst3/ /usr/lib/lv2/; do
    grep -qF -- "$word" <<<"$page" || { echo "$1 lacks $word"; missing=1; }
  done
  [[ -n $words && $missing -eq 0 ]]
}
man_pages_cover_help() {
  local subcommand status=0
  covers_help skarnel --help || status=1
  for subcommand in $(timeout 60 "$unpacked/usr/bin/skarnel" --help |
    sed -n '/^Subcommands:/,$s/^  \([a-z][a-z-]*\) .*/\1/p'); do
    covers_help "skarnel-$subcommand" "$subcommand" --help || status=1
  done
  return $status
}
check "the man pages cover every option and subcommand of the help" man_pages_cover_help
check "the banner \"skarnel:\" appears once in skarnel(1)" \
  bash -c '[[ $(timeout 60 man -l "$1" | grep -c "skarnel:") -eq 1 ]]' _ \
  "$unpacked/usr/share/man/man1/skarnel.1.gz"
check "the man page gives the version" \
  bash -c 'timeout 60 man -l "$1" | grep -q "skarnel $2"' _ "$unpacked/usr/share/man/man1/skarnel.1.gz" "$version"

if [[ ${CI:-} != true && ${SKARNEL_RELEASE_DPKG:-} != 1 ]]; then
  skip "dpkg -i and -r" "they change this machine: set SKARNEL_RELEASE_DPKG=1 (CI does it on its throwaway)"
  summary
  exit
fi
if [[ $(id -u) -ne 0 ]]; then
  skip "dpkg -i and -r" "needs root"
  summary
  exit
fi
package_status() { dpkg-query -W -f='${Status}' "${1:-skarnel}" 2>/dev/null; }
if [[ $(package_status) == *" installed" || $(package_status skarnel-plugins) == *" installed" ]]; then
  skip "dpkg -i and -r" "a skarnel package is installed already; the check would replace it"
  summary
  exit
fi

installed=false
on_exit '$installed && dpkg -r skarnel skarnel-plugins >/dev/null'
check "dpkg -i installs both packages" timeout 300 dpkg -i "$plugins_deb" "$deb"
[[ $(package_status) == "install ok installed" ]] && installed=true
files=$(dpkg -L skarnel skarnel-plugins)

check "skarnel info finds the installed plug-in by default" \
  bash -c 'cd / && timeout 60 skarnel info | grep -qF "$1"' _ "Skarnel v${version%.*}"
check "skarnel --version gives the package's version" \
  bash -c 'timeout 60 skarnel --version | grep -qx "skarnel $1"' _ "$version"
check "man skarnel renders" bash -c 'timeout 60 man -P cat skarnel | grep -q "^SYNOPSIS"'
if grep -q '^/usr/lib/lv2/.*\.ttl$' <<<"$files"; then
  if command -v lv2ls >/dev/null; then
    check "lv2ls lists the installed bundle" bash -c 'LV2_PATH=/usr/lib/lv2 timeout 60 lv2ls | grep -qi skarnel'
  else
    skip "lv2ls lists the installed bundle" "lv2ls is not installed (lilv-utils)"
  fi
else
  skip "lv2ls lists the installed bundle" "the package holds no LV2 bundle"
fi

if grep -q '^/usr/lib/clap/Skarnel\.clap$' <<<"$files"; then
  clap_suite=${hosts:+$hosts/tests/clap/skarnel_clap_tests}
  if [[ -n $clap_suite && -x $clap_suite ]]; then
    check "the installed CLAP plug-in passes the CLAP suite against the installed VST 2 plug-in" \
      timeout 300 "$clap_suite" --gtest_brief=1 --clap=/usr/lib/clap/Skarnel.clap \
      --plugin=/usr/lib/vst/skarnel-linux-x86_64.so
  else
    skip "the installed CLAP plug-in" "no CLAP suite in \"$hosts\" (scripts/test.sh builds it)"
  fi
elif [[ -f $here/../../clap/CMakeLists.txt ]]; then
  check "the package holds /usr/lib/clap/Skarnel.clap" false
fi

check "dpkg -r removes both packages" timeout 300 dpkg -r skarnel skarnel-plugins
installed=false
nothing_left() {
  local path left=0
  while read -r path; do
    [[ -e $path && ! -d $path ]] && { echo "left: $path"; left=1; }
    # A folder may stay only when another package owns it.
    if [[ -d $path ]] && ! dpkg -S "$path" >/dev/null 2>&1; then
      [[ -z $(ls -A "$path") ]] && { echo "left empty: $path"; left=1; }
    fi
  done <<<"$files"
  [[ $(package_status) != *" installed" ]] || { echo "dpkg: $(package_status)"; left=1; }
  [[ $(package_status skarnel-plugins) != *" installed" ]] || { echo "dpkg: plug-ins still installed"; left=1; }
  [[ $left -eq 0 ]]
}
check "dpkg -r leaves no file of it" nothing_left

summary
