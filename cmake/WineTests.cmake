# Included by cmake/WindowsBuild.cmake: the Windows suites as CTest tests,
# run under Wine (the toolchain file's CMAKE_CROSSCOMPILING_EMULATOR runs the
# test programs with the loader of this build's bitness) in the prefix the
# test presets name (WINEPREFIX; <build>/wine-prefix when unset).
#
# Fixtures (testsupport/automation/com/wine-test):
#   vexa_cups      the private CUPS scheduler the printing tests print on
#   vexa_wine      the prefix and its server, persistent for the run
#   vexa_dll       Vexa.dll registered (regsvr32), checked in the registry
#   provedor_<DLL> one build of the provider's simulator registered under the
#                  provider's CLSIDs; the builds take turns (each setup waits
#                  for the previous build's cleanup), the first after the
#                  tests that need no provider registered
#
# One CTest test per GoogleTest suite of a program (--gtest_filter=Suite.*):
# a Wine process per suite, not per test case. A program's suites are read
# from its sources; its test <prefix>.suites checks, under Wine, that the
# program lists exactly the suites registered. A test fails on a failed or
# skipped GoogleTest case, on a filter that runs nothing, and on a non-zero
# exit code.

set(VEXA_WINE_TEST ${CMAKE_SOURCE_DIR}/testsupport/automation/com/wine-test)
set(VEXA_WINE_LOADER ${CMAKE_CROSSCOMPILING_EMULATOR})
# The scheduler's socket path must stay short (sockaddr_un).
set(VEXA_WINE_CUPS_DIR ${CMAKE_BINARY_DIR}/wine-cups)
string(LENGTH "${VEXA_WINE_CUPS_DIR}/cups.sock" length)
if(length GREATER 100)
  string(MD5 hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${hash}" 0 12 hash)
  set(VEXA_WINE_CUPS_DIR /tmp/vexa-cups-${hash})
endif()

# vexa_winepath(<out> <path>): the Windows form of a path (drive Z: is /).
function(vexa_winepath out path)
  string(REPLACE "/" "\\" path "${path}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

vexa_winepath(spool ${VEXA_WINE_CUPS_DIR}/spool)
# What every test under Wine sees; the prefix comes from CTest's environment.
set(VEXA_WINE_ENV
    VEXA_WINE=${VEXA_WINE_LOADER}
    VEXA_BITS=${VEXA_BITS}
    VEXA_TRIPLET=${VEXA_MINGW_TRIPLET}
    VEXA_BUILD_DIR=${CMAKE_BINARY_DIR}
    VEXA_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    VEXA_CUPS_DIR=${VEXA_WINE_CUPS_DIR}
    CUPS_SERVER=${VEXA_WINE_CUPS_DIR}/cups.sock
    VEXA_TEST_PRINTER=vexa-recibos
    VEXA_TEST_DEFAULT_PRINTER=vexa-padrao
    VEXA_TEST_REJECTING_PRINTER=vexa-recusa
    VEXA_TEST_PRINT_SPOOL=${spool})
set(VEXA_WINE_ENV_CHANGES DISPLAY=unset: WAYLAND_DISPLAY=unset: LPDEST=unset: PRINTER=unset:)

# The prefix when CTest runs without the test presets: set in CTest's own
# environment before any test starts.
file(WRITE ${CMAKE_BINARY_DIR}/WineTestEnvironment.cmake
     "if(NOT DEFINED ENV{WINEPREFIX})\n"
     "  set(ENV{WINEPREFIX} \"${CMAKE_BINARY_DIR}/wine-prefix\")\n"
     "endif()\n")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_BINARY_DIR}/WineTestEnvironment.cmake)

# vexa_wine_test(<name> COMMAND <command...> [FIXTURES <f>...] [SETUP <f>]
#                [CLEANUP <f>] [LOCK <resource>...] [ENV <VAR=value>...]
#                [DEPENDS <test>...] [PASS <regex>] [FAIL <regex>]
#                [TIMEOUT <s>, default 300]): one test under Wine. FIXTURES: the fixtures
# it needs besides the prefix (every test needs vexa_wine and vexa_cups).
function(vexa_wine_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SETUP;CLEANUP;PASS;FAIL;TIMEOUT"
                        "COMMAND;FIXTURES;LOCK;ENV;DEPENDS")
  add_test(NAME ${name} COMMAND ${arg_COMMAND})
  set(required ${arg_FIXTURES})
  if(NOT arg_SETUP STREQUAL "vexa_cups" AND NOT arg_CLEANUP STREQUAL "vexa_cups")
    list(APPEND required vexa_cups)
    if(NOT arg_SETUP STREQUAL "vexa_wine" AND NOT arg_CLEANUP STREQUAL "vexa_wine")
      list(APPEND required vexa_wine)
    endif()
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
                       ENVIRONMENT "${VEXA_WINE_ENV};${arg_ENV}"
                       ENVIRONMENT_MODIFICATION "${VEXA_WINE_ENV_CHANGES}"
                       TIMEOUT ${arg_TIMEOUT}
                       LABELS wine)
  if(required)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${required}")
  endif()
  foreach(property SETUP CLEANUP LOCK DEPENDS PASS FAIL)
    set(value ${arg_${property}})
    if(NOT value)
      continue()
    endif()
    set(key ${property})
    if(property STREQUAL "SETUP")
      set(key FIXTURES_SETUP)
    elseif(property STREQUAL "CLEANUP")
      set(key FIXTURES_CLEANUP)
    elseif(property STREQUAL "LOCK")
      set(key RESOURCE_LOCK)
    elseif(property STREQUAL "PASS")
      set(key PASS_REGULAR_EXPRESSION)
    elseif(property STREQUAL "FAIL")
      set(key FAIL_REGULAR_EXPRESSION)
    endif()
    set_tests_properties(${name} PROPERTIES ${key} "${value}")
  endforeach()
endfunction()

# vexa_wine_fixture(<name> SETUP|CLEANUP <fixture> <wine-test arguments...>
#                   [FIXTURES ...] [DEPENDS ...]): a step of a fixture,
# done by testsupport/automation/com/wine-test.
function(vexa_wine_fixture name kind fixture)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "ARGS;FIXTURES;DEPENDS")
  if(kind STREQUAL "FIXTURES_SETUP")
    set(role SETUP)
  else()
    set(role CLEANUP)
  endif()
  vexa_wine_test(${name} COMMAND ${VEXA_WINE_TEST} ${arg_ARGS} ${role} ${fixture}
                 FIXTURES ${arg_FIXTURES} DEPENDS ${arg_DEPENDS} TIMEOUT 900)
endfunction()

# vexa_wine_script(<name> <file> <last line> [ARGS ...] [FIXTURES ...]
#                  [LOCK ...] [NO_PROVIDER]): the VBScript or JScript <file>
# (of the source tree) run by cscript with ARGS. cscript exits 0 even when a
# script fails: the test passes only when the last line of its output matches
# the regular expression <last line> and no line starts with "FAIL:".
function(vexa_wine_script name file last)
  cmake_parse_arguments(PARSE_ARGV 3 arg "NO_PROVIDER" "" "ARGS;FIXTURES;LOCK")
  vexa_winepath(script ${CMAKE_SOURCE_DIR}/${file})
  vexa_wine_test(${name} COMMAND ${VEXA_WINE_LOADER} cscript //nologo ${script} ${arg_ARGS}
                 FIXTURES ${arg_FIXTURES} LOCK ${arg_LOCK}
                 PASS "^${last}[\r\n]*$|\n${last}[\r\n]*$" FAIL "^FAIL:|\nFAIL:")
  if(arg_NO_PROVIDER)
    set_property(GLOBAL APPEND PROPERTY VEXA_WINE_NO_PROVIDER ${name})
  endif()
endfunction()

# The GoogleTest suites defined in <sources> (TEST and TEST_F at the start of
# a line); re-read when a source changes.
function(vexa_gtest_suites out)
  set(suites)
  foreach(source IN LISTS ARGN)
    get_filename_component(source ${source} ABSOLUTE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(STRINGS ${source} lines REGEX "^TEST(_F)?\\([A-Za-z_0-9]+,")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^TEST(_F)?\\(([A-Za-z_0-9]+),.*" "\\2" suite "${line}")
      list(APPEND suites ${suite})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(${out} ${suites} PARENT_SCOPE)
endfunction()

# A GoogleTest run under Wine fails on these lines of its output, as on a
# non-zero exit code.
set(VEXA_GTEST_FAIL "\\[  FAILED  \\]|\\[  SKIPPED \\]|\\[  PASSED  \\] 0 tests")

# vexa_wine_gtest(<target> <prefix> [SUITES <regex>] [EXCLUDE <regex>]
#                 [ARGS ...] [FIXTURES ...] [LOCK ...] [ENV ...] [NO_PROVIDER]):
# one test <prefix>.<Suite> for each suite of <target>'s sources that
# matches SUITES (all when absent) and not EXCLUDE. NO_PROVIDER: the tests
# run before any build of the provider's simulator is registered.
function(vexa_wine_gtest target prefix)
  cmake_parse_arguments(PARSE_ARGV 2 arg "NO_PROVIDER" "SUITES;EXCLUDE" "ARGS;FIXTURES;LOCK;ENV")
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  list(FILTER sources INCLUDE REGEX "_test\\.cpp$")
  list(TRANSFORM sources PREPEND ${dir}/)
  vexa_gtest_suites(suites ${sources})
  set_property(GLOBAL APPEND PROPERTY VEXA_WINE_PROGRAMS ${target})
  foreach(suite IN LISTS suites)
    if((arg_SUITES AND NOT suite MATCHES "${arg_SUITES}") OR (arg_EXCLUDE AND suite MATCHES "${arg_EXCLUDE}"))
      continue()
    endif()
    set(name ${prefix}.${suite})
    vexa_wine_test(${name} COMMAND ${target} --gtest_color=no --gtest_filter=${suite}.* ${arg_ARGS}
                   FIXTURES ${arg_FIXTURES} LOCK ${arg_LOCK} ENV ${arg_ENV} FAIL "${VEXA_GTEST_FAIL}")
    set_property(GLOBAL APPEND PROPERTY VEXA_WINE_SUITES_${target} ${suite})
    if(arg_NO_PROVIDER)
      set_property(GLOBAL APPEND PROPERTY VEXA_WINE_NO_PROVIDER ${name})
    endif()
  endforeach()
endfunction()

# vexa_wine_gtest_complete(<target> <prefix>): the test <prefix>.suites,
# which fails when <target> lists a suite no test of this build runs, or
# lacks one registered. After the last vexa_wine_gtest of <target>.
function(vexa_wine_gtest_complete target prefix)
  get_property(registered GLOBAL PROPERTY VEXA_WINE_SUITES_${target})
  list(REMOVE_DUPLICATES registered)
  list(SORT registered)
  list(JOIN registered "," registered)
  vexa_wine_test(${prefix}.suites
                 COMMAND ${CMAKE_COMMAND} -DEMULATOR=${VEXA_WINE_LOADER} -DPROGRAM=$<TARGET_FILE:${target}>
                         -DSUITES=${registered} -P ${CMAKE_SOURCE_DIR}/cmake/GTestSuites.cmake)
endfunction()

# vexa_wine_provider(<dll name> [AFTER <dll name>]): the fixture
# provedor_<dll name>: that build of the simulator registered, after the tests
# that need none (the first) or after the previous build's turn (AFTER).
function(vexa_wine_provider dll)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "AFTER" "")
  if(arg_AFTER)
    set(after simulador.${arg_AFTER}.desregistrar)
  else()
    get_property(after GLOBAL PROPERTY VEXA_WINE_NO_PROVIDER)
  endif()
  vexa_wine_fixture(simulador.${dll}.registrar FIXTURES_SETUP provedor_${dll}
                    ARGS register-provider ${dll} DEPENDS ${after})
  vexa_wine_fixture(simulador.${dll}.desregistrar FIXTURES_CLEANUP provedor_${dll}
                    ARGS unregister-provider ${dll})
endfunction()

# The prefix, its server and the scheduler: the first fixtures of every run.
vexa_wine_fixture(wine.cups.iniciar FIXTURES_SETUP vexa_cups ARGS cups-start)
vexa_wine_fixture(wine.cups.parar FIXTURES_CLEANUP vexa_cups ARGS cups-stop)
vexa_wine_fixture(wine.prefixo.iniciar FIXTURES_SETUP vexa_wine ARGS wine-start)
vexa_wine_fixture(wine.prefixo.parar FIXTURES_CLEANUP vexa_wine ARGS wine-stop)

# vexa_wine_homologation(<cases> <power losses>): the test
# homologacao.com.<bits>bits: the homologation kit of this build
# (vexa-homologacao.exe) runs <cases> on the COM path under Wine, each step a
# cscript run of examples/windows/pdv-homologacao.vbs against Vexa.dll and the
# shipped simulator, in cscript's own directory (lock cscript_host); all must
# pass, with <power losses> of them ended by a simulated power loss (wine-test
# homologation-com). Called where the kit's and the event bridge's targets
# exist (testsupport/automation/com).
function(vexa_wine_homologation cases quedas)
  vexa_wine_test(homologacao.com.${VEXA_BITS}bits COMMAND ${VEXA_WINE_TEST} homologation-com ${cases} ${quedas}
                 FIXTURES vexa_dll provedor_VexaSimulador LOCK cscript_host vexa_build_dir TIMEOUT 1200)
endfunction()
