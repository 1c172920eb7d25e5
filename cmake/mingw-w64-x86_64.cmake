# Cross-builds for 64-bit Windows with Debian's mingw-w64 (POSIX threads, C++20).
#   cmake --preset windows      (CMakePresets.json names this file)
# Libraries Debian does not ship for mingw are cross-built into KOVREL_WINDOWS_PREFIX (a cache outside
# the work tree, filled by scripts/windows/deps.sh: ${KOVREL_WINDOWS_CACHE}/prefix); they are found
# there and nowhere on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KOVREL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KOVREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOVREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KOVREL_MINGW_TRIPLET}-windres)

if(NOT DEFINED KOVREL_WINDOWS_PREFIX)
  if(DEFINED ENV{KOVREL_WINDOWS_PREFIX})
    set(KOVREL_WINDOWS_PREFIX "$ENV{KOVREL_WINDOWS_PREFIX}")
  elseif(DEFINED ENV{KOVREL_WINDOWS_CACHE})
    set(KOVREL_WINDOWS_PREFIX "$ENV{KOVREL_WINDOWS_CACHE}/prefix")
  else()
    set(KOVREL_WINDOWS_PREFIX "/var/cache/kovrel/windows/prefix")
  endif()
endif()
set(KOVREL_WINDOWS_PREFIX "${KOVREL_WINDOWS_PREFIX}" CACHE PATH "Cross-built Windows libraries")

set(CMAKE_FIND_ROOT_PATH /usr/${KOVREL_MINGW_TRIPLET} "${KOVREL_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The build machine's pkg-config must never hand Linux headers to the cross build.
set(ENV{PKG_CONFIG_LIBDIR} "${KOVREL_WINDOWS_PREFIX}/lib/pkgconfig:${KOVREL_WINDOWS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Test executables run under wine, which cannot find mingw's runtime DLLs: link them in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
