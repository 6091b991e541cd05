// A simulated power loss: the host process ends at once, leaving the marks
// a homologation kit looks for.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::sim {

// Names of the homologation files in the host directory.
inline constexpr const char16_t* kArquivoCasoHomologacao = u"vexa-homologacao-caso.json";
inline constexpr const char16_t* kArquivoTranscricaoHomologacao = u"vexa-simulador-transcricao.jsonl";
inline constexpr const char16_t* kArquivoQueda = u"vexa-homologacao-queda.json";
// The exit code of a process ended by a simulated power loss.
inline constexpr int kCodigoDeSaidaQueda = 86;

// Where a power loss leaves its marks and what it names.
struct ContextoDaQueda {
  // The host directory, with its trailing delimiter; empty: GetDiretorioAtual().
  std::u16string diretorio;
  // The transcript; empty: the homologation transcript in `diretorio`.
  std::u16string transcricao;
  std::string caso;
  std::int32_t tentativa = 0;
};

// Appends {"ts","pid","chamada":<chamada>,"queda":"antes"|"depois"} to the
// transcript, writes kArquivoQueda in the directory (atomically:
// {"caso","tentativa","chamada","ocorrencia","momento","ts","pid"}), then
// ends the process with kCodigoDeSaidaQueda through Env::EndProcessNow. A
// mark that cannot be written does not stop the power loss.
[[noreturn]] void SimularQueda(const ContextoDaQueda& contexto, const std::string& chamada, std::int32_t ocorrencia,
                               bool depois);

}  // namespace vexa::sim
