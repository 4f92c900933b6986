# Cross-building for 64-bit Windows with Debian's mingw-w64 (POSIX threads
# flavour). The libraries come from scripts/build-deps-windows.sh, whose
# folder is given as KELVANE_WINDOWS_DEPS; pkg-config looks only there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KELVANE_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVANE_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVANE_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVANE_HOST}-windres)

set(KELVANE_WINDOWS_DEPS "" CACHE PATH "Folder of the cross-built libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${KELVANE_HOST} ${KELVANE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Read again for each compiler check, without the cache variable.
if(KELVANE_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${KELVANE_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
