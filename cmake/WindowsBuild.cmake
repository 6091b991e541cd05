# Included by the top-level CMakeLists.txt for the Windows build (a MinGW-w64
# toolchain file): what the Windows targets share.
#
#   VEXA_BITS              32 or 64, the bitness of this build
#   VEXA_WIDL, VEXA_WIDL_FLAGS
#                          the IDL compiler and the flags that make its type
#                          libraries and headers of this bitness
#   gtest, gtest_main      GoogleTest from the sources of libgtest-dev
#   nlohmann_json::nlohmann_json
#                          nlohmann-json's header directory (header-only, not in
#                          the MinGW-w64 sysroot)
#   vexa_boost_headers     Boost's header directory alone (Asio, Beast), with
#                          the socket libraries
#   VEXA_BUILD_WIN32_TESTS (ON) build the test programs and register them as
#                          CTest tests run under Wine (cmake/WineTests.cmake)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VEXA_BITS 64)
  set(VEXA_WINE_LIBDIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
else()
  set(VEXA_BITS 32)
  set(VEXA_WINE_LIBDIR /usr/lib/i386-linux-gnu/wine/i386-windows)
  # The .def files name the exports without the stdcall decoration.
  add_link_options(-Wl,--enable-stdcall-fixup)
endif()

# The W calls and the UTF-16 names of the platform layer.
add_compile_definitions(UNICODE _UNICODE WINVER=0x0601 _WIN32_WINNT=0x0601)

# widl (mingw-w64-tools) with the system IDL files of libwine-dev; one output
# per run. --win32/--win64 fixes the layout of the type libraries it writes.
find_program(VEXA_WIDL NAMES ${VEXA_MINGW_TRIPLET}-widl widl REQUIRED)
set(VEXA_WIDL_INCLUDE /usr/include/wine/wine/windows CACHE PATH "IDL files the type libraries import (libwine-dev)")
if(NOT EXISTS ${VEXA_WINE_LIBDIR}/stdole2.tlb)
  # A machine without the 32-bit Wine: the 64-bit copy serves for importlib.
  set(VEXA_WINE_LIBDIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
endif()
set(VEXA_WIDL_LIBDIR ${VEXA_WINE_LIBDIR} CACHE PATH "Directory of stdole2.tlb (wine)")
set(VEXA_WIDL_FLAGS --win${VEXA_BITS} -I${VEXA_WIDL_INCLUDE} -L${VEXA_WIDL_LIBDIR})

option(VEXA_BUILD_WIN32_TESTS "Build the Windows test programs (run them under Wine)" ON)
if(VEXA_BUILD_WIN32_TESTS)
  set(VEXA_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (libgtest-dev)")
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VEXA_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

set(VEXA_NLOHMANN_DIR /usr/include/nlohmann CACHE PATH "nlohmann-json's header directory (nlohmann-json3-dev)")
if(NOT EXISTS ${VEXA_NLOHMANN_DIR}/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found in ${VEXA_NLOHMANN_DIR} (install nlohmann-json3-dev)")
endif()
set(VEXA_NLOHMANN_INCLUDE ${CMAKE_BINARY_DIR}/nlohmann-include)
file(MAKE_DIRECTORY ${VEXA_NLOHMANN_INCLUDE})
file(CREATE_LINK ${VEXA_NLOHMANN_DIR} ${VEXA_NLOHMANN_INCLUDE}/nlohmann SYMBOLIC)
add_library(vexa_nlohmann_json INTERFACE)
target_include_directories(vexa_nlohmann_json SYSTEM INTERFACE ${VEXA_NLOHMANN_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS vexa_nlohmann_json)

# The Windows suites: CTest tests under Wine, in the prefix the test presets
# name, with the DLLs registered there by fixtures (cmake/WineTests.cmake).
enable_testing()
if(VEXA_BUILD_WIN32_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/WineTests.cmake)
endif()

# Boost for vexa-servidor.exe (Asio and Beast, header-only): Debian's headers
# (libboost-dev), reached through a directory of this build that holds only a
# link named boost, so /usr/include itself never reaches the MinGW-w64 compiler.
set(VEXA_BOOST_DIR /usr/include/boost CACHE PATH "Boost's header directory (libboost-dev)")
if(NOT EXISTS ${VEXA_BOOST_DIR}/beast.hpp)
  message(FATAL_ERROR "boost/beast.hpp not found in ${VEXA_BOOST_DIR} (install libboost-dev)")
endif()
set(VEXA_BOOST_INCLUDE ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${VEXA_BOOST_INCLUDE})
file(CREATE_LINK ${VEXA_BOOST_DIR} ${VEXA_BOOST_INCLUDE}/boost SYMBOLIC)
add_library(vexa_boost_headers INTERFACE)
target_include_directories(vexa_boost_headers SYSTEM INTERFACE ${VEXA_BOOST_INCLUDE})
target_link_libraries(vexa_boost_headers INTERFACE ws2_32 mswsock)
