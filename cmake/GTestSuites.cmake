# cmake -DEMULATOR=<loader> -DPROGRAM=<test program> -DSUITES=<a,b,...>
#       -P GTestSuites.cmake
# Fails unless the GoogleTest program, run with EMULATOR, lists exactly the
# suites SUITES (the ones its build registers as tests).
execute_process(COMMAND ${EMULATOR} ${PROGRAM} --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 300)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}")
endif()
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(listed)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_0-9/]+)\\.")
    list(APPEND listed ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES listed)
list(SORT listed)
string(REPLACE "," ";" expected "${SUITES}")
list(SORT expected)
if(NOT listed STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} lists the suites\n  ${listed}\nand the build runs\n  ${expected}")
endif()
list(LENGTH listed count)
message("${PROGRAM}: ${count} suites, each run by a test: ${listed}")
