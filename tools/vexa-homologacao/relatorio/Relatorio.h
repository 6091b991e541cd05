// The homologation report: builds the package a POS developer hands to the
// provider from the kit's state document and the evidence files it copied.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vexa::homologacao {

// What GerarRelatorio wrote (full paths) and what the secret scan found.
struct ResultadoDoRelatorio {
  std::u16string html, json, somas, zip;
  // One line per secret found: "<file>:<line>: <kind>", never the secret
  // itself. Empty when the package is clean.
  std::vector<std::string> segredos;
};

// Writes relatorio.json, relatorio.html, SHA256SUMS and
// homologacao-<CNPJ|SEM-CNPJ>-<aaaammdd>.zip into `saida` from the state
// document `estado` (the shape of relatorio.json), whose evidence files lie
// under saida/evidencias. The package's evidence files are those named in
// estado's "evidencias" list and by its checks and receipts. Scans every
// file of the package for secrets first; returns what it wrote and what the
// scan found (a secret fails the invariant "sem-segredos"; the zip is still
// written). The provider's administrator password, when the state gives it
// (ambiente.senha_administrador), is searched for and never copied into the
// report. The summary is counted from the cases. The same call rebuilds everything from estado.json and the
// evidence files. Throws std::runtime_error with a Portuguese message when a
// file cannot be read or written.
ResultadoDoRelatorio GerarRelatorio(const nlohmann::json& estado, const std::u16string& saida);

}  // namespace vexa::homologacao
