// The case files built into the binary (CasosEmbutidos.cpp, generated from
// casos/*.json by EmbutirCasos.cmake).
#pragma once

#include <cstddef>

namespace vexa::homologacao {

struct CasoEmbutido {
  const char* nome;
  const unsigned char* dados;
  std::size_t tamanho;
};

const CasoEmbutido* CasosEmbutidos(std::size_t& quantos);

}  // namespace vexa::homologacao
