/*
 * Counts calls per member and finds the failure for the occurrence just counted; Antes counts
 * before searching, and Depois reuses that count, so it follows Antes for the same call.
 */
#include "simulator/FalhasInjetadas.h"

namespace vexa::sim {

void FalhasInjetadas::Definir(std::vector<FalhaInjetada> falhas) {
  falhas_ = std::move(falhas);
  contagem_.clear();
}

const FalhaInjetada* FalhasInjetadas::Antes(const std::string& chamada) {
  ++contagem_[chamada];
  return Achar(chamada, false);
}

const FalhaInjetada* FalhasInjetadas::Depois(const std::string& chamada) const { return Achar(chamada, true); }

std::int32_t FalhasInjetadas::Contagem(const std::string& chamada) const {
  auto it = contagem_.find(chamada);
  return it == contagem_.end() ? 0 : it->second;
}

const FalhaInjetada* FalhasInjetadas::Achar(const std::string& chamada, bool depois) const {
  const std::int32_t n = Contagem(chamada);
  for (const FalhaInjetada& f : falhas_)
    if (f.chamada == chamada && f.ocorrencia == n && f.depois == depois) return &f;
  return nullptr;
}

}  // namespace vexa::sim
