// A simulated power loss: the host process ends at once, leaving the marks
// a homologation kit looks for.
#pragma once

#include <cstdint>
#include <string>

#include "common/QuedaDeEnergia.h"

namespace vexa::sim {

// The homologation files in the host directory and the power loss's exit
// code (common/QuedaDeEnergia.h), also under the simulator's names.
using ::vexa::kArquivoCasoHomologacao;
using ::vexa::kArquivoQueda;
using ::vexa::kArquivoTranscricaoHomologacao;
using ::vexa::kCodigoDeSaidaQueda;

// Where a power loss leaves its marks and what it names.
struct ContextoDaQueda {
  // The host directory, with its trailing delimiter; empty: GetDiretorioAtual().
  std::u16string diretorio;
  // The transcript; empty: the homologation transcript in `diretorio`.
  std::u16string transcricao;
  std::string caso;
  std::int32_t tentativa = 0;
};

// The power loss (SimularQuedaDeEnergia) at `chamada`, in the context's
// directory and transcript.
[[noreturn]] void SimularQueda(const ContextoDaQueda& contexto, const std::string& chamada, std::int32_t ocorrencia,
                               bool depois);

}  // namespace vexa::sim
