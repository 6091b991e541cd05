# vexa-homologacao.exe under Wine with a session whose --dir and --saida are
# paths outside the ANSI code page ("Usuários-Ω", "saída"): the kit must
# read its arguments as UTF-16 and write the session there, not in a mangled
# name. The acionador is the kit itself (listar: it does nothing), so H01
# runs and fails (exit 1) with its state and report in the accented path.
#
#   cmake -DLOADER=<wine> -DEXE=<vexa-homologacao.exe> -DTRABALHO=<dir> -P ArgumentosUtf8Wine.cmake
foreach(v LOADER EXE TRABALHO)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} não definido")
  endif()
endforeach()

function(winepath out path)
  string(REPLACE "/" "\\" path "${path}")
  set(${out} "Z:${path}" PARENT_SCOPE)
endfunction()

set(base "${TRABALHO}/Usuários-Ω")
file(REMOVE_RECURSE "${TRABALHO}")
file(MAKE_DIRECTORY "${base}/pdv")
winepath(pdv "${base}/pdv")
winepath(saida "${base}/saída")
winepath(exe "${EXE}")
execute_process(
  COMMAND ${LOADER} ${EXE} iniciar --integracao cpp --dir ${pdv} --saida ${saida} --casos H01 --sem-atestado
          --acionador "\"${exe}\" listar"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err INPUT_FILE /dev/null)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "código de saída ${rc} (esperado 1: H01 reprovado)\n${out}\n${err}")
endif()
set(estado "${base}/saída/estado.json")
if(NOT EXISTS "${estado}")
  file(GLOB_RECURSE achados RELATIVE "${TRABALHO}" "${TRABALHO}/*estado.json")
  message(FATAL_ERROR "estado.json não está em ${base}/saída (achados: ${achados})\n${out}\n${err}")
endif()
file(READ "${estado}" texto)
string(JSON dir GET "${texto}" sessao dir)
string(JSON caso GET "${texto}" casos 0 estado)
if(NOT dir MATCHES "Usuários-Ω[\\/]pdv$" OR NOT caso STREQUAL "reprovado")
  message(FATAL_ERROR "sessao.dir = \"${dir}\", H01 = \"${caso}\"")
endif()
if(NOT EXISTS "${base}/saída/relatorio.json")
  message(FATAL_ERROR "relatorio.json ausente em ${base}/saída")
endif()
message(STATUS "Sessão gravada em ${base}/saída (sessao.dir = ${dir})")
