# Shared part of the MinGW-w64 toolchain files (mingw-w64-x86_64.cmake,
# mingw-w64-i686.cmake), which set VEXA_MINGW_TRIPLET and
# CMAKE_SYSTEM_PROCESSOR and include this file.
#
# Uses the "-posix" thread-model compilers (<triplet>-g++-posix) when they are
# installed, else the default <triplet>-g++. The C++ runtime is linked
# statically so that a DLL built with these files is one self-contained file.

set(CMAKE_SYSTEM_NAME Windows)

find_program(VEXA_MINGW_CXX NAMES ${VEXA_MINGW_TRIPLET}-g++-posix ${VEXA_MINGW_TRIPLET}-g++)
find_program(VEXA_MINGW_CC NAMES ${VEXA_MINGW_TRIPLET}-gcc-posix ${VEXA_MINGW_TRIPLET}-gcc)
find_program(VEXA_MINGW_RC NAMES ${VEXA_MINGW_TRIPLET}-windres)
if(NOT VEXA_MINGW_CXX)
  message(FATAL_ERROR "${VEXA_MINGW_TRIPLET}-g++ not found: install g++-mingw-w64 (scripts/deps.sh)")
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
