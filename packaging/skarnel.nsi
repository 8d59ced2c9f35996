; The Skarnel installer for Windows, built on Linux by makensis from the files
; that stage-windows.sh staged (Windows.cmake passes the defines):
;   VERSION 1.3.0, VERSION4 1.3.0.0, HOMEPAGE (the project's web page),
;   STAGE (the staged folder),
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
; A recorded folder is taken with its environment strings expanded. Before
; anything is removed, each VST 2 plug-in's folder is tried: one that cannot
; be made or written (a drive that is not there) is replaced by Common
; Files\VST2, as the log says, unless the folder was given on the command
; line: then the installation fails (exit code 2) and changes nothing.
;
; Command line: /S silent; /D=folder the 64-bit plug-in's folder (on 32-bit
; Windows the 32-bit one's), last and unquoted as NSIS wants it;
; /VST2_32=folder the 32-bit plug-in's folder on 64-bit Windows;
; /COMPONENTS=list the plug-ins to install, of vst2-64, vst2-32, vst3 and clap
; (default: all), e.g. /COMPONENTS=vst3,vst2-64.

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
!include WordFunc.nsh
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
Var Given64     ; 1 when the command line gave $INSTDIR
Var Given32     ; 1 when the command line gave $Vst2Dir32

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
  ; Twice: a made parent that two made folders share is empty only once
  ; both have gone, and the first pass removes the first of them only.
  !insertmacro RemoveAllMadeFolders
  !insertmacro RemoveAllMadeFolders
!macroend
!macro RemoveAllMadeFolders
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
  ClearErrors
  SetOutPath "${FOLDER}"
  File "${FILE}"
  ; The entry names only what is really there.
  ${If} ${Errors}
    DetailPrint "Could not write the plug-in into ${FOLDER}."
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "${FOLDERVALUE}"
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "${MADEVALUE}"
    SetErrorLevel 2
  ${EndIf}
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

; A host's recorded VST 2 folder in the current registry view, its
; environment strings expanded (a REG_EXPAND_SZ value), else FALLBACK.
!macro HostVst2Folder RESULT FALLBACK
  ReadRegStr ${RESULT} HKLM "Software\VST" "VSTPluginsPath"
  ExpandEnvStrings ${RESULT} ${RESULT}
  ${If} ${RESULT} == ""
    StrCpy ${RESULT} "${FALLBACK}"
  ${EndIf}
!macroend

; $R0 = 1 when FOLDER can be made and written: its nearest existing parent
; takes a file. Nothing is left behind.
!macro FolderUsable FOLDER
  StrCpy $R0 0
  StrCpy $R1 "${FOLDER}"
  ${Do}
    ${If} ${FileExists} "$R1\*.*"
      ClearErrors
      FileOpen $R2 "$R1\skarnel-setup.probe" w
      ${IfNot} ${Errors}
        FileClose $R2
        Delete "$R1\skarnel-setup.probe"
        StrCpy $R0 1
      ${EndIf}
      ${ExitDo}
    ${EndIf}
    StrCpy $R3 "$R1"
    ${GetParent} "$R1" $R1
  ${LoopUntil} $R1 == ""
  ${If} $R1 == ""
  ${AndIf} ${FileExists} "$R3\*.*"
    StrCpy $R0 1
  ${EndIf}
!macroend

; The folder in variable DIR for section SECTION: kept when usable; else
; FALLBACK, or the installation fails when GIVEN is 1 (the command line named
; it).
!macro CheckVst2Folder SECTION DIR GIVEN FALLBACK
  ${If} ${SectionIsSelected} ${SECTION}
    !insertmacro FolderUsable "${DIR}"
    ${If} $R0 != 1
      ${If} ${GIVEN} == 1
        MessageBox MB_ICONSTOP "The folder ${DIR} cannot be made or written: nothing was installed." /SD IDOK
        SetErrorLevel 2
        Abort "The folder ${DIR} cannot be made or written: nothing was installed."
      ${EndIf}
      DetailPrint "The folder ${DIR} cannot be made or written: using ${FALLBACK} instead."
      StrCpy ${DIR} "${FALLBACK}"
    ${EndIf}
  ${EndIf}
!macroend

; Every folder is tried before anything of an earlier installation goes
; (CheckFolders, below the sections it names).
Section "-Folders"
  Call CheckFolders
SectionEnd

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
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$AppDir\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "${HOMEPAGE}"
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

Function CheckFolders
  !insertmacro CheckVst2Folder ${SecVst2x64} $INSTDIR $Given64 "$COMMONFILES64\VST2"
  !insertmacro CheckVst2Folder ${SecVst2x86} $Vst2Dir32 $Given32 "$COMMONFILES32\VST2"
FunctionEnd

; There is no InstallDir: $INSTDIR is empty here unless /D= gave a folder.
Function .onInit
  StrCpy $R9 "$INSTDIR"
  ; NSIS drops a /D= folder whose drive is not there, and one quoted whole
  ; (and leaves it out of $CMDLINE); it is read from the process's command
  ; line here: the folder's check then refuses a missing drive rather than
  ; the default taking its place unnoticed.
  ${If} $R9 == ""
    System::Call 'kernel32::GetCommandLine() t .R2'
    StrCpy $R1 "/D="
    Call CommandLineOption
    ${IfNot} ${Errors}
      StrCpy $R9 $R0
      StrCpy $INSTDIR $R0
    ${EndIf}
  ${EndIf}
  StrCpy $Given64 0
  StrCpy $Given32 0
  ${If} ${RunningX64}
    SetRegView 32
    !insertmacro HostVst2Folder $Vst2Dir32 "$COMMONFILES32\VST2"
    SetRegView 64
    ${If} $R9 == ""
      !insertmacro HostVst2Folder $INSTDIR "$COMMONFILES64\VST2"
    ${Else}
      StrCpy $Given64 1
    ${EndIf}
    StrCpy $R1 "/VST2_32="
    StrCpy $R2 $CMDLINE
    Call CommandLineOption
    ${IfNot} ${Errors}
      StrCpy $Vst2Dir32 $R0
      StrCpy $Given32 1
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
      StrCpy $Given32 1
    ${EndIf}
    StrCpy $AppDir "$PROGRAMFILES\${PRODUCT}"
  ${EndIf}
  Call ChooseComponents
FunctionEnd

; $R0 = the value of option $R1 (such as "/VST2_32=") in the command line
; $R2, in any of the forms /X=value (the last option), /X="value" and
; "/X=value" (quoted whole, as Windows' quoting rules and Python's
; subprocess write it); the error flag is set when the option is not there.
Function CommandLineOption
  ClearErrors
  StrLen $R3 '"$R1'
  StrCpy $R4 0
  ${Do}
    StrCpy $R5 $R2 $R3 $R4
    ${If} $R5 == ""
      ${ExitDo}
    ${EndIf}
    ${If} $R5 == '"$R1'
      ; Quoted whole: the value runs to the next quote.
      IntOp $R4 $R4 + $R3
      StrCpy $R0 ""
      ${Do}
        StrCpy $R5 $R2 1 $R4
        ${If} $R5 == '"'
        ${OrIf} $R5 == ""
          ${ExitDo}
        ${EndIf}
        StrCpy $R0 "$R0$R5"
        IntOp $R4 $R4 + 1
      ${Loop}
      Return
    ${EndIf}
    IntOp $R4 $R4 + 1
  ${Loop}
  ${GetOptions} $R2 $R1 $R0
FunctionEnd

; /COMPONENTS=list: the sections not named are left out; a name that is
; none of them fails the installation (exit code 2).
!macro KeepIfNamed NAME SECTION
  StrCpy $R2 "${NAME}"
  Call ListNames
  ${If} $R0 != 1
    !insertmacro UnselectSection ${SECTION}
  ${EndIf}
!macroend
Function ChooseComponents
  ClearErrors
  ${GetOptions} $CMDLINE "/COMPONENTS=" $R1
  ${If} ${Errors}
    Return
  ${EndIf}
  StrCpy $R1 ",$R1,"
  !insertmacro KeepIfNamed "vst2-64" ${SecVst2x64}
  !insertmacro KeepIfNamed "vst2-32" ${SecVst2x86}
!ifdef VST3
  !insertmacro KeepIfNamed "vst3" ${SecVst3x64}
  !insertmacro KeepIfNamed "vst3" ${SecVst3x86}
!endif
!ifdef CLAP
  !insertmacro KeepIfNamed "clap" ${SecClapx64}
  !insertmacro KeepIfNamed "clap" ${SecClapx86}
!endif
  ; Every name of the list must be one of those.
  StrCpy $R3 $R1
  ${WordReplace} $R3 ",vst2-64," "," "+" $R3
  ${WordReplace} $R3 ",vst2-32," "," "+" $R3
!ifdef VST3
  ${WordReplace} $R3 ",vst3," "," "+" $R3
!endif
!ifdef CLAP
  ${WordReplace} $R3 ",clap," "," "+" $R3
!endif
  ${If} $R3 != ","
  ${OrIf} $R1 == ",,"
    MessageBox MB_ICONSTOP "/COMPONENTS= takes a list of vst2-64, vst2-32, vst3 and clap." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd
; $R0 = 1 when the list ",a,b," in $R1 holds the name in $R2.
Function ListNames
  StrCpy $R0 0
  StrLen $R4 ",$R2,"
  StrCpy $R5 0
  ${Do}
    StrCpy $R6 $R1 $R4 $R5
    ${If} $R6 == ""
      ${ExitDo}
    ${EndIf}
    ${If} $R6 == ",$R2,"
      StrCpy $R0 1
      ${ExitDo}
    ${EndIf}
    IntOp $R5 $R5 + 1
  ${Loop}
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
