; The Windows installer of the KTW5093 RTU test tool, made by scripts/package-windows with
; Debian's makensis, which passes VERSION, RELEASE (the release folder), OUTFILE, SIZE_KB and
; FILES (an include naming every file of the release: the File lines and their Delete lines).
;
;   ktw5093-rtutest-<version>-win64-setup.exe [/S] [/D=folder]    /S installs silently
;   uninstall.exe [/S]                                              in the installed folder
;
; The uninstaller removes exactly what the installer put there (each file by name, then each
; folder if it is left empty), so a folder chosen for it that holds other files keeps them.
; An upgrade first runs the uninstaller of the version installed before, so that no file that
; only the old version had is left behind.
; A 64-bit installer, as the programs are: it runs where they run, Wine's 64-bit-only set-up too.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh

!define PRODUCT "KTW5093 RTU Test"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ktw5093-rtutest"
!define MENU_FOLDER "$SMPROGRAMS\KTW5093"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${RELEASE}\ktw5093-rtutest.ico"
!define MUI_UNICON "${RELEASE}\ktw5093-rtutest.ico"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\ktw5093-rtutest.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the one for a system in neither language.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

; The menu entries' names, as the Linux desktop entries have them.
LangString WindowEntry ${LANG_ENGLISH} "KTW5093 RTU Serial Test"
LangString WindowEntry ${LANG_SIMPCHINESE} "KTW5093 RTU串口测试"
LangString StationEntry ${LANG_ENGLISH} "KTW5093 Test Station"
LangString StationEntry ${LANG_SIMPCHINESE} "KTW5093 生产测试站"

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

; The installed version's own uninstaller, where its registration says it is, removes what that
; version put there. "_?=" runs it in place, so that this waits for it; it cannot delete itself
; then, which is done here.
Function RemovePrevious
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    StrCmp $0 "" done
    IfFileExists "$0\uninstall.exe" 0 done
    DetailPrint "Removing the version installed in $0"
    ClearErrors
    ExecWait '"$0\uninstall.exe" /S _?=$0' $1
    IfErrors 0 +2
        DetailPrint "The uninstaller in $0 could not be run"
    Delete "$0\uninstall.exe"
    RMDir "$0"
done:
FunctionEnd

Section "Install"
    Call RemovePrevious
    !define INSTALL
    !include "${FILES}"
    !undef INSTALL
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; Shortcuts start in the program's folder, as a double-click in it would.
    SetOutPath "$INSTDIR"
    CreateDirectory "${MENU_FOLDER}"
    CreateShortcut "${MENU_FOLDER}\$(WindowEntry).lnk" "$INSTDIR\ktw5093-rtutest.exe" "" \
        "$INSTDIR\ktw5093-rtutest.ico"
    CreateShortcut "${MENU_FOLDER}\$(StationEntry).lnk" "$INSTDIR\ktw5093-station.exe" "" \
        "$INSTDIR\ktw5093-station.ico"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The KTW5093 test tool developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ktw5093-rtutest.ico"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    ; Both languages' names: the uninstaller may run in another language than the installer.
    Delete "${MENU_FOLDER}\KTW5093 RTU Serial Test.lnk"
    Delete "${MENU_FOLDER}\KTW5093 RTU串口测试.lnk"
    Delete "${MENU_FOLDER}\KTW5093 Test Station.lnk"
    Delete "${MENU_FOLDER}\KTW5093 生产测试站.lnk"
    RMDir "${MENU_FOLDER}"

    !define UNINSTALL
    !include "${FILES}"
    !undef UNINSTALL
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
