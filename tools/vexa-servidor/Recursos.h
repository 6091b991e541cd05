// The files the service serves from its own binary: the sample POS page
// and the OpenAPI document, embedded at build time (Embutir.cmake) from the
// files kept beside the sources.
#pragma once

#include <cstddef>
#include <string_view>

namespace vexa::servidor {

struct Recurso {
  const char* caminho;  // the URL path, e.g. "/openapi.json"
  const char* tipo;     // the Content-Type
  const unsigned char* dados;
  std::size_t tamanho;
  std::string_view Texto() const { return {reinterpret_cast<const char*>(dados), tamanho}; }
};

// The embedded file served at `caminho`; null when there is none.
const Recurso* BuscarRecurso(std::string_view caminho);

}  // namespace vexa::servidor
