// The portable part of vexa-servidor's platform needs (see Plataforma.h).
#include "tools/vexa-servidor/Plataforma.h"

namespace vexa::servidor {

std::string DiretorioAbsoluto(const std::string& dir) {
  if (std::optional<std::string> absoluto = DiretorioExistenteAbsoluto(dir)) return *absoluto;
  throw ErroDeInicio("O diretório \"" + dir + "\" não existe.");
}

}  // namespace vexa::servidor
