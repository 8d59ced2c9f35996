#!/usr/bin/env bash
# The Windows packages, used as people use them, under wine in a fresh 64-bit
# prefix: the zip unpacked and its modules loaded; the installer run silently
# (to the usual folders, to folders with spaces in their names, to the
# folders a host recorded in the registry), each installed module (VST 2 and,
# where the tree builds it, VST 3) loaded by a host of its architecture and
# made to process audio, then uninstalled silently, after which nothing of it
# is left. Last, the installer on 32-bit Windows, in a 32-bit prefix.
# Usage: tests/release/windows.sh DIST HOSTS
#   DIST   the folder release.sh wrote (dist/)
#   HOSTS  a build tree with the Windows plug-in suites (build/release): they
#          are the 32-bit and the 64-bit host, and check the audio against
#          the Linux build's fingerprint (VST 2) or the VST 2 DLL's (VST 3)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"

dist=$(cd "$1" && pwd)
hosts=$(cd "$2" && pwd)
zip=$(echo "$dist"/skarnel-*-windows.zip)
setup=$(echo "$dist"/skarnel-*-setup.exe)
version=${setup##*/skarnel-}
version=${version%-setup.exe}

for tool in wine wineboot wineserver unzip strings; do
  if ! command -v $tool >/dev/null; then
    skip windows "$tool is not installed (scripts/deps.sh installs it)"
    summary
    exit
  fi
done
declare -A suite=([x86]=$hosts/windows-x86/tests/plugin/skarnel_plugin_tests.exe
                  [x86_64]=$hosts/windows-x86_64/tests/plugin/skarnel_plugin_tests.exe)
native=$hosts/tests/plugin/skarnel_plugin_tests
# The VST 3 bundle ships where the tree builds one.
vst3=false
[[ -f $here/../../vst3/CMakeLists.txt ]] && vst3=true
declare -A vst3_suite=([x86]=$hosts/windows-x86/tests/vst3/skarnel_vst3_tests.exe
                       [x86_64]=$hosts/windows-x86_64/tests/vst3/skarnel_vst3_tests.exe)
# The CLAP files ship where the tree builds them.
clap=false
[[ -f $here/../../clap/CMakeLists.txt ]] && clap=true
declare -A clap_suite=([x86]=$hosts/windows-x86/tests/clap/skarnel_clap_tests.exe
                       [x86_64]=$hosts/windows-x86_64/tests/clap/skarnel_clap_tests.exe)
programs=("${suite[@]}" "$native")
$vst3 && programs+=("${vst3_suite[@]}")
$clap && programs+=("${clap_suite[@]}")
for program in "${programs[@]}"; do
  if [[ ! -x $program ]]; then
    skip windows "no $program: build the release preset's tests first (scripts/test.sh)"
    summary
    exit
  fi
done

fingerprint=$scratch/fingerprint.txt
timeout 300 "$native" --gtest_filter='FingerprintTest.*' --write-fingerprint="$fingerprint" >/dev/null ||
  { echo "the native suite wrote no fingerprint" >&2; exit 1; }

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Skarnel'
drive_c=$scratch/prefix/drive_c

new_prefix "$scratch/prefix" || { echo "wine made no prefix" >&2; exit 1; }

# Everything on drive C: and every registry line naming Skarnel. The copy of
# itself that NSIS's uninstaller runs from leaves an empty folder in the
# user's Temp, which Windows (and wineboot -r) clears at the next start.
snapshot() {
  (cd "$drive_c" && find . | grep -v '/Temp/~nsu[^/]*\.tmp$' | LC_ALL=C sort)
  grep -ih skarnel "$WINEPREFIX"/*.reg
}

# loads ARCH WINDOWS-PATH: the host of that architecture loads the DLL and
# processes audio with it, the same bits as the Linux build.
loads() {
  timeout 300 wine "${suite[$1]}" --gtest_brief=1 "--plugin=$2" \
    "--expect-fingerprint=$(windows_path "$fingerprint")"
}

# loads_vst3 ARCH BUNDLE DLL: the VST 3 host of that architecture loads the
# bundle (Windows paths) and compares its audio with the VST 2 DLL's.
loads_vst3() {
  timeout 300 wine "${vst3_suite[$1]}" --gtest_brief=1 "--vst3=$2" "--plugin=$3"
}

# run_batch LINE: LINE run by cmd as a batch file, as deployment scripts run
# the installer; wine's own argument quoting would wrap /D= in quotes.
run_batch() {
  printf '@echo off\r\n%s\r\nexit /b %%errorlevel%%\r\n' "$1" >"$scratch/run.bat"
  timeout 300 wine cmd /c "$(windows_path "$scratch/run.bat")" && timeout 300 wineserver -w
}

registry_value() {  # NAME: the uninstall entry's value NAME (64-bit view)
  timeout 60 wine reg query "$uninstall_key" /v "$1" /reg:64 2>/dev/null |
    tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

has_file() { [[ -f $drive_c/$1 ]]; }

install_silently() { timeout 300 wine "$setup" /S && timeout 300 wineserver -w; }

entry_is() {  # NAME EXPECTED
  local value
  value=$(registry_value "$1")
  [[ $value == "$2" ]] || { echo "$1 is \"$value\", not \"$2\""; return 1; }
}

entry_names_version_and_publisher() {
  entry_is DisplayVersion "$version" && entry_is Publisher Orvantis &&
    entry_is QuietUninstallString '"C:\Program Files\Skarnel\uninstall.exe" /S' &&
    entry_is DisplayIcon 'C:\Program Files\Skarnel\uninstall.exe' &&
    [[ $(registry_value URLInfoAbout) == http* && $(registry_value HelpLink) == http* ]]
}

uninstall_leaves_nothing() {
  timeout 300 wine 'C:\Program Files\Skarnel\uninstall.exe' /S || return 1
  timeout 300 wineserver -w && timeout 300 wineboot -r && timeout 300 wineserver -w || return 1
  diff <(echo "$baseline") <(snapshot)
}

# loads_clap ARCH FILE DLL: the CLAP host of that architecture loads the
# file and compares it with the VST 2 DLL.
loads_clap() {
  timeout 300 wine "${clap_suite[$1]}" --gtest_brief=1 "--clap=$2" "--plugin=$3"
}

# --- the zip -----------------------------------------------------------------
# Everything sits in one folder named after the release, as the zip is.
top=skarnel-$version-windows
one_top_folder() {
  [[ ${zip##*/} == "$top.zip" ]] || { echo "the zip is ${zip##*/}, not $top.zip"; return 1; }
  local outside
  outside=$(zipinfo -1 "$zip" | grep -v "^$top/.")
  [[ -z $outside ]] || { echo "outside $top/: $outside"; return 1; }
}
check "zip: unpacks into the one folder $top" one_top_folder
expected_zip=(32-bit/skarnel-windows-x86.dll 64-bit/skarnel-windows-x86_64.dll)
$clap && expected_zip+=(CLAP/x86/Skarnel.clap CLAP/x86_64/Skarnel.clap)
expected_zip+=(INSTALL.txt LICENSE.txt)
$vst3 && expected_zip+=(VST3/Skarnel.vst3/Contents/Resources/moduleinfo.json
  VST3/Skarnel.vst3/Contents/x86-win/Skarnel.vst3 VST3/Skarnel.vst3/Contents/x86_64-win/Skarnel.vst3)
check "zip holds the plug-ins, the install note and LICENSE, in order" \
  diff <(zipinfo -1 "$zip") <(printf "$top/%s\n" "${expected_zip[@]}")
mkdir -p "$drive_c/Unpacked zip"
unzip -q "$zip" -d "$drive_c/Unpacked zip"
unpacked=$drive_c/Unpacked\ zip/$top
at="C:\\Unpacked zip\\$top"
check "zip: the 32-bit host processes audio with its 32-bit DLL" \
  loads x86 "$at\32-bit\skarnel-windows-x86.dll"
check "zip: the 64-bit host processes audio with its 64-bit DLL" \
  loads x86_64 "$at\64-bit\skarnel-windows-x86_64.dll"
if $vst3; then
  check "zip: the 32-bit VST 3 host processes audio with the bundle" \
    loads_vst3 x86 "$at\VST3\Skarnel.vst3" "$at\32-bit\skarnel-windows-x86.dll"
  check "zip: the 64-bit VST 3 host processes audio with the bundle" \
    loads_vst3 x86_64 "$at\VST3\Skarnel.vst3" "$at\64-bit\skarnel-windows-x86_64.dll"
fi
if $clap; then
  check "zip: the 32-bit CLAP host processes audio with its file" \
    loads_clap x86 "$at\CLAP\x86\Skarnel.clap" "$at\32-bit\skarnel-windows-x86.dll"
  check "zip: the 64-bit CLAP host processes audio with its file" \
    loads_clap x86_64 "$at\CLAP\x86_64\Skarnel.clap" "$at\64-bit\skarnel-windows-x86_64.dll"
fi
# Each module's version resource, as Explorer's properties show it.
modules_name_themselves() {
  local module texts status=0
  for module in "$unpacked"/*/*.dll "$unpacked"/VST3/*/Contents/*-win/*.vst3; do
    texts=$(strings -el "$module" | tr '\n' '|')
    for pair in "ProductName|Skarnel" "CompanyName|Orvantis" "FileVersion|$version" \
      "ProductVersion|$version"; do
      [[ $texts == *"|$pair|"* ]] || { echo "${module##*/}: no $pair"; status=1; }
    done
  done
  return $status
}
check "zip: every module's version resource names product, company and version" \
  modules_name_themselves
rm -rf "$drive_c/Unpacked zip"

properties_name_it() {
  local texts
  texts=$(strings -el "$setup")
  grep -qx Skarnel <<<"$texts" && grep -qx Orvantis <<<"$texts" && grep -qx "$version" <<<"$texts"
}
check "installer: its properties give product, version and publisher" properties_name_it

baseline=$(snapshot)

# --- the usual folders ---------------------------------------------------------
check "installer /S: exits 0" install_silently
check "installer /S: the 64-bit DLL in Common Files\\VST2" \
  has_file 'Program Files/Common Files/VST2/skarnel-windows-x86_64.dll'
check "installer /S: the 32-bit DLL in Common Files (x86)\\VST2" \
  has_file 'Program Files (x86)/Common Files/VST2/skarnel-windows-x86.dll'
check "installer /S: the uninstall entry names version, publisher, icon and web page" \
  entry_names_version_and_publisher
check "installed: the 32-bit host processes audio with the 32-bit DLL" \
  loads x86 'C:\Program Files (x86)\Common Files\VST2\skarnel-windows-x86.dll'
check "installed: the 64-bit host processes audio with the 64-bit DLL" \
  loads x86_64 'C:\Program Files\Common Files\VST2\skarnel-windows-x86_64.dll'
if $vst3; then
  check "installer /S: the VST 3 bundle in Common Files\\VST3, 64-bit module" \
    has_file 'Program Files/Common Files/VST3/Skarnel.vst3/Contents/x86_64-win/Skarnel.vst3'
  check "installer /S: the VST 3 bundle in Common Files (x86)\\VST3, 32-bit module" \
    has_file 'Program Files (x86)/Common Files/VST3/Skarnel.vst3/Contents/x86-win/Skarnel.vst3'
  check "installed: the 64-bit VST 3 host processes audio with the bundle" \
    loads_vst3 x86_64 'C:\Program Files\Common Files\VST3\Skarnel.vst3' \
    'C:\Program Files\Common Files\VST2\skarnel-windows-x86_64.dll'
  check "installed: the 32-bit VST 3 host processes audio with the bundle" \
    loads_vst3 x86 'C:\Program Files (x86)\Common Files\VST3\Skarnel.vst3' \
    'C:\Program Files (x86)\Common Files\VST2\skarnel-windows-x86.dll'
fi
if $clap; then
  check "installer /S: Skarnel.clap in Common Files\\CLAP, 64-bit" \
    has_file 'Program Files/Common Files/CLAP/Skarnel.clap'
  check "installer /S: Skarnel.clap in Common Files (x86)\\CLAP, 32-bit" \
    has_file 'Program Files (x86)/Common Files/CLAP/Skarnel.clap'
  check "installed: the 64-bit CLAP host processes audio with the file" \
    loads_clap x86_64 'C:\Program Files\Common Files\CLAP\Skarnel.clap' \
    'C:\Program Files\Common Files\VST2\skarnel-windows-x86_64.dll'
  check "installed: the 32-bit CLAP host processes audio with the file" \
    loads_clap x86 'C:\Program Files (x86)\Common Files\CLAP\Skarnel.clap' \
    'C:\Program Files (x86)\Common Files\VST2\skarnel-windows-x86.dll'
fi
check "uninstaller /S: nothing left, the entry gone" uninstall_leaves_nothing

# --- folders with spaces, given on the command line ---------------------------
check "installer /S /VST2_32=\"...\" /D=...: exits 0" \
  run_batch "$(windows_path "$setup") /S /VST2_32=\"C:\\Plug Ins\\32 bit\" /D=C:\\My Plugins\\VST 64"
check "installer /D=: the 64-bit DLL in the folder with spaces" \
  has_file 'My Plugins/VST 64/skarnel-windows-x86_64.dll'
check "installer /VST2_32=: the 32-bit DLL in the folder with spaces" \
  has_file 'Plug Ins/32 bit/skarnel-windows-x86.dll'
check "installed with spaces: the 64-bit host processes audio" \
  loads x86_64 'C:\My Plugins\VST 64\skarnel-windows-x86_64.dll'
check "uninstaller /S: the folders with spaces gone too" uninstall_leaves_nothing

# Options quoted whole, as Windows' quoting rules and Python's subprocess
# write them, work as the unquoted ones.
check "installer /S \"/VST2_32=...\" \"/D=...\": exits 0" \
  run_batch "$(windows_path "$setup") /S \"/VST2_32=C:\\Quoted Whole\\32 bit\" \"/D=C:\\Quoted Whole\\64 bit\""
check "options quoted whole: each DLL in its folder" \
  bash -c '[[ -f $1/32\ bit/skarnel-windows-x86.dll && -f $1/64\ bit/skarnel-windows-x86_64.dll ]]' _ \
  "$drive_c/Quoted Whole"
check "uninstaller /S after options quoted whole: nothing left" uninstall_leaves_nothing

# Two made folders that share a made parent: the parent goes too.
check "installer /S into two new folders of one new parent: exits 0" \
  run_batch "$(windows_path "$setup") /S /VST2_32=\"C:\\Shared Parent\\32 bit\" /D=C:\\Shared Parent\\64 bit"
check "the two DLLs in the two folders of the new parent" \
  bash -c '[[ -f $1/32\ bit/skarnel-windows-x86.dll && -f $1/64\ bit/skarnel-windows-x86_64.dll ]]' _ \
  "$drive_c/Shared Parent"
check "uninstaller /S: both folders and their parent gone" uninstall_leaves_nothing

# --- the folders a host recorded, and made ------------------------------------
mkdir -p "$drive_c/Host Plugins/x64" "$drive_c/Host Plugins/x86"
timeout 60 wine reg add 'HKLM\Software\VST' /v VSTPluginsPath /d 'C:\Host Plugins\x64' /f /reg:64 >/dev/null
timeout 60 wine reg add 'HKLM\Software\VST' /v VSTPluginsPath /d 'C:\Host Plugins\x86' /f /reg:32 >/dev/null
timeout 300 wineserver -w
baseline=$(snapshot)
check "installer /S with VSTPluginsPath set: exits 0" install_silently
check "installer: the 64-bit DLL in the 64-bit view's VSTPluginsPath" \
  has_file 'Host Plugins/x64/skarnel-windows-x86_64.dll'
check "installer: the 32-bit DLL in the 32-bit view's VSTPluginsPath" \
  has_file 'Host Plugins/x86/skarnel-windows-x86.dll'
check "uninstaller /S: the host's folders as they were" uninstall_leaves_nothing

# --- installed again, elsewhere -------------------------------------------------
# A second installation takes the first one's files away.
install_twice() {
  install_silently && run_batch "$(windows_path "$setup") /S /D=C:\\Elsewhere"
}
check "installer /S twice, the second time to another folder: exits 0" install_twice
check "the second installation's 64-bit DLL in its folder" has_file 'Elsewhere/skarnel-windows-x86_64.dll'
check "no 64-bit DLL left in the host's folder of the first" \
  bash -c '! [[ -e $1 ]]' _ "$drive_c/Host Plugins/x64/skarnel-windows-x86_64.dll"
check "uninstaller /S after both: the host's folders as they were" uninstall_leaves_nothing

# --- folders that cannot be used, and expanded ones ------------------------------
# A host's folder on a drive that is not there: Common Files\VST2 instead,
# and the entry names where the DLL really went.
timeout 60 wine reg add 'HKLM\Software\VST' /v VSTPluginsPath /d 'Q:\Unplugged\VST' /f /reg:64 >/dev/null
timeout 60 wine reg add 'HKLM\Software\VST' /v VSTPluginsPath /t REG_EXPAND_SZ \
  /d '%SystemDrive%\Expanded Plugins' /f /reg:32 >/dev/null
timeout 300 wineserver -w
baseline=$(snapshot)
check "installer /S with a recorded folder on a missing drive: exits 0" install_silently
check "the 64-bit DLL in Common Files\\VST2 instead of the missing drive" \
  has_file 'Program Files/Common Files/VST2/skarnel-windows-x86_64.dll'
check "the entry records the folder the 64-bit DLL went into" \
  entry_is Vst2Folder64 'C:\Program Files\Common Files\VST2'
check "a REG_EXPAND_SZ folder is expanded: the 32-bit DLL in C:\\Expanded Plugins" \
  has_file 'Expanded Plugins/skarnel-windows-x86.dll'
# A folder given on the command line that cannot be made fails the silent
# installation before anything of the earlier one goes.
exits_with() {  # CODE LINE
  run_batch "$2"
  local code=$?
  [[ $code -eq $1 ]] || { echo "exit code $code, not $1"; return 1; }
}
check "installer /S /D= on a missing drive: exit code 2" \
  exits_with 2 "$(windows_path "$setup") /S /D=Q:\Plugins"
check "... and the earlier installation's DLLs are still in place" \
  bash -c '[[ -f $1 && -f $2 ]]' _ "$drive_c/Program Files/Common Files/VST2/skarnel-windows-x86_64.dll" \
  "$drive_c/Expanded Plugins/skarnel-windows-x86.dll"
check "uninstaller /S after the fallback: nothing left" uninstall_leaves_nothing
timeout 60 wine reg delete 'HKLM\Software\VST' /f /reg:64 >/dev/null
timeout 60 wine reg delete 'HKLM\Software\VST' /f /reg:32 >/dev/null
timeout 300 wineserver -w

# --- components chosen on the command line ------------------------------------
baseline=$(snapshot)
check "installer /S /COMPONENTS=vst2-64: exits 0" \
  run_batch "$(windows_path "$setup") /S /COMPONENTS=vst2-64"
check "/COMPONENTS=vst2-64: the 64-bit DLL, and no 32-bit one, no VST 3 bundle, no CLAP file" \
  bash -c '[[ -f $1/Program\ Files/Common\ Files/VST2/skarnel-windows-x86_64.dll ]] &&
    ! find "$1" -name skarnel-windows-x86.dll -o -name Skarnel.vst3 -o -name Skarnel.clap | grep -q .' \
  _ "$drive_c"
check "uninstaller /S after /COMPONENTS=: nothing left" uninstall_leaves_nothing
refuses_unknown_component() {
  exits_with 2 "$(windows_path "$setup") /S /COMPONENTS=vst2-64,bogus" &&
    diff <(echo "$baseline") <(snapshot)
}
check "installer /S /COMPONENTS=vst2-64,bogus: exit code 2, nothing installed" \
  refuses_unknown_component

# --- 32-bit Windows -------------------------------------------------------------
# No 64-bit plug-in, and /D= names the 32-bit plug-in's folder.
timeout 60 wineserver -k
drive_c=$scratch/prefix32/drive_c
if new_prefix "$scratch/prefix32" win32; then
  baseline=$(snapshot)
  check "32-bit Windows: installer /S /D=... exits 0" \
    run_batch "$(windows_path "$setup") /S /D=C:\\Studio Plugins"
  check "32-bit Windows: the 32-bit DLL in the /D= folder" \
    has_file 'Studio Plugins/skarnel-windows-x86.dll'
  check "32-bit Windows: no 64-bit module anywhere" \
    bash -c '! find "$1" -name "*x86_64*" | grep -q .' _ "$drive_c"
  check "32-bit Windows: the host processes audio with the installed DLL" \
    loads x86 'C:\Studio Plugins\skarnel-windows-x86.dll'
  check "32-bit Windows: uninstaller /S leaves nothing" uninstall_leaves_nothing
else
  skip "32-bit Windows" "wine made no 32-bit prefix (wine32 is missing?)"
fi

summary
