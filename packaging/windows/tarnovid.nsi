; The Windows installer of Tarnovid, built by makensis (see packaging/windows/setup.cmake,
; which passes VERSION, VERSION4, EXE, README, LICENSES, ICON and OUTFILE).
;
; It installs for the current user only, without administrator rights, into
; %LOCALAPPDATA%\Programs\Tarnovid, with a Start-menu entry and an entry in the user's
; list of installed programs. The uninstaller removes the program, both entries and the
; FFmpeg the program unpacked; the settings (%APPDATA%\Tarnovid) stay unless the user
; ticks their removal, or passes /STERGESETARI with /S. Both run silently with /S.
Unicode true
; A 64-bit installer for the 64-bit program: it needs no 32-bit layer of Windows (nor of
; Wine, whose 64-bit build runs it in the tests).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

!define PRODUCT "Tarnovid"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnovid"
!define UNINSTALLER "dezinstalare.exe"

Name "${PRODUCT}"
Caption "Instalare ${PRODUCT} ${VERSION}"
UninstallCaption "Dezinstalare ${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tarnovid"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tarnovid.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Pornește Tarnovid acum"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\CITESTE-MA.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Arată CITESTE-MA.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_UNCOMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Romanian"

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ROMANIAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ROMANIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ROMANIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ROMANIAN} "FileDescription" "Instalare ${PRODUCT} ${VERSION}"
VIAddVersionKey /LANG=${LANG_ROMANIAN} "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ROMANIAN} "LegalCopyright" "Dezvoltatorii ${PRODUCT}"

Function .onInit
  SetShellVarContext current
FunctionEnd

Section "Tarnovid" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=tarnovid.exe" "${EXE}"
  File "/oname=CITESTE-MA.txt" "${README}"
  SetOutPath "$INSTDIR\licente"
  File "${LICENSES}\*.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\Tarnovid.lnk" "$INSTDIR\tarnovid.exe" "" \
    "$INSTDIR\tarnovid.exe" 0 SW_SHOWNORMAL "" "Descarcă înregistrările de pe NVR-uri"

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\tarnovid.exe"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "un.Tarnovid (programul și FFmpeg-ul despachetat)" SecUnProgram
  SectionIn RO
  ; A running program cannot be removed: nothing is touched until it has ended.
  ClearErrors
  Delete "$INSTDIR\tarnovid.exe"
  ${If} ${Errors}
  ${AndIf} ${FileExists} "$INSTDIR\tarnovid.exe"
    MessageBox MB_ICONSTOP "Tarnovid încă rulează. Închide-l (butonul de ieșire din pagina lui) și pornește din nou dezinstalarea." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  Delete "$SMPROGRAMS\Tarnovid.lnk"
  Delete "$INSTDIR\CITESTE-MA.txt"
  RMDir /r "$INSTDIR\licente"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINST_KEY}"

  ; The FFmpeg the program unpacked: its folders ffmpeg-HASH in %LOCALAPPDATA%\Tarnovid,
  ; and the folder in the temporary folder where earlier versions kept it.
  FindFirst $0 $1 "$LOCALAPPDATA\Tarnovid\ffmpeg-*"
  ${DoWhile} $1 != ""
    RMDir /r "$LOCALAPPDATA\Tarnovid\$1"
    FindNext $0 $1
  ${Loop}
  FindClose $0
  RMDir "$LOCALAPPDATA\Tarnovid"
  RMDir /r "$TEMP\Tarnovid"
SectionEnd

Section /o "un.Setările mele (folderul de salvare și datele NVR-urilor)" SecUnSettings
  RMDir /r "$APPDATA\Tarnovid"
SectionEnd

Function un.onInit
  SetShellVarContext current
  ; /STERGESETARI: the settings go too (for a silent uninstall, where nobody ticks).
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/STERGESETARI" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUnSettings}
  ${EndIf}
FunctionEnd
