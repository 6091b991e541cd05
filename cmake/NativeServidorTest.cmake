# cmake -DPROGRAM=<vexa_servidor_test> -DSOURCE_DIR=<source tree>
#       -P NativeServidorTest.cmake
# The native vexa_servidor_test the Windows build runs against
# vexa-servidor.exe: builds it (preset linux-release) when PROGRAM is missing.
if(EXISTS "${PROGRAM}")
  message("${PROGRAM}: present")
  return()
endif()
message("${PROGRAM}: missing, building it (preset linux-release)")
execute_process(COMMAND ${CMAKE_COMMAND} --preset linux-release WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE result)
if(result EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build --preset linux-release --target vexa_servidor_test vexa-servidor
                  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result)
endif()
if(NOT result EQUAL 0 OR NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "could not build ${PROGRAM}")
endif()
