; Setup of the Kavrol design preview for Explorer: puts the 64-bit KavrolCh.dll and the
; 32-bit KavrolCh32.dll beside KAVROL.EXE (the library reads KAVROL.INI and starts
; KAVROL.EXE from its own folder) and registers them through their own registration, which
; leaves other programs' handlers alone. Its uninstaller removes what it wrote.
;
; Per user (no rights needed) unless the setup runs as an administrator; /CURRENTUSER or
; /ALLUSERS chooses. Silent: KavrolCh-setup.exe /S [/CURRENTUSER|/ALLUSERS] /D=C:\Kavrol
; (/D= last, unquoted); KavrolCh-uninstall.exe /S.
;
; makensis -DOUTFILE=... -DDLL64=... -DDLL32=... -DVERSION=... KavrolCh.nsi

Unicode true
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

!ifndef OUTFILE | DLL64 | DLL32 | VERSION
  !error "define OUTFILE, DLL64, DLL32 and VERSION"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KavrolCh"
!define UNINSTALLER "KavrolCh-uninstall.exe"
!define APP_PATHS_KEY "Software\Microsoft\Windows\CurrentVersion\App Paths\KAVROL.EXE"

Name "Kavrol design preview"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "Kavrol design preview"
VIAddVersionKey "FileDescription" "Kavrol design preview setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "KavrolCh developers"

Var Scope ; "user" or "machine"

!define MUI_DIRECTORYPAGE_TEXT_TOP "Choose the folder of KAVROL.EXE. The preview is installed beside it, since it reads KAVROL.INI and opens designs in KAVROL.EXE from its own folder."
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckFolder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Per machine needs an administrator; the switches decide, else the account does.
!macro ChooseScope un
Function ${un}ChooseScope
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/CURRENTUSER" $R1
  ${IfNot} ${Errors}
    StrCpy $Scope user
  ${Else}
    ClearErrors
    ${GetOptions} $R0 "/ALLUSERS" $R1
    ${IfNot} ${Errors}
      StrCpy $Scope machine
    ${Else}
      UserInfo::GetAccountType
      Pop $R1
      StrCpy $Scope user
      ${If} $R1 == "Admin"
        StrCpy $Scope machine
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $Scope == machine
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd
!macroend
!insertmacro ChooseScope ""

; regsvr32 of the library's own bitness; per user through DllInstall ("/n /i:user").
!macro Regsvr32 Switches
  ${If} $Scope == user
    StrCpy $R2 "/n /i:user"
  ${Else}
    StrCpy $R2 ""
  ${EndIf}
  ${If} ${RunningX64}
  ${AndIf} ${FileExists} "$INSTDIR\KavrolCh.dll"
    ${DisableX64FSRedirection}
    ExecWait '"$SYSDIR\regsvr32.exe" /s ${Switches} $R2 "$INSTDIR\KavrolCh.dll"' $R3
    ${EnableX64FSRedirection}
    ${If} $R3 != 0
      StrCpy $R4 " KavrolCh.dll"
    ${EndIf}
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\KavrolCh32.dll"
    ExecWait '"$SYSDIR\regsvr32.exe" /s ${Switches} $R2 "$INSTDIR\KavrolCh32.dll"' $R3
    ${If} $R3 != 0
      StrCpy $R4 "$R4 KavrolCh32.dll"
    ${EndIf}
  ${EndIf}
!macroend

; Where KAVROL.EXE is: its App Paths entry, the folder of an earlier setup, the usual folders.
Function FindApplication
  ReadRegStr $R0 HKCU "${APP_PATHS_KEY}" ""
  ${If} $R0 == ""
    ReadRegStr $R0 HKLM "${APP_PATHS_KEY}" ""
  ${EndIf}
  ${If} $R0 != ""
  ${AndIf} ${FileExists} $R0
    ${GetParent} $R0 $INSTDIR
    Return
  ${EndIf}
  ReadRegStr $R0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 != ""
    StrCpy $INSTDIR $R0
    Return
  ${EndIf}
  ${If} ${RunningX64}
    ${If} ${FileExists} "$PROGRAMFILES64\Kavrol\KAVROL.EXE"
      StrCpy $INSTDIR "$PROGRAMFILES64\Kavrol"
      Return
    ${EndIf}
  ${EndIf}
  ${If} ${FileExists} "$PROGRAMFILES32\Kavrol\KAVROL.EXE"
    StrCpy $INSTDIR "$PROGRAMFILES32\Kavrol"
    Return
  ${EndIf}
  ${If} ${FileExists} "C:\Kavrol\KAVROL.EXE"
    StrCpy $INSTDIR "C:\Kavrol"
    Return
  ${EndIf}
  StrCpy $INSTDIR "$PROGRAMFILES32\Kavrol"
FunctionEnd

Function .onInit
  Call ChooseScope
  ${If} $INSTDIR == "" ; no /D=
    Call FindApplication
  ${EndIf}
FunctionEnd

Function CheckFolder
  ${IfNot} ${FileExists} "$INSTDIR\KAVROL.EXE"
    MessageBox MB_YESNO|MB_ICONQUESTION "KAVROL.EXE is not in $INSTDIR.$\r$\nThumbnails and the menu picture work anywhere, but opening a design in Kavrol needs the preview beside KAVROL.EXE.$\r$\nInstall here anyway?" /SD IDYES IDYES +2
    Abort
  ${EndIf}
FunctionEnd

Section
  ${If} $Scope == machine
    UserInfo::GetAccountType
    Pop $R1
    ${If} $R1 != "Admin"
      MessageBox MB_ICONSTOP "Installing for all users needs administrator rights. Run the setup as administrator, or without /ALLUSERS for yourself only." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
  SetOutPath $INSTDIR
  ClearErrors
  ${If} ${RunningX64}
    File "/oname=KavrolCh.dll" "${DLL64}"
  ${EndIf}
  File "/oname=KavrolCh32.dll" "${DLL32}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "Cannot write to $INSTDIR. Choose a folder you can write to, or run the setup as administrator." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}

  StrCpy $R4 ""
  !insertmacro Regsvr32 ""
  ${If} $R4 != ""
    MessageBox MB_ICONSTOP "Registering$R4 failed." /SD IDOK
    SetErrorLevel 3
  ${EndIf}

  ${If} $Scope == user
    StrCpy $R0 "/CURRENTUSER"
  ${Else}
    StrCpy $R0 "/ALLUSERS"
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Kavrol design preview for Explorer"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}" $R0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S $R0'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Without a switch: the scope whose entry names this folder.
Function un.onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/CURRENTUSER" $R1
  ${If} ${Errors}
    ClearErrors
    ${GetOptions} $R0 "/ALLUSERS" $R1
    ${If} ${Errors}
      ReadRegStr $R1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
      StrCpy $Scope user
      ${If} $R1 == $INSTDIR
        StrCpy $Scope machine
      ${EndIf}
    ${Else}
      StrCpy $Scope machine
    ${EndIf}
  ${Else}
    StrCpy $Scope user
  ${EndIf}
  ${If} $Scope == machine
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section Uninstall
  StrCpy $R4 ""
  !insertmacro Regsvr32 "/u"
  ; A library Explorer still holds cannot go at once: it goes at the next start of Windows.
  Delete /REBOOTOK "$INSTDIR\KavrolCh.dll"
  Delete /REBOOTOK "$INSTDIR\KavrolCh32.dll"
  Delete "$INSTDIR\${UNINSTALLER}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ${If} $Scope == user
    DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  ${EndIf}
  ${If} ${RebootFlag}
    MessageBox MB_ICONINFORMATION "Explorer still has the preview loaded; its files are removed when Windows restarts. Sign out or restart Explorer to stop using it now." /SD IDOK
  ${ElseIf} ${FileExists} "$INSTDIR\KavrolCh*.dll"
    MessageBox MB_ICONEXCLAMATION "Explorer still has the preview loaded. Sign out, then delete KavrolCh.dll and KavrolCh32.dll from $INSTDIR." /SD IDOK
  ${EndIf}
SectionEnd
