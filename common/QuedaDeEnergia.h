// The files a homologation kit shares with Vexa and its simulator in the
// host directory, and the simulated power loss that both the simulator and
// the homologation printer can cause: the host process ends at once,
// leaving the marks the kit looks for.
#pragma once

#include <cstdint>
#include <string>

namespace vexa {

inline constexpr const char16_t* kArquivoCasoHomologacao = u"vexa-homologacao-caso.json";
inline constexpr const char16_t* kArquivoTranscricaoHomologacao = u"vexa-simulador-transcricao.jsonl";
inline constexpr const char16_t* kArquivoQueda = u"vexa-homologacao-queda.json";
// The exit code of a process ended by a simulated power loss.
inline constexpr int kCodigoDeSaidaQueda = 86;

// One simulated power loss: where its marks go and what they name.
struct QuedaDeEnergia {
  // The host directory, with its trailing delimiter.
  std::u16string diretorio;
  // The transcript the marker line goes to.
  std::u16string transcricao;
  std::string caso;  // UTF-8
  std::int64_t tentativa = 0;
  // The call it happens at, its occurrence in the case, and whether it is
  // after the call did its work.
  std::string chamada;
  std::int64_t ocorrencia = 0;
  bool depois = false;
};

// Appends {"ts","pid","chamada","queda":"antes"|"depois"} to the transcript,
// writes kArquivoQueda in the directory (atomically: {"caso","tentativa",
// "chamada","ocorrencia","momento","ts","pid"}), then ends the process with
// kCodigoDeSaidaQueda through Env::EndProcessNow. A mark that cannot be
// written does not stop the power loss.
[[noreturn]] void SimularQuedaDeEnergia(const QuedaDeEnergia& queda);

}  // namespace vexa
