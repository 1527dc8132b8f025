; Per-user installer for QOVA Velto on 64-bit Windows (NSIS 3). Built by `make package`:
;   makensis -DVELTO_VERSION=x.y.z -DVELTO_STAGE=DIR -DVELTO_ICON=FILE -DVELTO_OUTFILE=FILE installer.nsi
; VELTO_STAGE holds the installed layout (velto-launcher.exe, web\, WebView2Loader.dll if shipped).
; No administrator rights: everything goes under the user's own profile and HKCU.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS all
SetCompressor /SOLID lzma

!define PRODUCT "QOVA Velto"
!define PUBLISHER "QOVA"
!define EXE "velto-launcher.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define LINK_KEY "Software\Classes\qova-velto"
; The WebView2 runtime's EdgeUpdate client: per machine (64-bit Windows) and per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${VELTO_OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VELTO_VERSION}"

VIProductVersion "${VELTO_VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VELTO_VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VELTO_VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${VELTO_ICON}"
!define MUI_UNICON "${VELTO_ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_UNCOMPONENTSPAGE_TEXT_TOP \
  "${PRODUCT} will be removed. Your session stays on this computer unless you tick $\"Remove my data$\"."

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var Log

; Writes one line to the install log (in the program folder) and to the details view.
!macro LogLine TEXT
  DetailPrint "${TEXT}"
  FileWrite $Log "${TEXT}$\r$\n"
!macroend

; $0: the WebView2 runtime's version, or "" when no usable runtime is registered.
Function FindWebView2Runtime
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  SetRegView 64
FunctionEnd

Section "-${PRODUCT}" SecMain
  SetOutPath "$INSTDIR"
  FileOpen $Log "$INSTDIR\install.log" w
  !insertmacro LogLine "${PRODUCT} ${VELTO_VERSION} -> $INSTDIR"

  ; Upgrade in place: files the new version no longer ships must not linger.
  RMDir /r "$INSTDIR\web"
  Delete "$INSTDIR\WebView2Loader.dll"
  File /r "${VELTO_STAGE}\*.*"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The working folder of the shortcut is the program folder (the current output path).
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  ; Launch links work before the first start; the program rewrites these at every start.
  WriteRegStr HKCU "${LINK_KEY}" "" "URL:QOVA Velto Launch"
  WriteRegStr HKCU "${LINK_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${LINK_KEY}\DefaultIcon" "" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${LINK_KEY}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VELTO_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  Call FindWebView2Runtime
  ${If} $0 == ""
    !insertmacro LogLine "Microsoft Edge WebView2 Runtime: not installed; ${PRODUCT} cannot show its window without it. Download: ${WEBVIEW2_DOWNLOAD}"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION \
      "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nOpen its download page now?" \
      /SD IDNO IDNO +2
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
  ${Else}
    !insertmacro LogLine "Microsoft Edge WebView2 Runtime: $0"
  ${EndIf}
  FileClose $Log
SectionEnd

Section "un.${PRODUCT}" SecUninstall
  SectionIn RO
  ; Only what the installer put here: the folder may have been chosen by the user.
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\install.log"
  RMDir /r "$INSTDIR\web"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; Launch links belong to whichever copy ran last; leave another copy's registration alone.
  ReadRegStr $0 HKCU "${LINK_KEY}\shell\open\command" ""
  ${If} $0 == '"$INSTDIR\${EXE}" "%1"'
    DeleteRegKey HKCU "${LINK_KEY}"
  ${EndIf}
SectionEnd

; Off by default: the folder holds the user's session token.
Section /o "un.Remove my data" SecRemoveData
  RMDir /r "$LOCALAPPDATA\qova-velto"
SectionEnd

Function un.onInit
  SetShellVarContext current
  SetRegView 64
  ; "/RemoveData" ticks "Remove my data", for scripted (silent) removals.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/RemoveData" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecRemoveData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecUninstall} "The program, its Start-menu shortcut and its launch-link registration."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecRemoveData} "Also delete $LOCALAPPDATA\qova-velto: the saved session and the web engine's data."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
