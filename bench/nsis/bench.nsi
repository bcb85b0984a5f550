; The peer installer of the installation benchmark (scripts/bench-nsis.sh):
; the same files as one of our setup files, in the same places, with the
; same Start Menu items and registry values, for a silent run (/S).
;
;   makensis -DFILES=files.nsh -DOUTFILE=out.exe [-DREADME] bench.nsi
;
; FILES is written by the benchmark from our setup file's list: for each
; folder one SetOutPath and a File line per file (the shared component goes
; to $SYSDIR), as `File /r` would expand it.
Unicode true
SetCompressor zlib
RequestExecutionLevel admin
Name "Zephyron!"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Tovan\Zephyron"
ShowInstDetails nevershow
AutoCloseWindow true

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zephyron!"

Page directory
Page instfiles

Section
  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\NpU32.exe"

  ; Our silent run's items: links in the all-users Programs folder.
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\Zephyron!"
!ifdef README
  CreateShortcut "$SMPROGRAMS\Zephyron!\Read me.lnk" "$INSTDIR\readme.txt"
!endif
  CreateShortcut "$SMPROGRAMS\Zephyron!\Uninstall Zephyron!.lnk" "$INSTDIR\NpU32.exe"

  WriteRegStr HKCU "Software\Tovan\Zephyron\Main" "CurDir" "$INSTDIR"
  WriteRegStr HKCU "Software\Tovan\Zephyron\Main" "bsr1" ""
  WriteRegStr HKCU "Software\Tovan\Zephyron\Main" "bsr2" ""
  WriteRegStr HKLM "Software\Tovan\Zephyron\1.0" "StartMenu" "links"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Zephyron!"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\NpU32.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\NpU32.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\NpU32.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "1.4.1.38"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tovan"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallDate" "20270101"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" 1000
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section Uninstall
  SetShellVarContext all
  Delete "$SMPROGRAMS\Zephyron!\*.lnk"
  RMDir "$SMPROGRAMS\Zephyron!"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  RMDir /r "$INSTDIR"
SectionEnd
