// Evidence by byte ranges: the sizes of the host directory's evidence files
// are recorded when an attempt starts, and at its end the bytes added since
// are copied into evidencias/<caso>/<tentativa>/ of the output directory.
// Nothing in the host directory is deleted or changed (the journal holds
// the provider's state; the files only grow). A file that got shorter was
// replaced, and is copied whole.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/vexa-homologacao/Evidencia.h"

namespace vexa::homologacao {

// The evidence files of `dirPdv` now: {"<path relative to dirPdv>": size}.
// The power-loss file is listed with its content's fingerprint as
// "<size>:<sha256>" (it is replaced, never appended).
nlohmann::json MedirEvidencias(const std::string& dirPdv);

// Copies what changed since `inicio` (a MedirEvidencias result) into
// `saida`/evidencias/<caso>/<tentativa>/ and returns the copies:
// [{"arquivo": "evidencias/H14/1/transcricao.jsonl", "fonte": "transcricao",
//   "origem": "vexa-simulador-transcricao.jsonl", "de": 120, "ate": 900}].
// Throws std::runtime_error (Portuguese) when a copy cannot be written.
nlohmann::json CopiarEvidencias(const std::string& dirPdv, const nlohmann::json& inicio, const std::string& saida,
                                const std::string& caso, int tentativa);

// The evidence of one attempt, read back from its copies.
Evidencias LerEvidencias(const std::string& saida, const nlohmann::json& copias);

// The bytes of `caminho` from `de` to its end ("" when it cannot be read).
std::string LerDesde(const std::string& caminho, std::uint64_t de);

}  // namespace vexa::homologacao

namespace vexa::homologacao {

// The evidence added to `dirPdv` since `inicio`, read in place (nothing
// copied): for the captures taken while an attempt runs.
Evidencias LerAoVivo(const std::string& dirPdv, const nlohmann::json& inicio);

}  // namespace vexa::homologacao
