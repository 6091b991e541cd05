; The Vexa installer (NSIS 3, Unicode, Portuguese): VexaSetup-<version>.exe.
;
; Installs, each in its own folder and registered with the regsvr32 of its
; bitness:
;   - always the 32-bit Vexa.dll in $PROGRAMFILES32\Vexa;
;   - on 64-bit Windows also the 64-bit Vexa.dll in $PROGRAMFILES64\Vexa;
; each with Impressao\tef.rtm (the receipt template), Exemplos\ (the Windows
; examples), README.md and docs\windows.md beside it. VexaSimulador.dll (the provider's
; stand-in, for tests only) is an optional component, off by default; the
; switch /SIMULADOR selects it (also in silent mode, /S). The homologation
; kit, vexa-homologacao.exe of each bitness, comes with it, beside each
; VexaSimulador.dll (the kit runs the POS's cases on the simulator only).
;
; vexa-servidor.exe (the library as a local HTTP service) is an optional
; component, off by default, in the installers built with -DSERVIDOR (when
; the builds made it); the switch /SERVIDOR selects it. It is installed
; once, in the folder of the bitness in which the provider's client class is
; registered (the 64-bit registry view first; the native bitness when no view
; registers it), beside that bitness's Vexa.dll and receipt template. Its
; directory (DIR: settings, logs, receipts and the token file
; vexa-servidor.token) is $LOCALAPPDATA\Vexa\Servidor of the installing user,
; a folder inside that user's profile that other users cannot read or write;
; the installer creates it and changes no access right; the service creates
; the token file readable by that user alone. The Start-menu entry
; "Vexa\Vexa Servidor" (that user's) starts the service on that directory.
; The uninstaller (and an upgrade without /SERVIDOR) removes the program and
; the entry; the uninstaller also removes the token file, and the directory
; when nothing else is left in it (the POS's settings, logs and receipts stay).
;
; The uninstall entry "Vexa" (HKLM, the 64-bit registry view on 64-bit
; Windows) names the uninstaller, Desinstalar.exe, in the folder of the
; native bitness; "Desinstalar.exe /S" uninstalls silently: it unregisters
; every DLL it installed and removes its files, folders and entry. A DLL that
; fails to unregister stays, with the entry and the uninstaller, and the
; uninstaller exits with code 3.
;
; A newer installed version is never replaced by an older one: the installer
; then exits with code 2 and changes nothing. An older (or the same) version
; is upgraded in place: its DLLs are unregistered, the files replaced and the
; new DLLs registered. Exit codes: 0 installed, 1 cancelled by the user,
; 2 refused (a newer version is installed), 3 a DLL failed to register.
;
; Built by installer/make-installer (scripts/release, scripts/test-installer):
;   makensis -DVERSION=2.0.6 -DBUILD32=<windows-x86 build> -DBUILD64=<windows-x64 build>
;            -DSOURCE=<source tree> -DOUTFILE=<VexaSetup-2.0.6.exe> installer/Vexa.nsi

!ifndef VERSION | BUILD32 | BUILD64 | SOURCE | OUTFILE
  !error "define VERSION, BUILD32, BUILD64, SOURCE and OUTFILE (see installer/make-installer)"
!endif
!ifndef PUBLISHER
  !define PUBLISHER "Vexa"
!endif

Unicode true
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma
AllowSkipFiles off

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include Sections.nsh
!include MUI2.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vexa"
!define UNINSTALLER "Desinstalar.exe"
; The provider's client class, whose registration decides the service's bitness.
!define PROVIDER_CLSID "{558C9FB7-207A-4F17-87BA-CAC733D25BC3}"
!define SERVER_EXE "vexa-servidor.exe"
!define KIT_EXE "vexa-homologacao.exe"
!define SERVER_DATA "$LOCALAPPDATA\Vexa\Servidor"
!define SERVER_LINK "$SMPROGRAMS\Vexa\Vexa Servidor.lnk"
!define EXIT_REFUSED 2
!define EXIT_REGISTRATION_FAILED 3

; The installer's own messages ($R0: the installed version).
!define MSG_NEWER_INSTALLED "O Vexa $R0 já está instalado e é mais novo que esta versão (${VERSION}). Nada foi alterado. Para instalar a versão ${VERSION}, desinstale antes o Vexa $R0."
!define MSG_REGISTER_FAILED "Não foi possível registrar todos os componentes do Vexa (veja os detalhes da instalação). Execute o instalador de novo como administrador."
!define MSG_UNREGISTER_FAILED "Não foi possível remover o registro de todos os componentes do Vexa (veja os detalhes). Execute o desinstalador de novo como administrador."

Name "Vexa ${VERSION}"
OutFile "${OUTFILE}"
; Fixed folders, set in .onInit: $PROGRAMFILES64\Vexa on 64-bit Windows
; (the uninstaller's folder), $PROGRAMFILES32\Vexa otherwise.
InstallDir "$PROGRAMFILES32\Vexa"
ShowInstDetails show
ShowUninstDetails show
BrandingText "Vexa ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "Vexa"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do Vexa ${VERSION}"
VIAddVersionKey /LANG=1046 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "${PUBLISHER}"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

; The folders of the two bitnesses (Dir64 is empty on 32-bit Windows).
Var Dir32
Var Dir64
; Set when a DLL failed to register or unregister.
Var RegistrationFailed

; --- regsvr32 of the DLL's bitness -------------------------------------------
; RunRegsvr32 and un.RunRegsvr32: in $R0 the bitness (32 or 64), in $R1 the
; options ("" to register, "/u" to unregister), in $R2 the DLL's path; out
; $R3, regsvr32's exit code (0 = success; "falha" when it did not start).
; The 32-bit regsvr32 is SysWOW64's on 64-bit Windows; the 64-bit one is
; System32's, reached with the file-system redirection of this 32-bit
; program turned off.
!macro RUN_REGSVR32 PREFIX
Function ${PREFIX}RunRegsvr32
  ClearErrors
  ${If} $R0 == 64
    ${DisableX64FSRedirection}
    ExecWait '"$WINDIR\System32\regsvr32.exe" /s $R1 "$R2"' $R3
    ${EnableX64FSRedirection}
  ${ElseIf} ${RunningX64}
    ExecWait '"$WINDIR\SysWOW64\regsvr32.exe" /s $R1 "$R2"' $R3
  ${Else}
    ExecWait '"$SYSDIR\regsvr32.exe" /s $R1 "$R2"' $R3
  ${EndIf}
  ${If} ${Errors}
    StrCpy $R3 "falha"
  ${EndIf}
FunctionEnd

; Unregister and delete: in $R0 the bitness, in $R2 the DLL's path; does
; nothing when the file is absent. A DLL that fails to unregister stays (its
; registration still names it) and the failure is recorded in
; $RegistrationFailed.
Function ${PREFIX}RemoveDll
  ${If} ${FileExists} "$R2"
    DetailPrint "Removendo o registro de $R2 ($R0 bits)"
    StrCpy $R1 "/u"
    Call ${PREFIX}RunRegsvr32
    ${If} $R3 == 0
      Delete "$R2"
    ${Else}
      DetailPrint "Falha ao remover o registro de $R2 (regsvr32: $R3)"
      StrCpy $RegistrationFailed 1
    ${EndIf}
  ${EndIf}
FunctionEnd

; Unregisters and deletes both DLLs of both bitnesses, the simulator first;
; the homologation kit goes with the simulator.
Function ${PREFIX}RemoveDlls
  Delete "$Dir32\${KIT_EXE}"
  ${If} $Dir64 != ""
    Delete "$Dir64\${KIT_EXE}"
  ${EndIf}
  StrCpy $R0 32
  StrCpy $R2 "$Dir32\VexaSimulador.dll"
  Call ${PREFIX}RemoveDll
  StrCpy $R2 "$Dir32\Vexa.dll"
  Call ${PREFIX}RemoveDll
  ${If} $Dir64 != ""
    StrCpy $R0 64
    StrCpy $R2 "$Dir64\VexaSimulador.dll"
    Call ${PREFIX}RemoveDll
    StrCpy $R2 "$Dir64\Vexa.dll"
    Call ${PREFIX}RemoveDll
  ${EndIf}
FunctionEnd

; Removes the service's program from both folders and its Start-menu entry.
Function ${PREFIX}RemoveServer
  Delete "$Dir32\${SERVER_EXE}"
  ${If} $Dir64 != ""
    Delete "$Dir64\${SERVER_EXE}"
  ${EndIf}
  Delete "${SERVER_LINK}"
  RMDir "$SMPROGRAMS\Vexa"
FunctionEnd

Function ${PREFIX}SetFolders
  StrCpy $Dir32 "$PROGRAMFILES32\Vexa"
  StrCpy $Dir64 ""
  ${If} ${RunningX64}
    StrCpy $Dir64 "$PROGRAMFILES64\Vexa"
    SetRegView 64
  ${EndIf}
FunctionEnd
!macroend
!insertmacro RUN_REGSVR32 ""
!insertmacro RUN_REGSVR32 "un."

; Register: in $R0 the bitness, in $R2 the DLL's path; a failure is
; recorded in $RegistrationFailed.
Function RegisterDll
  DetailPrint "Registrando $R2 ($R0 bits)"
  StrCpy $R1 ""
  Call RunRegsvr32
  ${If} $R3 != 0
    DetailPrint "Falha ao registrar $R2 (regsvr32: $R3)"
    StrCpy $RegistrationFailed 1
  ${EndIf}
FunctionEnd

; The files beside each DLL: the receipt template, the examples, the README
; and the Windows guide it links to (docs\windows.md).
!macro INSTALL_COMMON DIR
  SetOutPath "${DIR}\Impressao"
  File "${SOURCE}\Impressao\tef.rtm"
  SetOutPath "${DIR}\Exemplos"
  File "${SOURCE}\examples\windows\venda.vbs"
  File "${SOURCE}\examples\windows\pdv-homologacao.vbs"
  SetOutPath "${DIR}\docs"
  File "${SOURCE}\docs\windows.md"
  SetOutPath "${DIR}"
  File "${SOURCE}\README.md"
!macroend

!macro REMOVE_COMMON DIR
  Delete "${DIR}\Impressao\tef.rtm"
  RMDir "${DIR}\Impressao"
  Delete "${DIR}\Exemplos\venda.vbs"
  Delete "${DIR}\Exemplos\pdv-homologacao.vbs"
  RMDir "${DIR}\Exemplos"
  Delete "${DIR}\README.md"
  Delete "${DIR}\docs\windows.md"
  RMDir "${DIR}\docs"
!macroend

; An installed version (older or the same) is upgraded in place: its DLLs are
; unregistered before their files are replaced. A simulator left from the
; earlier installation goes unless it is selected again: a POS never keeps a
; stand-in provider by accident.
Section "-Preparar"
  StrCpy $RegistrationFailed 0
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $R0 != ""
    DetailPrint "Atualizando o Vexa $R0 para a versão ${VERSION}"
  ${EndIf}
  Call RemoveDlls
  Call RemoveServer
  ; Registering the new DLLs below rewrites the same keys.
  StrCpy $RegistrationFailed 0
SectionEnd

Section "Vexa ${VERSION} (Vexa.dll)" SecVexa
  SectionIn RO
  SetOutPath "$Dir32"
  File "${BUILD32}\Vexa.dll"
  !insertmacro INSTALL_COMMON "$Dir32"
  StrCpy $R0 32
  StrCpy $R2 "$Dir32\Vexa.dll"
  Call RegisterDll
  ${If} $Dir64 != ""
    SetOutPath "$Dir64"
    File "${BUILD64}\Vexa.dll"
    !insertmacro INSTALL_COMMON "$Dir64"
    StrCpy $R0 64
    StrCpy $R2 "$Dir64\Vexa.dll"
    Call RegisterDll
  ${EndIf}
SectionEnd

Section /o "Simulador do provedor e kit de homologação (somente para testes: VexaSimulador.dll, vexa-homologacao.exe)" SecSimulador
  SetOutPath "$Dir32"
  File "${BUILD32}\VexaSimulador.dll"
  File "${BUILD32}\${KIT_EXE}"
  StrCpy $R0 32
  StrCpy $R2 "$Dir32\VexaSimulador.dll"
  Call RegisterDll
  ${If} $Dir64 != ""
    SetOutPath "$Dir64"
    File "${BUILD64}\VexaSimulador.dll"
    File "${BUILD64}\${KIT_EXE}"
    StrCpy $R0 64
    StrCpy $R2 "$Dir64\VexaSimulador.dll"
    Call RegisterDll
  ${EndIf}
SectionEnd

!ifdef SERVIDOR
; The bitness in which the provider's client class is registered, in $R0 (64
; or 32): the 64-bit registry view first, then the 32-bit one; the native
; bitness when neither registers it.
Function ProviderBitness
  StrCpy $R0 32
  ${If} $Dir64 != ""
    StrCpy $R0 64
    ReadRegStr $R1 HKCR "CLSID\${PROVIDER_CLSID}\InprocServer32" ""
    ${If} $R1 == ""
      SetRegView 32
      ReadRegStr $R1 HKCR "CLSID\${PROVIDER_CLSID}\InprocServer32" ""
      SetRegView 64
      ${If} $R1 != ""
        StrCpy $R0 32
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

; After SecSimulador, so that a simulator installed now counts.
Section /o "Serviço HTTP local (vexa-servidor.exe)" SecServidor
  Call ProviderBitness
  ${If} $R0 == 64
    SetOutPath "$Dir64"
    File "${BUILD64}\${SERVER_EXE}"
    StrCpy $R2 "$Dir64\${SERVER_EXE}"
  ${Else}
    SetOutPath "$Dir32"
    File "${BUILD32}\${SERVER_EXE}"
    StrCpy $R2 "$Dir32\${SERVER_EXE}"
  ${EndIf}
  DetailPrint "Serviço HTTP local: $R2 ($R0 bits), diretório ${SERVER_DATA}"
  CreateDirectory "${SERVER_DATA}"
  CreateDirectory "$SMPROGRAMS\Vexa"
  CreateShortCut "${SERVER_LINK}" "$R2" '--dir "${SERVER_DATA}"' "$R2" 0 SW_SHOWNORMAL "" "Serviço HTTP local do Vexa"
SectionEnd
!endif

Section "-Desinstalador"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vexa"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} $RegistrationFailed != 0
    MessageBox MB_OK|MB_ICONSTOP "${MSG_REGISTER_FAILED}" /SD IDOK
    SetErrorLevel ${EXIT_REGISTRATION_FAILED}
  ${EndIf}
SectionEnd

; After the sections: it selects SecSimulador and SecServidor.
Function .onInit
  Call SetFolders
  StrCpy $INSTDIR $Dir32
  ${If} $Dir64 != ""
    StrCpy $INSTDIR $Dir64
  ${EndIf}

  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SIMULADOR" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecSimulador}
  ${EndIf}
!ifdef SERVIDOR
  ClearErrors
  ${GetOptions} $R0 "/SERVIDOR" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecServidor}
  ${EndIf}
!endif

  ; Never replace a newer installed version.
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $R0 != ""
    ${VersionCompare} "$R0" "${VERSION}" $R1
    ${If} $R1 == 1
      MessageBox MB_OK|MB_ICONSTOP "${MSG_NEWER_INSTALLED}" /SD IDOK
      SetErrorLevel ${EXIT_REFUSED}
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  Call un.SetFolders
FunctionEnd

; Unregisters every DLL, then removes the installed files, the folders when
; nothing else is left in them, and the uninstall entry. Files that someone
; else put in the folders stay, and so do the folders then.
Section "Uninstall"
  StrCpy $RegistrationFailed 0
  Call un.RemoveDlls
  Call un.RemoveServer
  ; The service's token and its lock file go; its record of operations (the
  ; results of payments) stays with the POS's logs and receipts; its directory
  ; goes only when nothing else is left.
  Delete "${SERVER_DATA}\vexa-servidor.token"
  Delete "${SERVER_DATA}\vexa-servidor.trava"
  RMDir "${SERVER_DATA}"
  RMDir "$LOCALAPPDATA\Vexa"
  !insertmacro REMOVE_COMMON "$Dir32"
  ${If} $Dir64 != ""
    !insertmacro REMOVE_COMMON "$Dir64"
  ${EndIf}
  ${If} $RegistrationFailed != 0
    ; The entry and the uninstaller stay, to try again.
    MessageBox MB_OK|MB_ICONSTOP "${MSG_UNREGISTER_FAILED}" /SD IDOK
    SetErrorLevel ${EXIT_REGISTRATION_FAILED}
  ${Else}
    Delete "$INSTDIR\${UNINSTALLER}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${EndIf}
  RMDir "$Dir32"
  ${If} $Dir64 != ""
    RMDir "$Dir64"
  ${EndIf}
SectionEnd
