# kovrel.exe: the Windows backend (Win32 + WebView2) and the executable with its resources.
# Included from host/CMakeLists.txt when cross-building for Windows.

# The WebView2 SDK, restored by scripts/windows/webview2-sdk.sh into the Windows cache.
set(KOVREL_WEBVIEW2_VERSION 1.0.2903.40)
if(DEFINED ENV{KOVREL_WINDOWS_CACHE})
    set(kovrel_windows_cache "$ENV{KOVREL_WINDOWS_CACHE}")
else()
    set(kovrel_windows_cache /var/cache/kovrel/windows)
endif()
set(KOVREL_WEBVIEW2_DIR
    "${kovrel_windows_cache}/nuget/microsoft.web.webview2/${KOVREL_WEBVIEW2_VERSION}"
    CACHE PATH "The restored Microsoft.Web.WebView2 package")
set(KOVREL_WEBVIEW2_HEADER "${KOVREL_WEBVIEW2_DIR}/build/native/include/WebView2.h")
set(KOVREL_WEBVIEW2_LOADER "${KOVREL_WEBVIEW2_DIR}/runtimes/win-x64/native/WebView2Loader.dll")
if(NOT EXISTS "${KOVREL_WEBVIEW2_HEADER}" OR NOT EXISTS "${KOVREL_WEBVIEW2_LOADER}")
    message(FATAL_ERROR "The WebView2 SDK is missing in ${KOVREL_WEBVIEW2_DIR}: "
                        "run scripts/windows/webview2-sdk.sh")
endif()

# Every interface of the SDK header gets its GUID for mingw's __uuidof, generated from the header.
set(kovrel_generated "${CMAKE_CURRENT_BINARY_DIR}/windows")
add_custom_command(
    OUTPUT "${kovrel_generated}/webview2_uuids.h"
    COMMAND "${CMAKE_COMMAND}" "-DHEADER=${KOVREL_WEBVIEW2_HEADER}"
            "-DOUTPUT=${kovrel_generated}/webview2_uuids.h"
            -P "${PROJECT_SOURCE_DIR}/cmake/webview2-uuids.cmake"
    DEPENDS "${KOVREL_WEBVIEW2_HEADER}" "${PROJECT_SOURCE_DIR}/cmake/webview2-uuids.cmake"
    COMMENT "Declaring the GUIDs of the WebView2 interfaces"
    VERBATIM)
add_custom_target(kovrel_webview2_uuids DEPENDS "${kovrel_generated}/webview2_uuids.h")

add_library(kovrel_platform_windows STATIC
    platform/windows/log_file.cpp
    platform/windows/main_thread.cpp
    platform/windows/self_check_run.cpp
    platform/windows/text.cpp
    platform/windows/webview2_loader.cpp
    platform/windows/win_dialogs.cpp
    platform/windows/win_platform.cpp
    platform/windows/win_printer.cpp
    platform/windows/win_script_bridge.cpp
    platform/windows/win_window_shell.cpp)
add_dependencies(kovrel_platform_windows kovrel_webview2_uuids)
# The SDK as a system header: its own style is not ours to warn about. EventToken.h is a shim for
# mingw's eventtoken.h.
target_include_directories(kovrel_platform_windows SYSTEM PUBLIC
    "${PROJECT_SOURCE_DIR}/cmake/webview2" "${kovrel_generated}"
    "${KOVREL_WEBVIEW2_DIR}/build/native/include")
target_compile_definitions(kovrel_platform_windows PUBLIC UNICODE _UNICODE _WIN32_WINNT=0x0A00
                           WINVER=0x0A00 NOMINMAX)
target_link_libraries(kovrel_platform_windows PUBLIC kovrel_platform_win32 ole32 uuid shlwapi shell32
                      comdlg32 winspool user32 gdi32)
kovrel_warnings(kovrel_platform_windows)

# The application's icon in six sizes, rendered from the SVG at build time.
find_program(KOVREL_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(KOVREL_IMAGEMAGICK convert HINTS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(kovrel_icon_svg "${PROJECT_SOURCE_DIR}/packaging/dz.kovrel.Kovrel.svg")
set(kovrel_icon "${kovrel_generated}/kovrel.ico")
set(kovrel_icon_pngs "")
set(kovrel_icon_commands "")
foreach(size 16 24 32 48 64 256)
    list(APPEND kovrel_icon_pngs "${kovrel_generated}/icon-${size}.png")
    list(APPEND kovrel_icon_commands COMMAND "${KOVREL_RSVG_CONVERT}" -w ${size} -h ${size}
         -o "${kovrel_generated}/icon-${size}.png" "${kovrel_icon_svg}")
endforeach()
add_custom_command(
    OUTPUT "${kovrel_icon}"
    ${kovrel_icon_commands}
    COMMAND "${KOVREL_IMAGEMAGICK}" ${kovrel_icon_pngs} -define icon:format=bmp "${kovrel_icon}"
    DEPENDS "${kovrel_icon_svg}"
    COMMENT "Rendering the application's icon"
    VERBATIM)

# The resources: icon, manifest (Common Controls 6, UTF-8, per-monitor DPI) and version record.
set(KOVREL_ICON_FILE "${kovrel_icon}")
set(kovrel_manifest "${PROJECT_SOURCE_DIR}/packaging/windows/kovrel.manifest")
if(EXISTS "${kovrel_manifest}")
    set(KOVREL_MANIFEST_LINE "1 RT_MANIFEST \"${kovrel_manifest}\"")
else()
    message(WARNING "packaging/windows/kovrel.manifest is missing: kovrel.exe is built without it")
    set(KOVREL_MANIFEST_LINE "")
endif()
configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/kovrel.rc.in"
               "${kovrel_generated}/kovrel.rc" @ONLY)
set_source_files_properties("${kovrel_generated}/kovrel.rc" PROPERTIES
    OBJECT_DEPENDS "${kovrel_icon};${kovrel_manifest}")

add_executable(kovrel WIN32 src/main.cpp "${kovrel_generated}/kovrel.rc")
target_link_libraries(kovrel PRIVATE kovrel_platform_windows kovrel_assets)
kovrel_warnings(kovrel)
# Reading class lists from photos: link kovrel_ocr here when it is cross-built (main.cpp serves its
# commands when KOVREL_WITH_OCR is 1), and install its tessdata folder beside kovrel.exe below.
if(TARGET kovrel_ocr)
    target_link_libraries(kovrel PRIVATE kovrel_ocr)
    kovrel_stage_ocr_files(kovrel "$<TARGET_FILE_DIR:kovrel>")
    target_compile_definitions(kovrel PRIVATE KOVREL_WITH_OCR=1)
else()
    target_compile_definitions(kovrel PRIVATE KOVREL_WITH_OCR=0)
endif()

# What the installer ships: the program and the WebView2 loader beside it (all in one folder).
install(TARGETS kovrel RUNTIME DESTINATION .)
install(FILES "${KOVREL_WEBVIEW2_LOADER}" DESTINATION .)
