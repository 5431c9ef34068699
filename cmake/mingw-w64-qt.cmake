# The whole program cross-built for 64-bit Windows against the Qt that scripts/setup-windows
# builds (scripts/build-windows passes its prefix):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-qt.cmake -DKV_QT_WINDOWS_PREFIX=<prefix> ...
# Qt's tools (moc, rcc, uic) run on this machine: they come from Debian's Qt of the same version.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KV_QT_WINDOWS_PREFIX)
if(NOT KV_QT_WINDOWS_PREFIX)
  message(FATAL_ERROR "KV_QT_WINDOWS_PREFIX names no Qt for Windows (scripts/setup-windows --prefix)")
endif()
# Packages are looked for under the find roots only, so the Qt prefix is one of them.
list(APPEND CMAKE_FIND_ROOT_PATH ${KV_QT_WINDOWS_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${KV_QT_WINDOWS_PREFIX})
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
