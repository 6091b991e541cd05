# CMake toolchain file: cross-compile for 64-bit Windows with MinGW-w64 (GCC).
# Used by the windows-x64 preset (CMakePresets.json):
#
#   cmake --preset windows-x64 && cmake --build --preset windows-x64
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VEXA_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# Test programs (add_test with a target) run under Wine, with the 64-bit
# loader: each program in the registry view of its own bitness.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
