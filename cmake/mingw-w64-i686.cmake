# CMake toolchain file: cross-compile for 32-bit Windows with MinGW-w64 (GCC).
# Used by the windows-x86 preset (CMakePresets.json):
#
#   cmake --preset windows-x86 && cmake --build --preset windows-x86
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VEXA_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# Test programs (add_test with a target) run under Wine, with the 32-bit
# loader: each program in the registry view of its own bitness.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
