# Helpers of the scripts that embed files in a C++ source (run with -P).

# vexa_embutir_arquivo(<arquivo> <nome> <declaracao> <tamanho>): sets
# <declaracao> to the definition of the array `const unsigned char <nome>[]`
# holding the bytes of <arquivo> and a terminating zero, and <tamanho> to
# the number of bytes (the zero not counted).
function(vexa_embutir_arquivo arquivo nome declaracao tamanho)
  file(READ "${arquivo}" hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR bytes_no_arquivo "${n} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${declaracao} "const unsigned char ${nome}[] = {${bytes} 0};\n" PARENT_SCOPE)
  set(${tamanho} ${bytes_no_arquivo} PARENT_SCOPE)
endfunction()

# vexa_gravar_se_diferente(<saida> <texto>): writes <texto> to <saida> only
# when it changed, so that what depends on the source is not built again.
function(vexa_gravar_se_diferente saida texto)
  file(WRITE "${saida}.tmp" "${texto}")
  file(COPY_FILE "${saida}.tmp" "${saida}" ONLY_IF_DIFFERENT)
  file(REMOVE "${saida}.tmp")
endfunction()
