// The evidence of one attempt, as the judge reads it: every source of the
// host directory (journal, transcript, record of calls, logs, printer jobs,
// interrupted operations, power-loss file), each line turned into fields.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vexa::homologacao {

// One line of a source. `campos` holds the line's fields: a JSON line's
// members; a journal record `KIND;k=v;...;fim` as {"registro": KIND, k: v};
// any other text as {}. `campos["_linha"]` is always the raw text.
struct Linha {
  std::string arquivo;  // relative to the output directory
  int numero = 0;       // from 1, in that file
  std::string texto;
  nlohmann::json campos;
};

// Source name -> its lines, in file order (a source made of several files,
// such as the daily logs, lists them file after file).
using Evidencias = std::map<std::string, std::vector<Linha>>;

// The names of the sources the judge knows.
const std::vector<std::string>& NomesDeFontes();

// The fields of one line of `fonte` (see Linha).
nlohmann::json CamposDaLinha(const std::string& fonte, const std::string& texto);

// Adds the lines of `conteudo` (the text of a file named `arquivo`) to
// `fonte` in `ev`.
void AcrescentarTexto(Evidencias& ev, const std::string& fonte, const std::string& arquivo,
                      const std::string& conteudo);

}  // namespace vexa::homologacao
