; The Windows installer of the gateway: the programs and the documentation in Program Files\Pelvan,
; the working directory %ProgramData%\Pelvan with the example files the operator fills in (an
; existing file is never replaced, and the folder is kept on uninstall), a Start-menu shortcut
; that starts the gateway there, optionally the same in the Startup folder or the Windows service
; "Pelvan" (Pelvan.exe /service, in %ProgramData%\Pelvan, started with the system), and an
; uninstaller registered in "Programs and Features". An installation over one with the service
; keeps the service: it is stopped before the files are replaced and started again after.
;
; Built by packaging/windows/CMakeLists.txt, which defines VERSION, OUTFILE, PELVAN_EXE,
; SIMULATOR_EXE, README, SIMULATOR_README, SIMULATOR_EXAMPLE, EXAMPLES (the folder of the
; example files) and ICON (the program's icon, also the installer's and the uninstaller's).
;
; Command line (besides NSIS's own /S for a silent run and /D=folder for the programs' folder):
;   /STARTATLOGON   select "Uruchamianie przy logowaniu" (off by default), e.g. with /S.
;   /SERVICE        select "Usługa Windows: start razem z systemem, bez logowania" (off by default,
;                   on when the service is registered already).

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelvan"
!define SERVICE_KEY "SYSTEM\CurrentControlSet\Services\Pelvan"
; The inbound rule of Windows' firewall for the service's Modbus port (a service gets no prompt).
!define FIREWALL_RULE 'name="Pelvan"'

; True when the service "Pelvan" is registered (its command line in the registry).
!macro ServiceRegistered result
  ReadRegStr ${result} HKLM "${SERVICE_KEY}" "ImagePath"
!macroend

Name "Pelvan ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Pelvan"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Pelvan ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1045 "ProductName" "Pelvan"
VIAddVersionKey /LANG=1045 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1045 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1045 "FileDescription" "Instalator bramki Modbus TCP Pelvan"
VIAddVersionKey /LANG=1045 "LegalCopyright" ""

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Polish"

Section "Pelvan" SectionProgram
  SectionIn RO
  ; Shortcuts, the working directory and the uninstaller's entry are for every user.
  SetShellVarContext all

  ; A running service holds Pelvan.exe and its folder: it is stopped, by the new program's own
  ; switch, before the files are replaced.
  !insertmacro ServiceRegistered $0
  ${If} $0 != ""
    InitPluginsDir
    File "/oname=$PLUGINSDIR\Pelvan.exe" "${PELVAN_EXE}"
    nsExec::ExecToLog '"$PLUGINSDIR\Pelvan.exe" /stop-service'
    Pop $0
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=Pelvan.exe" "${PELVAN_EXE}"
  File "/oname=controller-sim.exe" "${SIMULATOR_EXE}"
  File "/oname=README.md" "${README}"
  File "/oname=controller-sim.md" "${SIMULATOR_README}"
  File "/oname=example-plant.ini" "${SIMULATOR_EXAMPLE}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The working directory: the gateway reads and writes its files in the folder it is started
  ; from. The operator's files stay as they are; only missing ones are added.
  SetOutPath "$APPDATA\Pelvan"
  SetOverwrite off
  File "${EXAMPLES}\adresListIPall.txt"
  File "${EXAMPLES}\ConfigModBusSlave.txt"
  SetOverwrite on
  ; The gateway runs as whichever user is logged on: every user may change the files here.
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$APPDATA\Pelvan" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $0

  ; A shortcut's working directory is the output path when it is made.
  CreateShortcut "$SMPROGRAMS\Pelvan.lnk" "$INSTDIR\Pelvan.exe" "" "$INSTDIR\Pelvan.exe" 0 \
    SW_SHOWNORMAL "" "Bramka Modbus TCP dla sterowników pomiaru temperatury"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Pelvan"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Pelvan.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Uruchamianie przy logowaniu" SectionLogon
  SetShellVarContext all
  SetOutPath "$APPDATA\Pelvan"
  CreateShortcut "$SMSTARTUP\Pelvan.lnk" "$INSTDIR\Pelvan.exe" "" "$INSTDIR\Pelvan.exe" 0 \
    SW_SHOWNORMAL "" "Bramka Modbus TCP dla sterowników pomiaru temperatury"
SectionEnd

; The service: registered (or its registration updated to this folder), its event source, the
; firewall's rule, then started; a failure is said and makes the installer's exit status 1.
Section /o "Usługa Windows: start razem z systemem, bez logowania" SectionService
  nsExec::ExecToLog '"$INSTDIR\Pelvan.exe" /install-service'
  Pop $0
  ${If} $0 != 0
    SetErrorLevel 1
    MessageBox MB_OK|MB_ICONEXCLAMATION "Usługa Windows „Pelvan” nie działa (kod $0). Przyczyna jest w \
      dzienniku zdarzeń (Aplikacja, źródło Pelvan) i w pliku Pelvan-usluga.log w $APPDATA\Pelvan; \
      po usunięciu przyczyny uruchom usługę: sc start Pelvan." /SD IDOK
  ${EndIf}
  nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall delete rule ${FIREWALL_RULE}'
  Pop $0
  nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall add rule ${FIREWALL_RULE} dir=in action=allow \
    program="$INSTDIR\Pelvan.exe" profile=domain,private enable=yes'
  Pop $0
SectionEnd

; Without the choice, a service registered by an earlier installation goes.
Section "-RemoveUnchosenService"
  !insertmacro ServiceRegistered $0
  ${If} $0 != ""
  ${AndIfNot} ${SectionIsSelected} ${SectionService}
    Call RemoveService
  ${EndIf}
SectionEnd

!macro RemoveServiceFunction prefix
Function ${prefix}RemoveService
  nsExec::ExecToLog '"$INSTDIR\Pelvan.exe" /remove-service'
  Pop $0
  nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall delete rule ${FIREWALL_RULE}'
  Pop $0
FunctionEnd
!macroend
!insertmacro RemoveServiceFunction ""
!insertmacro RemoveServiceFunction "un."

Function .onInit
  SetShellVarContext all
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/STARTATLOGON" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SectionLogon} ${SF_SELECTED}
  ${EndIf}
  ; The service's state is kept: registered stays registered.
  !insertmacro ServiceRegistered $2
  ClearErrors
  ${GetOptions} $0 "/SERVICE" $1
  ${IfNot} ${Errors}
  ${OrIf} $2 != ""
    SectionSetFlags ${SectionService} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

; The service, the programs, the shortcuts and the entry go; the working directory with the
; operator's files stays.
Section "Uninstall"
  SetShellVarContext all
  Call un.RemoveService
  Delete "$SMPROGRAMS\Pelvan.lnk"
  Delete "$SMSTARTUP\Pelvan.lnk"
  Delete "$INSTDIR\Pelvan.exe"
  Delete "$INSTDIR\controller-sim.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\controller-sim.md"
  Delete "$INSTDIR\example-plant.ini"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
