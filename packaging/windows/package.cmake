# The Windows installer: `cmake --build build-windows --target package` (or ./package.sh --windows)
# writes build-windows/Kovrel-<version>-win64.exe, made by CPack's NSIS generator from the install
# rules (kovrel.exe and WebView2Loader.dll side by side) with the template beside this file:
# per-user, no administrator rights, into %LOCALAPPDATA%\Programs\Kovrel, in Arabic.
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Kovrel)
set(CPACK_PACKAGE_VENDOR Kovrel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kovrel")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Kovrel)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY dz.kovrel.Kovrel)
set(CPACK_PACKAGE_EXECUTABLES kovrel Kovrel)
set(CPACK_PACKAGE_FILE_NAME "Kovrel-${PROJECT_VERSION}-win64")
set(CPACK_STRIP_FILES ON)
set(CPACK_MODULE_PATH "${PROJECT_SOURCE_DIR}/packaging/windows" ${CPACK_MODULE_PATH})
# The template's own include files (the running-program check).
set(CPACK_KOVREL_NSIS_INCLUDE_DIR "${PROJECT_SOURCE_DIR}/packaging/windows")
set(CPACK_NSIS_PACKAGE_NAME Kovrel)
set(CPACK_NSIS_DISPLAY_NAME Kovrel)
set(CPACK_NSIS_INSTALL_ROOT "$LOCALAPPDATA\\\\Programs")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME kovrel.exe)
set(CPACK_NSIS_MUI_ICON "${PROJECT_BINARY_DIR}/host/windows/kovrel.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_BINARY_DIR}/host/windows/kovrel.ico")
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# The Start-menu shortcut carries the program's AppUserModelID (see the template's function).
set(CPACK_NSIS_CREATE_ICONS_EXTRA "
  Push $0
  Push $1
  StrCpy $0 '$SMPROGRAMS\\$STARTMENU_FOLDER\\Kovrel.lnk'
  StrCpy $1 'dz.kovrel.Kovrel'
  Call SetShortcutAppUserModelId
  Pop $1
  Pop $0")
# The third-party notices, built from packaging/third-party.json with each licence's full text,
# installed beside kovrel.exe.
find_program(KOVREL_NODE node REQUIRED)
set(KOVREL_NOTICES "${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
add_custom_command(
    OUTPUT "${KOVREL_NOTICES}"
    COMMAND "${KOVREL_NODE}" "${PROJECT_SOURCE_DIR}/scripts/third-party-notices.mjs" --package windows
            --out "${KOVREL_NOTICES}" --webview2-sdk "${KOVREL_WEBVIEW2_DIR}"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/third-party.json"
            "${PROJECT_SOURCE_DIR}/scripts/third-party-notices.mjs"
    COMMENT "Writing the third-party notices"
    VERBATIM)
add_custom_target(kovrel_notices ALL DEPENDS "${KOVREL_NOTICES}")
install(FILES "${KOVREL_NOTICES}" DESTINATION .)

include(CPack)
