; The Tarnwick installer for Winamp users. It finds the player's folder (the
; one that holds winamp.exe), puts the plug-in into its Plugins folder and the
; depacking library and the command-line tool beside winamp.exe, where Windows
; finds the libraries the plug-in and the tool load, the guide and the licence
; into a Tarnwick folder, and registers an uninstaller that takes away exactly
; that. It never ships BASS.dll; its last page says whether one is in place.
;
; makeInstaller.py builds it and defines:
;   VERSION   the project's version, as 0.0.3
;   FILES     the folder holding the files to install, their times set to the
;             release's time
;   OUTFILE   the installer to write
;   ICON      Tarnwick's icon, for setup, the uninstaller and its entry
; Silent use: setup.exe /S [/D=C:\path\to\Winamp] (the /D= path last; quotes
; around it are taken off). Exit status 0 when installed, 2 when refused
; (the player runs, the folder named has no winamp.exe or is no full path,
; or a newer Tarnwick is installed there).
;
; Each player folder has an uninstall entry of its own ("Tarnwick", then
; "Tarnwick 2" and on for further folders), which records what that
; installation made; its uninstaller finds the entry by its folder.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include WordFunc.nsh

!define PRODUCT "Tarnwick"
!define PUBLISHER "The Tarnwick developers"
; The class of the player's main window, which stays the same in every version.
!define PLAYER_CLASS "Winamp v1.x"
!define PLAYER_KEY "Software\Winamp"
!define UNINSTALL_ROOT "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define ENTRY_NAME "Tarnwick"
!define SETTINGS_FILE "In_Tarnwick_mp.dat"
!define OWN_FOLDER "Tarnwick"
!define UNINSTALLER "Uninstall.exe"

Name "${PRODUCT} ${VERSION}"
Caption "${PRODUCT} ${VERSION} for Winamp"
OutFile "${OUTFILE}"
; Left empty so that .onInit can tell a /D= from no choice at all.
InstallDir ""
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show
; The installed files keep the release's time, not the build's.
SetDateSave on

Var bassReport
Var madePlayerFolder
Var madePluginsFolder
Var folderEntry       ; the uninstall entry of $INSTDIR's installation, "" when none
Var namedFolder       ; 1 when the command line names the folder with /D=
Var downgradeAccepted ; the folder whose newer installation the user chose to replace

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "Tarnwick ${VERSION}, a module plug-in for Winamp"
!define MUI_WELCOMEPAGE_TEXT "Tarnwick plays tracker music modules (MO3, IT, XM, S3M, MTM, MOD, UMX, and packed MDZ, S3Z, XMZ, ITZ) in Winamp, and lists and saves the samples of IT, XM, S3M and MOD files.$\r$\n$\r$\nPlease close Winamp before you go on.$\r$\n$\r$\nTarnwick needs BASS 1.8 (BASS.dll), a sound library that is not part of this package."
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_HEADER_TEXT "Winamp's folder"
!define MUI_PAGE_HEADER_SUBTEXT "Choose the folder that holds winamp.exe."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup installs Tarnwick into Winamp's folder, the one that holds winamp.exe: the plug-in into its Plugins folder, depackor.dll and tarnwick.exe beside winamp.exe, the user's guide and the uninstaller into a Tarnwick folder."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Winamp's folder"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE leaveFolderPage
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Tarnwick is installed"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_TEXT "$bassReport"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\${OWN_FOLDER}\UserGuide.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the user's guide"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Tarnwick ${VERSION} setup: the module plug-in for Winamp"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "InternalName" "tarnwick-setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}. MIT licence."
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "tarnwick-${VERSION}-setup.exe"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"

; Waits for the player to be closed: Retry looks again, Cancel gives up.
; Leaves "running" or "closed" on the stack. Silent runs give up at once.
!macro PLAYER_CLOSED_FUNCTION prefix
Function ${prefix}playerClosed
  Push $0
  ${Do}
    FindWindow $0 "${PLAYER_CLASS}" ""
    ${If} $0 == 0
      StrCpy $0 "closed"
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Winamp is running. Please close it, then press Retry.$\r$\n$\r$\nIts plug-in files cannot be changed while it runs." /SD IDCANCEL IDRETRY retry
    StrCpy $0 "running"
    ${Break}
    retry:
  ${Loop}
  Exch $0
FunctionEnd
!macroend
!insertmacro PLAYER_CLOSED_FUNCTION ""
!insertmacro PLAYER_CLOSED_FUNCTION "un."

; The uninstall entry whose installation is in $INSTDIR, into $folderEntry
; ("" when none). Entries are ours when named "Tarnwick" or "Tarnwick N".
!macro FOLDER_ENTRY_FUNCTION prefix
Function ${prefix}findFolderEntry
  Push $0
  Push $1
  Push $2
  StrCpy $folderEntry ""
  StrCpy $0 0
  ${Do}
    EnumRegKey $1 HKLM "${UNINSTALL_ROOT}" $0
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    StrCpy $2 $1 9
    ${If} $1 S== "${ENTRY_NAME}"
    ${OrIf} $2 S== "${ENTRY_NAME} "
      ReadRegStr $2 HKLM "${UNINSTALL_ROOT}\$1" "InstallLocation"
      ; Folder names compare as Windows compares them, whatever the case.
      ${If} $2 == $INSTDIR
        StrCpy $folderEntry $1
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro FOLDER_ENTRY_FUNCTION ""
!insertmacro FOLDER_ENTRY_FUNCTION "un."

; A name for the entry of a folder that has none yet: the first of
; "Tarnwick", "Tarnwick 2", ... that no entry has.
Function newFolderEntry
  Push $0
  Push $1
  StrCpy $0 1
  ${Do}
    ${If} $0 == 1
      StrCpy $folderEntry "${ENTRY_NAME}"
    ${Else}
      StrCpy $folderEntry "${ENTRY_NAME} $0"
    ${EndIf}
    ClearErrors
    EnumRegValue $1 HKLM "${UNINSTALL_ROOT}\$folderEntry" 0
    ${If} ${Errors}
    ${AndIf} $1 == ""
      ${Break}
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd

; Where the player is: an earlier installation of ours, then the key the
; player's own installer writes, machine-wide then per user, then the usual
; folder.
Function findPlayerFolder
  StrCpy $0 0
  ${Do}
    EnumRegKey $1 HKLM "${UNINSTALL_ROOT}" $0
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    StrCpy $2 $1 9
    ${If} $1 S== "${ENTRY_NAME}"
    ${OrIf} $2 S== "${ENTRY_NAME} "
      ReadRegStr $2 HKLM "${UNINSTALL_ROOT}\$1" "InstallLocation"
      ${If} $2 != ""
      ${AndIf} ${FileExists} "$2\winamp.exe"
        StrCpy $INSTDIR $2
        Return
      ${EndIf}
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
  ReadRegStr $0 HKLM "${PLAYER_KEY}" ""
  ${If} $0 == ""
    ReadRegStr $0 HKCU "${PLAYER_KEY}" ""
  ${EndIf}
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${Else}
    StrCpy $INSTDIR "$PROGRAMFILES\Winamp"
  ${EndIf}
FunctionEnd

; The folder the command line names with /D=, into $INSTDIR, with the
; quotes around it taken off; $namedFolder 1 when there is one. Setup's own
; reading of /D= drops a quoted folder without a word, and takes it out of
; $CMDLINE: the process's command line still holds it.
Function readNamedFolder
  StrCpy $namedFolder 0
  System::Call 'kernel32::GetCommandLineW() t .r0'
  StrLen $1 $0
  StrCpy $2 $1
  ${Do}
    IntOp $2 $2 - 1
    ${If} $2 < 0
      Return
    ${EndIf}
    StrCpy $3 $0 4 $2
    ${If} $3 S== " /D="
      ${Break}
    ${EndIf}
  ${Loop}
  IntOp $2 $2 + 4
  StrCpy $3 $0 "" $2
  ; Blanks after it, then one pair of quotes.
  ${Do}
    StrCpy $4 $3 1 -1
    ${If} $4 != " "
      ${Break}
    ${EndIf}
    StrCpy $3 $3 -1
  ${Loop}
  StrCpy $4 $3 1
  ${If} $4 == '"'
    StrCpy $3 $3 "" 1
    StrCpy $4 $3 1 -1
    ${If} $4 == '"'
      StrCpy $3 $3 -1
    ${EndIf}
  ${EndIf}
  StrCpy $namedFolder 1
  StrCpy $INSTDIR $3
FunctionEnd

; True ("full") on the stack when $INSTDIR is a full path: a drive and a
; backslash, or a network path.
Function isFullPath
  StrCpy $0 $INSTDIR 3 1
  StrCpy $1 $INSTDIR 2
  StrCpy $0 $0 2
  ${If} $0 == ":\"
  ${OrIf} $1 == "\\"
    Push "full"
  ${Else}
    Push "not"
  ${EndIf}
FunctionEnd

; "newer" on the stack when the installation in $INSTDIR is of a newer
; version than this setup, its version in $1; "fine" otherwise.
Function newerInstalled
  Call findFolderEntry
  ${If} $folderEntry == ""
    Push "fine"
    Return
  ${EndIf}
  ReadRegStr $1 HKLM "${UNINSTALL_ROOT}\$folderEntry" "DisplayVersion"
  ${VersionCompare} "$1" "${VERSION}" $0
  ${If} $0 == 1
    Push "newer"
  ${Else}
    Push "fine"
  ${EndIf}
FunctionEnd

; Asks before an older version replaces a newer one (once a folder);
; refuses when silent. "go" or "stop" on the stack.
Function downgradeAllowed
  ${If} $downgradeAccepted != ""
  ${AndIf} $downgradeAccepted == $INSTDIR
    Push "go"
    Return
  ${EndIf}
  Call newerInstalled
  Pop $0
  ${If} $0 == "fine"
    Push "go"
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "Tarnwick $1, a newer version than this setup's ${VERSION}, is installed in$\r$\n$INSTDIR.$\r$\n$\r$\nReplace it with the older version ${VERSION}?" /SD IDNO IDYES allowed
  Push "stop"
  Return
  allowed:
  StrCpy $downgradeAccepted $INSTDIR
  Push "go"
FunctionEnd

Function .onInit
  Call readNamedFolder
  ${If} $namedFolder == 1
    ; A folder named is the one, or none: never another instead.
    Call isFullPath
    Pop $0
    ${If} $0 != "full"
    ${AndIf} ${Silent}
      SetErrorLevel 2
      Abort
    ${EndIf}
    ${If} $0 == "full"
    ${AndIf} ${FileExists} "$INSTDIR\*.*"
      GetFullPathName $INSTDIR $INSTDIR
    ${EndIf}
  ${ElseIf} $INSTDIR == ""
    Call findPlayerFolder
  ${EndIf}
  ; An older setup over a newer installation asks first: No ends setup.
  Call downgradeAllowed
  Pop $0
  ${If} $0 == "stop"
    SetErrorLevel 2
    Abort
  ${EndIf}
  ; A silent run has no pages: the checks of the folder page happen here.
  ${If} ${Silent}
    ${IfNot} ${FileExists} "$INSTDIR\winamp.exe"
      SetErrorLevel 2
      Abort
    ${EndIf}
    Call playerClosed
    Pop $0
    ${If} $0 == "running"
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

Function leaveFolderPage
  ${IfNot} ${FileExists} "$INSTDIR\winamp.exe"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "There is no winamp.exe in$\r$\n$INSTDIR.$\r$\n$\r$\nThe plug-in works only in Winamp's own folder. Install there anyway?" IDYES +2
    Abort
  ${EndIf}
  Call downgradeAllowed
  Pop $0
  ${If} $0 == "stop"
    Abort
  ${EndIf}
  Call playerClosed
  Pop $0
  ${If} $0 == "running"
    Abort
  ${EndIf}
FunctionEnd

; Where BASS.dll is, said on the last page and in the details: the plug-in
; imports it, and Windows looks for the libraries of a plug-in in the
; player's folder, the system folders and PATH, not in the Plugins folder.
Function reportBass
  ${If} ${FileExists} "$INSTDIR\BASS.dll"
    StrCpy $bassReport "BASS.dll is in place beside winamp.exe. Tarnwick needs BASS 1.8, the 32-bit library of the 1.x series: with a BASS 2 library Winamp does not list the plug-in.$\r$\n$\r$\nStart Winamp: Tarnwick is listed under Preferences, Plug-ins, Input."
  ${ElseIf} ${FileExists} "$SYSDIR\BASS.dll"
    StrCpy $bassReport "BASS.dll is in the Windows system folder, where Windows finds it. Tarnwick needs BASS 1.8, the 32-bit library of the 1.x series.$\r$\n$\r$\nStart Winamp: Tarnwick is listed under Preferences, Plug-ins, Input."
  ${ElseIf} ${FileExists} "$INSTDIR\Plugins\BASS.dll"
    StrCpy $bassReport "A BASS.dll is in the Plugins folder, where Windows does not look for it. Move it beside winamp.exe, into$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\nthen start Winamp: Tarnwick is listed under Preferences, Plug-ins, Input."
  ${Else}
    StrCpy $bassReport "BASS.dll was not found. Tarnwick needs BASS 1.8 (the 32-bit BASS.dll of the 1.x series), which is not ours to ship: get it from its maker and put it beside winamp.exe, into$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\nWithout it Winamp does not list the plug-in."
  ${EndIf}
  DetailPrint "$bassReport"
FunctionEnd

Section "Tarnwick" mainSection
  SectionIn RO
  ; The folders this installation made, kept from the first one on, so that
  ; uninstalling takes away exactly those.
  StrCpy $madePlayerFolder 0
  StrCpy $madePluginsFolder 0
  Call findFolderEntry
  ${If} $folderEntry != ""
    ReadRegDWORD $madePlayerFolder HKLM "${UNINSTALL_ROOT}\$folderEntry" "MadePlayerFolder"
    ReadRegDWORD $madePluginsFolder HKLM "${UNINSTALL_ROOT}\$folderEntry" "MadePluginsFolder"
    IntOp $madePlayerFolder $madePlayerFolder + 0
    IntOp $madePluginsFolder $madePluginsFolder + 0
  ${Else}
    Call newFolderEntry
  ${EndIf}
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $madePlayerFolder 1
  ${EndIf}
  ${IfNot} ${FileExists} "$INSTDIR\Plugins\*.*"
    StrCpy $madePluginsFolder 1
  ${EndIf}

  ; The settings file In_Tarnwick_mp.dat beside the plug-in is the user's: it
  ; is never written here, so an upgrade keeps it.
  SetOutPath "$INSTDIR\Plugins"
  File "${FILES}\in_tarnwick.dll"
  SetOutPath "$INSTDIR"
  File "${FILES}\depackor.dll"
  File "${FILES}\tarnwick.exe"
  SetOutPath "$INSTDIR\${OWN_FOLDER}"
  File "${FILES}\UserGuide.txt"
  File "${FILES}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\${OWN_FOLDER}\${UNINSTALLER}"

  SectionGetSize ${mainSection} $1
  StrCpy $2 "${UNINSTALL_ROOT}\$folderEntry"
  WriteRegStr HKLM $2 "DisplayName" "Tarnwick ${VERSION} (Winamp plug-in in $INSTDIR)"
  WriteRegStr HKLM $2 "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM $2 "DisplayIcon" "$INSTDIR\${OWN_FOLDER}\${UNINSTALLER},0"
  WriteRegStr HKLM $2 "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM $2 "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM $2 "UninstallString" '"$INSTDIR\${OWN_FOLDER}\${UNINSTALLER}"'
  WriteRegStr HKLM $2 "QuietUninstallString" '"$INSTDIR\${OWN_FOLDER}\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM $2 "MadePlayerFolder" $madePlayerFolder
  WriteRegDWORD HKLM $2 "MadePluginsFolder" $madePluginsFolder
  WriteRegDWORD HKLM $2 "EstimatedSize" $1
  WriteRegDWORD HKLM $2 "NoModify" 1
  WriteRegDWORD HKLM $2 "NoRepair" 1

  Call reportBass
SectionEnd

Function un.onInit
  ; The uninstaller lives in the Tarnwick folder inside the player's folder.
  GetFullPathName $INSTDIR "$INSTDIR\.."
  Call un.playerClosed
  Pop $0
  ${If} $0 == "running"
    SetErrorLevel 2
    Abort
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\Plugins\in_tarnwick.dll"
  Delete "$INSTDIR\depackor.dll"
  Delete "$INSTDIR\tarnwick.exe"
  Delete "$INSTDIR\${OWN_FOLDER}\UserGuide.txt"
  Delete "$INSTDIR\${OWN_FOLDER}\LICENSE.txt"
  Delete "$INSTDIR\${OWN_FOLDER}\${UNINSTALLER}"
  RMDir "$INSTDIR\${OWN_FOLDER}"

  ${If} ${FileExists} "$INSTDIR\Plugins\${SETTINGS_FILE}"
    MessageBox MB_YESNO|MB_ICONQUESTION "Keep your Tarnwick settings (${SETTINGS_FILE} in the Plugins folder) for a later installation?" /SD IDYES IDYES keptSettings
    Delete "$INSTDIR\Plugins\${SETTINGS_FILE}"
    keptSettings:
  ${EndIf}

  ; Folders only when this installation made them, and only when empty;
  ; then this installation's entry, no other.
  Call un.findFolderEntry
  ${If} $folderEntry != ""
    ReadRegDWORD $0 HKLM "${UNINSTALL_ROOT}\$folderEntry" "MadePluginsFolder"
    ${If} $0 == 1
      RMDir "$INSTDIR\Plugins"
    ${EndIf}
    ReadRegDWORD $0 HKLM "${UNINSTALL_ROOT}\$folderEntry" "MadePlayerFolder"
    ${If} $0 == 1
      RMDir "$INSTDIR"
    ${EndIf}
    DeleteRegKey HKLM "${UNINSTALL_ROOT}\$folderEntry"
  ${EndIf}
SectionEnd
