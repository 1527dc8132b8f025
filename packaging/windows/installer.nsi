; Per-user installer for QOVA Velto on 64-bit Windows (NSIS 3). Built by `make package`:
;   makensis -DVELTO_VERSION=x.y.z -DVELTO_STAGE=DIR -DVELTO_ICON=FILE -DVELTO_OUTFILE=FILE
;            -DVELTO_WEBVIEW2_MINIMUM=a.b.c.d installer.nsi
; VELTO_WEBVIEW2_MINIMUM is the program's kWebView2MinimumRuntime, which the build reads.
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
; Where the program looks for the WebView2 runtime (README, "On Windows"): a Fixed Version
; folder named by the environment or the policy, else the Evergreen runtime's EdgeUpdate entries.
!define WEBVIEW2_CLIENT_ID "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_FOLDER_VARIABLE "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"
!define WEBVIEW2_FOLDER_POLICY "Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder"
!define WEBVIEW2_CLIENT_LIBRARY "EBWebView\x64\EmbeddedBrowserWebView.dll"
; The program's own minimum, passed in by the build from its one constant.
!ifndef VELTO_WEBVIEW2_MINIMUM
  !error "VELTO_WEBVIEW2_MINIMUM (the program's minimum WebView2 runtime) is not defined"
!endif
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
!include "WordFunc.nsh"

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

; The verdict of FindWebView2Runtime, as the program's first start will find it.
Var Runtime        ; the runtime found, as the log names it; "" when none is usable
Var RuntimeTooOld  ; the too-old version the program would name; "" when none
Var RuntimeProblem ; why a named Fixed Version folder cannot be used; "" when none is named
Var RuntimeElevated ; 1 when this process runs elevated

; $R0: a version text. $R1: 1 when it reads as the program reads one (four parts of 1 to 9
; digits, separated by dots), else 0.
Function IsVersionText
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  StrCpy $R1 1
  StrCpy $R2 0 ; position
  StrCpy $R4 0 ; dots so far
  StrCpy $R5 0 ; digits in this part
  ${Do}
    StrCpy $R3 $R0 1 $R2
    ${If} $R3 == ""
      ${ExitDo}
    ${ElseIf} $R3 == "."
      ${If} $R5 == 0
        StrCpy $R1 0
      ${EndIf}
      IntOp $R4 $R4 + 1
      StrCpy $R5 0
    ${Else}
      ${If} $R3 != "0"
      ${AndIf} $R3 != "1"
      ${AndIf} $R3 != "2"
      ${AndIf} $R3 != "3"
      ${AndIf} $R3 != "4"
      ${AndIf} $R3 != "5"
      ${AndIf} $R3 != "6"
      ${AndIf} $R3 != "7"
      ${AndIf} $R3 != "8"
      ${AndIf} $R3 != "9"
        StrCpy $R1 0
      ${EndIf}
      IntOp $R5 $R5 + 1
      ${If} $R5 > 9
        StrCpy $R1 0
      ${EndIf}
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${Loop}
  ${If} $R4 != 3
  ${OrIf} $R5 == 0
    StrCpy $R1 0
  ${EndIf}
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
FunctionEnd

; $R0: a version text of the form IsVersionText accepts. $R1: 1 when it is older than the
; program's minimum, else 0.
Function IsTooOld
  ${VersionCompare} "$R0" "${VELTO_WEBVIEW2_MINIMUM}" $R1
  ${If} $R1 == 2
    StrCpy $R1 1
  ${Else}
    StrCpy $R1 0
  ${EndIf}
FunctionEnd

; $R0: a folder. $R1: 1 when it holds the runtime's client library (a file), else 0.
Function HoldsClientLibrary
  StrCpy $R1 0
  ${If} $R0 != ""
  ${AndIf} ${FileExists} "$R0\${WEBVIEW2_CLIENT_LIBRARY}"
  ${AndIfNot} ${FileExists} "$R0\${WEBVIEW2_CLIENT_LIBRARY}\*.*"
    StrCpy $R1 1
  ${EndIf}
FunctionEnd

; $R0: a folder. $R1: 1 when "\Edge\Application\" is part of it (any case): a Microsoft Edge
; browser folder, which cannot host WebView2.
Function IsEdgeBrowserFolder
  Push $R2
  Push $R3
  StrCpy $R1 0
  StrCpy $R2 0
  ${Do}
    StrCpy $R3 "$R0\" 18 $R2
    ${If} $R3 == "\Edge\Application\"
      StrCpy $R1 1
      ${ExitDo}
    ${EndIf}
    StrLen $R3 $R3
    ${If} $R3 < 18
      ${ExitDo}
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${Loop}
  Pop $R3
  Pop $R2
FunctionEnd

; One place where installers record the Evergreen runtime, read from its Clients and ClientState
; entries; skipped once a runtime is found. BASE is where that kind of install puts
; Microsoft\EdgeWebView.
!macro LookAtInstall ROOT KEY BASE
  ${If} $Runtime == ""
    ReadRegStr $R0 ${ROOT} "${KEY}\Clients\${WEBVIEW2_CLIENT_ID}" "pv"
    ${If} $R0 == ""
      ReadRegStr $R0 ${ROOT} "${KEY}\ClientState\${WEBVIEW2_CLIENT_ID}" "pv"
    ${EndIf}
    ; An uninstalled runtime may leave "0.0.0.0" behind.
    ${If} $R0 != ""
    ${AndIf} $R0 != "0.0.0.0"
      Call IsVersionText
      ${If} $R1 == 1
        StrCpy $R6 $R0 ; the version
        Call IsTooOld
        ${If} $R1 == 1
          ${If} $RuntimeTooOld == ""
            StrCpy $RuntimeTooOld $R6
          ${EndIf}
        ${Else}
          ; Its client library, where the program looks for it, in the same order.
          ReadRegStr $R0 ${ROOT} "${KEY}\ClientState\${WEBVIEW2_CLIENT_ID}" "EBWebView"
          Call HoldsClientLibrary
          ReadRegStr $R7 ${ROOT} "${KEY}\Clients\${WEBVIEW2_CLIENT_ID}" "location"
          ${If} $R1 == 0
          ${AndIf} $R7 != ""
            StrCpy $R0 "$R7\$R6"
            Call HoldsClientLibrary
          ${EndIf}
          ${If} $R1 == 0
          ${AndIf} $R7 != ""
            StrCpy $R0 "$R7"
            Call HoldsClientLibrary
          ${EndIf}
          ${If} $R1 == 0
            StrCpy $R0 "${BASE}\Microsoft\EdgeWebView\Application\$R6"
            Call HoldsClientLibrary
          ${EndIf}
          ${If} $R1 == 1
            StrCpy $Runtime "$R6 (${ROOT}\${KEY})"
          ${EndIf}
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend

; $R1: 1 when this process runs with an elevated (administrator) token, else 0.
Function IsElevated
  StrCpy $R1 0
  ; TOKEN_QUERY = 8, TokenElevation = 20; GetCurrentProcess() is the handle -1.
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .R2) i .R3'
  ${If} $R3 != 0
    System::Call 'advapi32::GetTokenInformation(p R2, i 20, *i .R4, i 4, *i .R5) i .R3'
    ${If} $R3 != 0
    ${AndIf} $R4 != 0
      StrCpy $R1 1
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p R2)'
  ${EndIf}
FunctionEnd

; Finds the WebView2 runtime the way the program does at its start, and sets Runtime,
; RuntimeTooOld and RuntimeProblem. Started elevated, the program ignores what the user can
; change without elevation (the variable and the HKCU policy); the installer, started the same
; way by the same user, takes its own elevation for the program's.
Function FindWebView2Runtime
  StrCpy $Runtime ""
  StrCpy $RuntimeTooOld ""
  StrCpy $RuntimeProblem ""
  Call IsElevated
  StrCpy $RuntimeElevated $R1

  ; 1. A Fixed Version folder: the variable, else the policy (HKLM, then HKCU; the value named
  ;    after the program's file name, else "*"). A folder named there is the only one tried.
  StrCpy $R8 ""
  ${If} $RuntimeElevated == 0
    ReadEnvStr $R8 ${WEBVIEW2_FOLDER_VARIABLE}
  ${EndIf}
  StrCpy $R9 "${WEBVIEW2_FOLDER_VARIABLE}"
  ${If} $R8 == ""
    ReadRegStr $R8 HKLM "${WEBVIEW2_FOLDER_POLICY}" "${EXE}"
    StrCpy $R9 'HKLM\${WEBVIEW2_FOLDER_POLICY} "${EXE}"'
  ${EndIf}
  ${If} $R8 == ""
    ReadRegStr $R8 HKLM "${WEBVIEW2_FOLDER_POLICY}" "*"
    StrCpy $R9 'HKLM\${WEBVIEW2_FOLDER_POLICY} "*"'
  ${EndIf}
  ${If} $R8 == ""
  ${AndIf} $RuntimeElevated == 0
    ReadRegStr $R8 HKCU "${WEBVIEW2_FOLDER_POLICY}" "${EXE}"
    StrCpy $R9 'HKCU\${WEBVIEW2_FOLDER_POLICY} "${EXE}"'
  ${EndIf}
  ${If} $R8 == ""
  ${AndIf} $RuntimeElevated == 0
    ReadRegStr $R8 HKCU "${WEBVIEW2_FOLDER_POLICY}" "*"
    StrCpy $R9 'HKCU\${WEBVIEW2_FOLDER_POLICY} "*"'
  ${EndIf}
  ${If} $R8 != ""
    ; A relative folder counts from the program's folder.
    StrCpy $R0 $R8 2 1
    StrCpy $R1 $R8 2
    ${If} $R0 != ":\"
    ${AndIf} $R0 != ":/"
    ${AndIf} $R1 != "\\"
      StrCpy $R8 "$INSTDIR\$R8"
    ${EndIf}
    ; No separator at its end, as the program takes it.
    ${Do}
      StrCpy $R0 $R8 1 -1
      StrLen $R1 $R8
      ${If} $R1 <= 3
        ${ExitDo}
      ${EndIf}
      ${If} $R0 != "\"
      ${AndIf} $R0 != "/"
        ${ExitDo}
      ${EndIf}
      StrCpy $R8 $R8 -1
    ${Loop}
    StrCpy $R0 $R8
    Call IsEdgeBrowserFolder
    ${If} $R1 == 1
      StrCpy $RuntimeProblem "$R9 names $R8, a Microsoft Edge browser folder, which cannot host WebView2"
    ${Else}
      Call HoldsClientLibrary
      ${If} $R1 == 0
        StrCpy $RuntimeProblem "$R9 names $R8, which holds no ${WEBVIEW2_CLIENT_LIBRARY}"
      ${Else}
        ClearErrors
        GetDLLVersion "$R8\${WEBVIEW2_CLIENT_LIBRARY}" $R2 $R3
        ${If} ${Errors}
          ; No version resource: the program does not judge its age either.
          StrCpy $Runtime "Fixed Version in $R8"
        ${Else}
          IntOp $R4 $R2 >> 16
          IntOp $R4 $R4 & 0xFFFF
          IntOp $R5 $R2 & 0xFFFF
          IntOp $R6 $R3 >> 16
          IntOp $R6 $R6 & 0xFFFF
          IntOp $R7 $R3 & 0xFFFF
          StrCpy $R0 "$R4.$R5.$R6.$R7"
          Call IsTooOld
          ${If} $R1 == 1
            StrCpy $RuntimeTooOld $R0
          ${Else}
            StrCpy $Runtime "$R0 (Fixed Version in $R8)"
          ${EndIf}
        ${EndIf}
      ${EndIf}
    ${EndIf}
    Return
  ${EndIf}

  ; 2. The Evergreen runtime: per machine (the 32-bit view, then the 64-bit one), then per user.
  !insertmacro LookAtInstall HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate" "$PROGRAMFILES32"
  !insertmacro LookAtInstall HKLM "SOFTWARE\Microsoft\EdgeUpdate" "$PROGRAMFILES32"
  !insertmacro LookAtInstall HKCU "Software\Microsoft\EdgeUpdate" "$LOCALAPPDATA"
  ; An older runtime is named only when no usable one was found.
  ${If} $Runtime != ""
    StrCpy $RuntimeTooOld ""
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
  ${If} $Runtime != ""
    !insertmacro LogLine "Microsoft Edge WebView2 Runtime: $Runtime"
  ${ElseIf} $RuntimeProblem != ""
    !insertmacro LogLine "Microsoft Edge WebView2 Runtime: not usable: $RuntimeProblem; ${PRODUCT} cannot show its window without it. Download: ${WEBVIEW2_DOWNLOAD}"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION \
      "${PRODUCT} cannot use the Microsoft Edge WebView2 Runtime named for it: $RuntimeProblem.$\r$\n$\r$\nOpen the runtime's download page now?" \
      /SD IDNO IDNO +2
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
  ${ElseIf} $RuntimeTooOld != ""
    !insertmacro LogLine "Microsoft Edge WebView2 Runtime: $RuntimeTooOld is too old: version ${VELTO_WEBVIEW2_MINIMUM} or newer is needed; ${PRODUCT} cannot show its window without it. Download: ${WEBVIEW2_DOWNLOAD}"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION \
      "${PRODUCT} needs the Microsoft Edge WebView2 Runtime ${VELTO_WEBVIEW2_MINIMUM} or newer; the one on this computer ($RuntimeTooOld) is too old.$\r$\n$\r$\nOpen its download page now?" \
      /SD IDNO IDNO +2
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
  ${Else}
    !insertmacro LogLine "Microsoft Edge WebView2 Runtime: not installed; ${PRODUCT} cannot show its window without it. Download: ${WEBVIEW2_DOWNLOAD}"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION \
      "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nOpen its download page now?" \
      /SD IDNO IDNO +2
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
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
