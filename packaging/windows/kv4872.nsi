; The Windows installer of kv4872, made by scripts/build-windows with Debian's NSIS:
;   makensis -DVERSION=1.0.1104 -DPROGRAM=<folder> -DOUTFILE=<exe> -DFILES=<list>
;     -DFILES_REMOVE=<list> kv4872.nsi
; PROGRAM holds kv4872.exe, kv4872-cli.exe and everything they load. The two lists are include
; files that scripts/build-windows writes from what it put there: FILES installs each file
; (SetOutPath and File lines), FILES_REMOVE deletes each one and then each of its folders if
; empty, so that the uninstaller removes exactly what was installed and nothing a user put
; beside it.
;
; Installs into Program Files for every user, with Start-menu entries for the program and for a
; command prompt that finds kv4872-cli (each one the user's choice), and an entry under "Apps"
; with the program's icon that uninstalls it. The pages: welcome, folder, Start-menu entries,
; progress, and a finish page that can run the program.
; Silent: kv4872-setup.exe /S [/D=C:\path] (both Start-menu entries), uninstall.exe /S.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define NAME "kv4872"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
!define APP_PATHS_KEY "Software\Microsoft\Windows\CurrentVersion\App Paths\kv4872-cli.exe"
!define MENU "$SMPROGRAMS\${NAME}"

!include "MUI2.nsh"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "kv4872.ico"
!define MUI_UNICON "kv4872.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\kv4872.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run kv4872"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_TEXT "Start Menu"
!define MUI_PAGE_HEADER_SUBTEXT "Choose the entries that the Start menu gets."
!define MUI_COMPONENTSPAGE_TEXT_TOP "The program is installed in any case. Tick the Start-menu entries you want in the folder kv4872."
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!macro ForEveryUser
  SetShellVarContext all
  SetRegView 64
!macroend

Function .onInit
  !insertmacro ForEveryUser
FunctionEnd

Function un.onInit
  !insertmacro ForEveryUser
FunctionEnd

Section "kv4872 (program files)"
  SectionIn RO
  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; "Run" and "start kv4872-cli" find the command line anywhere.
  WriteRegStr HKLM "${APP_PATHS_KEY}" "" "$INSTDIR\kv4872-cli.exe"
  WriteRegStr HKLM "${APP_PATHS_KEY}" "Path" "$INSTDIR"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "kv4872 developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kv4872.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Start menu: kv4872"
  CreateDirectory "${MENU}"
  CreateShortcut "${MENU}\kv4872.lnk" "$INSTDIR\kv4872.exe"
SectionEnd

; A prompt whose PATH starts with the program's folder, so that "kv4872-cli scan COM3" works
; there as it is typed. The system's PATH is left alone.
Section "Start menu: kv4872 command prompt"
  CreateDirectory "${MENU}"
  CreateShortcut "${MENU}\kv4872 command prompt.lnk" "$SYSDIR\cmd.exe" \
    '/k "set "PATH=$INSTDIR;%PATH%" && kv4872-cli --help"' "$SYSDIR\cmd.exe" 0
SectionEnd

Section "Uninstall"
  !include "${FILES_REMOVE}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only a folder left empty goes: never anything a user put there.
  RMDir "$INSTDIR"

  Delete "${MENU}\kv4872.lnk"
  Delete "${MENU}\kv4872 command prompt.lnk"
  RMDir "${MENU}"

  DeleteRegKey HKLM "${APP_PATHS_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
