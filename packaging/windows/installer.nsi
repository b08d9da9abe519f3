; The Windows installer: makensis -DVERSION=x.y.z -DSTAGE=folder -DICON=file.ico
;   -DOUTFILE=setup.exe installer.nsi
; STAGE holds what is installed: both programs, README.txt, LICENSE.txt, NOTICES.txt and
; norvell-load.txt (the command-line loader's manual page as text).
; A 64-bit installer: the 32-bit stubs do not start where only 64-bit Windows code runs.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include MUI2.nsh
!include x64.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "Norvell Loader"
!define PUBLISHER "the Norvell Loader developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\NorvellLoader"
; The Start-menu folder: the window, and the command-line loader's manual.
!define MENU "$SMPROGRAMS\${PRODUCT}"
!define SHORTCUT "${MENU}\${PRODUCT}.lnk"
!define MANUAL "${MENU}\norvell-load manual.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\norvell-loader.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  ; For every user: the shortcut goes into the common Start menu.
  SetShellVarContext all
FunctionEnd

; $0: the outermost folder of $INSTDIR that does not exist yet, which installing makes;
; empty when $INSTDIR exists already.
Function OutermostNewFolder
  Push $1
  Push $2
  StrCpy $0 ""
  StrCpy $1 "$INSTDIR"
  ${Do}
    ${If} ${FileExists} "$1\*.*"
      ${Break}
    ${EndIf}
    StrCpy $0 "$1"
    ${GetParent} "$1" $2
    ${If} $2 == ""
    ${OrIf} $2 == $1
      ${Break}
    ${EndIf}
    StrCpy $1 "$2"
  ${Loop}
  Pop $2
  Pop $1
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "${PRODUCT}"
  Call OutermostNewFolder
  SetOutPath "$INSTDIR"
  File "${STAGE}\norvell-loader.exe"
  File "${STAGE}\norvell-load.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\NOTICES.txt"
  File "${STAGE}\norvell-load.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "${MENU}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\norvell-loader.exe" "" "$INSTDIR\norvell-loader.exe" 0
  CreateShortcut "${MANUAL}" "$INSTDIR\norvell-load.txt"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\norvell-loader.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; Kept from a first install only: a second one into the same folder makes none.
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "MadeFolder"
  ${If} $1 == ""
    WriteRegStr HKLM "${UNINSTALL_KEY}" "MadeFolder" "$0"
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "${SHORTCUT}"
  Delete "${MANUAL}"
  RMDir "${MENU}"
  Delete "$INSTDIR\norvell-loader.exe"
  Delete "$INSTDIR\norvell-load.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\NOTICES.txt"
  Delete "$INSTDIR\norvell-load.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: files the user put there stay.
  RMDir "$INSTDIR"
  ; So do the parents that installing made (a custom folder's), up to the outermost, each while empty.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "MadeFolder"
  StrCpy $1 "$INSTDIR"
  ${If} $0 != ""
    ${DoWhile} $1 != $0
      ${GetParent} "$1" $2
      ${If} $2 == ""
      ${OrIf} $2 == $1
        ${Break}
      ${EndIf}
      StrCpy $1 "$2"
      RMDir "$1"
    ${Loop}
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
