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
; command prompt that finds kv4872-cli, and an entry under "Apps" that uninstalls it.
; Silent: kv4872-setup.exe /S [/D=C:\path], uninstall.exe /S.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define NAME "kv4872"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
!define APP_PATHS_KEY "Software\Microsoft\Windows\CurrentVersion\App Paths\kv4872-cli.exe"
!define MENU "$SMPROGRAMS\${NAME}"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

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

Section "kv4872"
  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The program, and a prompt whose PATH starts with the program's folder, so that
  ; "kv4872-cli scan COM3" works there as it is typed. The system's PATH is left alone.
  CreateDirectory "${MENU}"
  CreateShortcut "${MENU}\kv4872.lnk" "$INSTDIR\kv4872.exe"
  CreateShortcut "${MENU}\kv4872 command prompt.lnk" "$SYSDIR\cmd.exe" \
    '/k "set "PATH=$INSTDIR;%PATH%" && kv4872-cli --help"' "$SYSDIR\cmd.exe" 0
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
