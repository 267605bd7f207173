; Setup program of the TRV-61KZ firmware installer for 64-bit Windows. makensis is given:
;   VERSION     the program version (3.1.0)
;   STAGE_DIR   the folder holding the files to install
;   FILE_LIST   a header whose PackageFiles macro names each of those files
;   OUTFILE     the setup program to write
; A 64-bit setup program: makensis makes a 32-bit one unless told.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "TRV-61KZ Firmware Installer"
!define PUBLISHER "KOVALTA"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KOVALTA TRV-61KZ Firmware Installer"
!define UNINSTALLER "uninstall.exe"
; The wizard, started from the Start menu: a shortcut in the product's folder there, with the
; program's icon, its first and only one (resource 128).
!define WIZARD "trv61kz-installer.exe"
!define START_MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"
!define SHORTCUT "${START_MENU_FOLDER}\${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Japanese.nlf"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!include "${FILE_LIST}"

!macro InstallFile FOLDER NAME
  SetOutPath "$INSTDIR\${FOLDER}"
  File "${STAGE_DIR}\${FOLDER}\${NAME}"
!macroend

!macro RemoveFile FOLDER NAME
  Delete "$INSTDIR\${FOLDER}\${NAME}"
!macroend

!macro RemoveFolder FOLDER
  RMDir "$INSTDIR\${FOLDER}"
!macroend

; Installed for every user of the computer: the Start menu's folder is the one they all share.
Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section
  !insertmacro PackageFiles InstallFile
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateDirectory "${START_MENU_FOLDER}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${WIZARD}" "" "$INSTDIR\${WIZARD}" 0

  ; Add or remove programs.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize 0 $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Only what setup put there goes: a folder the user chose may hold files of their own, so the
; folders are removed only when empty.
Section "Uninstall"
  Delete "${SHORTCUT}"
  RMDir "${START_MENU_FOLDER}"
  !insertmacro PackageFiles RemoveFile
  Delete "$INSTDIR\${UNINSTALLER}"
  !insertmacro PackageFolders RemoveFolder
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\${PUBLISHER}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
