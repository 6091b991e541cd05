// Failures injected into the realistic provider: the n-th call of a member
// fails (EComError) or ends the host process as a power loss would, before
// or after the call takes effect.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vexa::sim {

struct FalhaInjetada {
  std::string chamada;  // the member's name, e.g. "ConfirmPayments"
  std::int32_t ocorrencia = 1;  // from 1
  std::int32_t status = static_cast<std::int32_t>(0x80004005);
  std::u16string descricao = u"Falha simulada";
  // A power loss instead of EComError.
  bool queda = false;
  // After the call took effect instead of before it.
  bool depois = false;
};

// Counts the calls of each member and says which failure fires at a call.
class FalhasInjetadas {
 public:
  // The failures from now on; the counts start again from zero.
  void Definir(std::vector<FalhaInjetada> falhas);
  // Counts one call of `chamada`; the failure of this occurrence to fire
  // before it takes effect, or null.
  const FalhaInjetada* Antes(const std::string& chamada);
  // The failure of the occurrence last counted to fire after it took effect,
  // or null.
  const FalhaInjetada* Depois(const std::string& chamada) const;
  // How many calls of `chamada` were counted.
  std::int32_t Contagem(const std::string& chamada) const;

 private:
  const FalhaInjetada* Achar(const std::string& chamada, bool depois) const;

  std::vector<FalhaInjetada> falhas_;
  std::map<std::string, std::int32_t> contagem_;
};

}  // namespace vexa::sim
