# CMake toolchain file: cross-compile for 64-bit Windows with MinGW-w64 (GCC).
#
#   cmake -S . -B build-mingw \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVEXA_CORE_ONLY=ON
#
# Uses the "-posix" thread-model compilers (x86_64-w64-mingw32-g++-posix) when they
# are installed, else the default x86_64-w64-mingw32-g++. The C++ runtime is linked
# statically so that a DLL built with this file is one self-contained file.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEXA_MINGW_TRIPLET x86_64-w64-mingw32)

find_program(VEXA_MINGW_CXX NAMES ${VEXA_MINGW_TRIPLET}-g++-posix ${VEXA_MINGW_TRIPLET}-g++)
find_program(VEXA_MINGW_CC NAMES ${VEXA_MINGW_TRIPLET}-gcc-posix ${VEXA_MINGW_TRIPLET}-gcc)
find_program(VEXA_MINGW_RC NAMES ${VEXA_MINGW_TRIPLET}-windres)
if(NOT VEXA_MINGW_CXX)
  message(FATAL_ERROR "${VEXA_MINGW_TRIPLET}-g++ not found: install g++-mingw-w64-x86-64")
endif()

set(CMAKE_CXX_COMPILER ${VEXA_MINGW_CXX})
if(VEXA_MINGW_CC)
  set(CMAKE_C_COMPILER ${VEXA_MINGW_CC})
endif()
if(VEXA_MINGW_RC)
  set(CMAKE_RC_COMPILER ${VEXA_MINGW_RC})
endif()

# Look for headers, libraries and packages only in the MinGW-w64 sysroot; run
# programs (code generators) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VEXA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime (libgcc, libstdc++, winpthread): no MinGW DLLs beside ours.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
