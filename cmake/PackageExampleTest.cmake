# CTest script: the installed package works for a program built outside the
# Vexa tree. Installs the build tree into a scratch prefix, configures and
# builds examples/ as a project of its own with find_package(Vexa) against
# that prefix, runs the example sale and checks that it printed the receipt.
#
# Variables: VEXA_SOURCE_DIR, VEXA_BINARY_DIR, VEXA_WORK_DIR, VEXA_BUILD_TYPE,
# VEXA_SANITIZE, VEXA_CXX_COMPILER.

function(run_step name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} failed (${rc}):\n${out}\n${err}")
  endif()
  set(STEP_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${VEXA_WORK_DIR}")
set(prefix "${VEXA_WORK_DIR}/prefix")
set(build "${VEXA_WORK_DIR}/build")

if(NOT VEXA_BUILD_TYPE)
  set(VEXA_BUILD_TYPE Debug)
endif()
set(flags "")
if(VEXA_SANITIZE)
  set(flags "-fsanitize=address,undefined")
endif()

run_step("install" ${CMAKE_COMMAND} --install "${VEXA_BINARY_DIR}" --prefix "${prefix}" --config "${VEXA_BUILD_TYPE}")
foreach(f include/vexa/vexa.h include/vexa/VexaIds.h)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "the install has no ${f}")
  endif()
endforeach()

run_step("configure examples/" ${CMAKE_COMMAND} -S "${VEXA_SOURCE_DIR}/examples" -B "${build}"
         "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_BUILD_TYPE=${VEXA_BUILD_TYPE}"
         "-DCMAKE_CXX_COMPILER=${VEXA_CXX_COMPILER}" "-DCMAKE_CXX_FLAGS=${flags}"
         "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run_step("build examples/" ${CMAKE_COMMAND} --build "${build}")

# The example runs in its own directory: its logs land beside it.
run_step("run the example sale" "${build}/vexa_exemplo")
foreach(expected "VIA CLIENTE" "VIA LOJISTA" "APROXIME, INSIRA OU PASSE O CARTAO" "Aprovado: controle 00000000042"
                 "Valor na via do cliente: 12,34")
  string(FIND "${STEP_OUTPUT}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the example's output lacks \"${expected}\":\n${STEP_OUTPUT}")
  endif()
endforeach()
message(STATUS "example sale built against the installed package and approved:\n${STEP_OUTPUT}")
