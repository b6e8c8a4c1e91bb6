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
; Silent use: setup.exe /S [/D=C:\path\to\Winamp] (the /D= path last and
; unquoted, as for every installer of this kind). Exit status 0 when
; installed, 2 when refused (the player runs, or the folder has no
; winamp.exe).

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh

!define PRODUCT "Tarnwick"
!define PUBLISHER "The Tarnwick developers"
; The class of the player's main window, which stays the same in every version.
!define PLAYER_CLASS "Winamp v1.x"
!define PLAYER_KEY "Software\Winamp"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick"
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

; Where the player is: an earlier installation of ours, then the key the
; player's own installer writes, machine-wide then per user, then the usual
; folder.
Function findPlayerFolder
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\winamp.exe"
    StrCpy $INSTDIR $0
    Return
  ${EndIf}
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

Function .onInit
  ${If} $INSTDIR == ""
    Call findPlayerFolder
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
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    ReadRegDWORD $madePlayerFolder HKLM "${UNINSTALL_KEY}" "MadePlayerFolder"
    ReadRegDWORD $madePluginsFolder HKLM "${UNINSTALL_KEY}" "MadePluginsFolder"
    IntOp $madePlayerFolder $madePlayerFolder + 0
    IntOp $madePluginsFolder $madePluginsFolder + 0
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
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tarnwick ${VERSION} (Winamp plug-in)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${OWN_FOLDER}\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${OWN_FOLDER}\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "MadePlayerFolder" $madePlayerFolder
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "MadePluginsFolder" $madePluginsFolder
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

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

  ; Folders only when this installation made them, and only when empty.
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "MadePluginsFolder"
  ${If} $0 == 1
    RMDir "$INSTDIR\Plugins"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "MadePlayerFolder"
  ${If} $0 == 1
    RMDir "$INSTDIR"
  ${EndIf}

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
