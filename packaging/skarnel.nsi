; The Skarnel installer for Windows, built on Linux by makensis from the files
; that stage-windows.sh staged (Windows.cmake passes the defines):
;   VERSION 1.3.0, VERSION4 1.3.0.0, STAGE (the staged folder),
;   OUTFILE (the installer to write), VST3 (defined when STAGE holds the
;   VST 3 bundle), CLAP (defined when STAGE holds the CLAP files).
;
; A component per plug-in and architecture. A VST 2 DLL goes into the folder
; the user picks, else the one a host recorded under HKLM\SOFTWARE\VST
; (VSTPluginsPath, the 64-bit registry view for 64-bit hosts, the 32-bit
; view for 32-bit ones), else Common Files\VST2 of its architecture; the
; VST 3 bundle, with the module of one architecture, into Common Files\VST3
; of that architecture. The uninstaller and the notes go to Program
; Files\Skarnel; the uninstall entry records which plug-in went into which
; folder, and which folders the installation made, so that the uninstaller
; (and a later installer) removes exactly those.
;
; Command line: /S silent; /D=folder the 64-bit plug-in's folder (on 32-bit
; Windows the 32-bit one's), last and unquoted as NSIS wants it;
; /VST2_32=folder the 32-bit plug-in's folder on 64-bit Windows.

Unicode true
SetCompressor /SOLID lzma
; makensis would store the time of the build with each file: installed
; files get the time of their installation instead, and two builds of the
; installer the same bytes.
SetDateSave off
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include x64.nsh

!define PRODUCT "Skarnel"
!define PUBLISHER "Orvantis"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Skarnel"
!define DLL32 "skarnel-windows-x86.dll"
!define DLL64 "skarnel-windows-x86_64.dll"
!define BUNDLE "Skarnel.vst3"
!define CLAPFILE "Skarnel.clap"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "MIT licence, see LICENSE.txt"

Var AppDir      ; the uninstaller's folder
Var Vst2Dir32   ; the 32-bit plug-in's folder; $INSTDIR is the 64-bit one's

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnless64
!define MUI_PAGE_HEADER_TEXT "64-bit VST 2 folder"
!define MUI_PAGE_HEADER_SUBTEXT "Where 64-bit hosts find the 64-bit plug-in."
!define MUI_DIRECTORYPAGE_TEXT_TOP "The 64-bit plug-in goes into this folder: pick one your 64-bit hosts scan."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "64-bit VST 2 folder"
!insertmacro MUI_PAGE_DIRECTORY

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnless32
!define MUI_PAGE_HEADER_TEXT "32-bit VST 2 folder"
!define MUI_PAGE_HEADER_SUBTEXT "Where 32-bit hosts find the 32-bit plug-in."
!define MUI_DIRECTORYPAGE_TEXT_TOP "The 32-bit plug-in goes into this folder: pick one your 32-bit hosts scan."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "32-bit VST 2 folder"
!define MUI_DIRECTORYPAGE_VARIABLE $Vst2Dir32
!insertmacro MUI_PAGE_DIRECTORY

!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Removes the plug-ins that the uninstall entry records, then the folders
; that their installation made, where that leaves them empty. The entry
; itself stays. An entry of an installation without VST 3 names no VST 3
; folder, and nothing is removed for it.
!macro RemoveRecordedPlugins
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "Vst2Folder64"
  ${If} $0 != ""
    Delete "$0\${DLL64}"
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "Vst2Folder32"
  ${If} $0 != ""
    Delete "$0\${DLL32}"
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "ClapFolder64"
  ${If} $0 != ""
    Delete "$0\${CLAPFILE}"
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "ClapFolder32"
  ${If} $0 != ""
    Delete "$0\${CLAPFILE}"
  ${EndIf}
  !insertmacro RemoveBundle "Vst3Folder64" "x86_64-win"
  !insertmacro RemoveBundle "Vst3Folder32" "x86-win"
  !insertmacro RemoveMadeFolders "Vst2Folder64" "Vst2Made64"
  !insertmacro RemoveMadeFolders "Vst2Folder32" "Vst2Made32"
  !insertmacro RemoveMadeFolders "Vst3Folder64" "Vst3Made64"
  !insertmacro RemoveMadeFolders "Vst3Folder32" "Vst3Made32"
  !insertmacro RemoveMadeFolders "ClapFolder64" "ClapMade64"
  !insertmacro RemoveMadeFolders "ClapFolder32" "ClapMade32"
!macroend

; The VST 3 bundle of architecture ARCH in the folder in value FOLDER: its
; files, then its folders while empty.
!macro RemoveBundle FOLDER ARCH
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "${FOLDER}"
  ${If} $0 != ""
    Delete "$0\${BUNDLE}\Contents\${ARCH}\${BUNDLE}"
    Delete "$0\${BUNDLE}\Contents\Resources\moduleinfo.json"
    RMDir "$0\${BUNDLE}\Contents\${ARCH}"
    RMDir "$0\${BUNDLE}\Contents\Resources"
    RMDir "$0\${BUNDLE}\Contents"
    RMDir "$0\${BUNDLE}"
  ${EndIf}
!macroend

; The folder in value FOLDER and its parents up to the one in value MADE,
; the outermost that the installation made; each only while empty.
!macro RemoveMadeFolders FOLDER MADE
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "${FOLDER}"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "${MADE}"
  ${If} $0 != ""
  ${AndIf} $1 != ""
    ${Do}
      RMDir "$0"
      ${If} $0 == $1
        ${ExitDo}
      ${EndIf}
      ${GetParent} "$0" $0
    ${LoopUntil} $0 == ""
  ${EndIf}
!macroend

; Records FOLDER under the name FOLDERVALUE of the uninstall entry, and
; under MADEVALUE the outermost of FOLDER and its parents that does not exist
; yet (nothing when FOLDER exists): what the installation is about to make.
!macro RecordFolder FOLDER FOLDERVALUE MADEVALUE
  StrCpy $0 "${FOLDER}"
  StrCpy $1 ""
  ${Do}
    ${If} ${FileExists} "$0\*.*"
      ${ExitDo}
    ${EndIf}
    StrCpy $1 "$0"
    ${GetParent} "$0" $0
  ${LoopUntil} $0 == ""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "${FOLDERVALUE}" "${FOLDER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "${MADEVALUE}" "$1"
!macroend

; A VST 2 DLL into FOLDER.
!macro InstallPlugin FILE FOLDER FOLDERVALUE MADEVALUE
  !insertmacro RecordFolder "${FOLDER}" "${FOLDERVALUE}" "${MADEVALUE}"
  SetOutPath "${FOLDER}"
  File "${FILE}"
!macroend

; The VST 3 bundle with the module of architecture ARCH alone into FOLDER.
!macro InstallBundle ARCH FOLDER FOLDERVALUE MADEVALUE
  !insertmacro RecordFolder "${FOLDER}" "${FOLDERVALUE}" "${MADEVALUE}"
  SetOutPath "${FOLDER}\${BUNDLE}\Contents\${ARCH}"
  File "${STAGE}\VST3\${BUNDLE}\Contents\${ARCH}\${BUNDLE}"
  SetOutPath "${FOLDER}\${BUNDLE}\Contents\Resources"
  File "${STAGE}\VST3\${BUNDLE}\Contents\Resources\moduleinfo.json"
!macroend

; $0 += the size of SECTION in KiB when it is selected.
!macro AddSizeIfSelected SECTION
  ${If} ${SectionIsSelected} ${SECTION}
    SectionGetSize ${SECTION} $1
    IntOp $0 $0 + $1
  ${EndIf}
!macroend

; A host's recorded VST 2 folder in the current registry view, else FALLBACK.
!macro HostVst2Folder RESULT FALLBACK
  ReadRegStr ${RESULT} HKLM "Software\VST" "VSTPluginsPath"
  ${If} ${RESULT} == ""
    StrCpy ${RESULT} "${FALLBACK}"
  ${EndIf}
!macroend

; What an earlier installation put in place goes first, so that a new
; installation into other folders leaves no old copy behind.
Section "-Previous installation"
  !insertmacro RemoveRecordedPlugins
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Section "VST 2 plug-in for 64-bit hosts" SecVst2x64
  !insertmacro InstallPlugin "${STAGE}\64-bit\${DLL64}" "$INSTDIR" "Vst2Folder64" "Vst2Made64"
SectionEnd

Section "VST 2 plug-in for 32-bit hosts" SecVst2x86
  !insertmacro InstallPlugin "${STAGE}\32-bit\${DLL32}" "$Vst2Dir32" "Vst2Folder32" "Vst2Made32"
SectionEnd

!ifdef VST3
; VST 3 hosts look in Common Files\VST3 of their own architecture only.
Section "VST 3 plug-in for 64-bit hosts" SecVst3x64
  !insertmacro InstallBundle "x86_64-win" "$COMMONFILES64\VST3" "Vst3Folder64" "Vst3Made64"
SectionEnd

Section "VST 3 plug-in for 32-bit hosts" SecVst3x86
  !insertmacro InstallBundle "x86-win" "$COMMONFILES32\VST3" "Vst3Folder32" "Vst3Made32"
SectionEnd
!endif

!ifdef CLAP
; CLAP hosts look in Common Files\CLAP of their own architecture.
Section "CLAP plug-in for 64-bit hosts" SecClapx64
  !insertmacro InstallPlugin "${STAGE}\CLAP\x86_64\${CLAPFILE}" "$COMMONFILES64\CLAP" "ClapFolder64" "ClapMade64"
SectionEnd

Section "CLAP plug-in for 32-bit hosts" SecClapx86
  !insertmacro InstallPlugin "${STAGE}\CLAP\x86\${CLAPFILE}" "$COMMONFILES32\CLAP" "ClapFolder32" "ClapMade32"
SectionEnd
!endif

Section "-Uninstaller"
  SetOutPath "$AppDir"
  File "${STAGE}\INSTALL.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$AppDir\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$AppDir"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$AppDir\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$AppDir\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$AppDir" "/S=0K" $0 $1 $2
  !insertmacro AddSizeIfSelected ${SecVst2x64}
  !insertmacro AddSizeIfSelected ${SecVst2x86}
!ifdef VST3
  !insertmacro AddSizeIfSelected ${SecVst3x64}
  !insertmacro AddSizeIfSelected ${SecVst3x86}
!endif
!ifdef CLAP
  !insertmacro AddSizeIfSelected ${SecClapx64}
  !insertmacro AddSizeIfSelected ${SecClapx86}
!endif
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; There is no InstallDir: $INSTDIR is empty here unless /D= gave a folder.
Function .onInit
  StrCpy $R9 "$INSTDIR"
  ${If} ${RunningX64}
    SetRegView 32
    !insertmacro HostVst2Folder $Vst2Dir32 "$COMMONFILES32\VST2"
    SetRegView 64
    ${If} $R9 == ""
      !insertmacro HostVst2Folder $INSTDIR "$COMMONFILES64\VST2"
    ${EndIf}
    ClearErrors
    ${GetOptions} $CMDLINE "/VST2_32=" $0
    ${IfNot} ${Errors}
      StrCpy $Vst2Dir32 $0
    ${EndIf}
    StrCpy $AppDir "$PROGRAMFILES64\${PRODUCT}"
  ${Else}
    ; No 64-bit hosts here: /D= names the 32-bit plug-in's folder.
    !insertmacro UnselectSection ${SecVst2x64}
    !insertmacro SetSectionFlag ${SecVst2x64} ${SF_RO}
!ifdef VST3
    !insertmacro UnselectSection ${SecVst3x64}
    !insertmacro SetSectionFlag ${SecVst3x64} ${SF_RO}
!endif
!ifdef CLAP
    !insertmacro UnselectSection ${SecClapx64}
    !insertmacro SetSectionFlag ${SecClapx64} ${SF_RO}
!endif
    ${If} $R9 == ""
      !insertmacro HostVst2Folder $Vst2Dir32 "$COMMONFILES32\VST2"
    ${Else}
      StrCpy $Vst2Dir32 $R9
    ${EndIf}
    StrCpy $AppDir "$PROGRAMFILES\${PRODUCT}"
  ${EndIf}
FunctionEnd

; At least one plug-in: an installation of nothing is no installation.
Function .onSelChange
  StrCpy $0 0
  ${If} ${SectionIsSelected} ${SecVst2x64}
  ${OrIf} ${SectionIsSelected} ${SecVst2x86}
    StrCpy $0 1
  ${EndIf}
!ifdef VST3
  ${If} ${SectionIsSelected} ${SecVst3x64}
  ${OrIf} ${SectionIsSelected} ${SecVst3x86}
    StrCpy $0 1
  ${EndIf}
!endif
!ifdef CLAP
  ${If} ${SectionIsSelected} ${SecClapx64}
  ${OrIf} ${SectionIsSelected} ${SecClapx86}
    StrCpy $0 1
  ${EndIf}
!endif
  GetDlgItem $1 $HWNDPARENT 1
  EnableWindow $1 $0
FunctionEnd

Function SkipUnless64
  ${IfNot} ${SectionIsSelected} ${SecVst2x64}
    Abort
  ${EndIf}
FunctionEnd

Function SkipUnless32
  ${IfNot} ${SectionIsSelected} ${SecVst2x86}
    Abort
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !insertmacro RemoveRecordedPlugins
  Delete "$INSTDIR\INSTALL.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
