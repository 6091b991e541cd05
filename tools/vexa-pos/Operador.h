// The operator at vexa-pos's console: answers the library's questions from
// the answers file first, then at the terminal when there is one (and
// --nao-interativo was not given), else with an empty answer. The
// multi-card confirmation is answered "1" at once with --confirmar.
#pragma once

#include <deque>
#include <string>

#include "tools/vexa-pos/Opcoes.h"

namespace vexa::pos {

class Operador {
 public:
  // Reads the answers file (--respostas) now: ErroFalha when it is missing.
  explicit Operador(const Opcoes& o);

  // A provider question, the multi-card confirmation among them.
  std::u16string Perguntar(const std::u16string& pergunta);
  // An OK/Cancel confirmation from the library; true for OK ("1").
  bool Confirmar(const std::u16string& mensagem);

  bool PerguntouConfirmacao() const { return perguntouConfirmacao_; }
  bool Confirmou() const { return confirmou_; }

 private:
  std::u16string Resposta(const std::u16string& pergunta);
  std::u16string RespostaDoTerminal();

  bool interativo_ = false;
  bool confirmar_ = false;
  std::deque<std::string> respostas_;
  bool perguntouConfirmacao_ = false;
  bool confirmou_ = false;
};

}  // namespace vexa::pos
