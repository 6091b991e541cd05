// The host program directory a vexa-pos run works in: where tefConfig.ini,
// the logs, the exported receipts and the journals live.
#pragma once

#include <string>

#include "tools/vexa-pos/Opcoes.h"

namespace vexa::pos {

// The directory chosen for one run. One it made itself (for the demo) is
// removed again when the run ends with nothing in it.
class DiretorioDoPrograma {
 public:
  // --dir (absolute; ErroFalha when it does not exist), else the
  // executable's directory. With `novo` (the demo): --dir is created when
  // missing, and without --dir a new temporary directory is made.
  DiretorioDoPrograma(const Opcoes& o, bool novo);
  ~DiretorioDoPrograma();
  DiretorioDoPrograma(const DiretorioDoPrograma&) = delete;
  DiretorioDoPrograma& operator=(const DiretorioDoPrograma&) = delete;

  const std::string& Caminho() const { return caminho_; }

 private:
  std::string caminho_;
  std::string criado_;
};

}  // namespace vexa::pos
