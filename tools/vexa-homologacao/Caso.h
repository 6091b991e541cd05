// A homologation case, as data: one JSON file per case (casos/Hnn.json,
// embedded in the binary; more, or replacements, from --casos-dir).
//
//   {"id": "H04", "titulo": "...", "fontes": ["S2"], "porque": "...",
//    "precisa": {"integracoes": ["com","cpp","http"], "passosHumanos": [...], "capacidades": [...]},
//    "arquivoCaso": {...the case file for the simulator, less "caso" and "tentativa"...},
//    "passos": [{"texto": "...", "acao": "pagar", "valor": "10,00", "forma": "credito", ...}],
//    "capturas": [check...],          run before each step (binding ${X} for the steps' texts)
//    "verificacoes": [check...],      the judge (Juiz.h)
//    "atestados": ["pergunta..."],
//    "respostaVaziaPermitida": ["regex of a question a blank answer is right for"],
//    "autoteste": {"executa": true} | {"executa": false, "motivo": "..."}}
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vexa::homologacao {

struct Caso {
  std::string id;
  std::string titulo;
  nlohmann::json definicao;  // the whole document
};

// Throws ErroDeCaso (Juiz.h) when `definicao` is not a valid case.
Caso LerCaso(const std::string& texto, const std::string& origem);

// The built-in cases, replaced or extended by the *.json files of
// `diretorioExtra` (when not empty), ordered by id.
std::vector<Caso> CarregarCasos(const std::string& diretorioExtra);

// The SHA-256 (hex) of the case definitions, in order.
std::string ImpressaoDosCasos(const std::vector<Caso>& casos);

// "H01-H12,H14": the ids selected, in catalogue order; ErroDeCaso for an
// unknown id or a malformed list. Empty `lista`: every case.
std::vector<std::string> SelecionarCasos(const std::vector<Caso>& casos, const std::string& lista);

const Caso* BuscarCaso(const std::vector<Caso>& casos, const std::string& id);

// The provider's administrator password the cases `ids` use, for the
// report's secret scan (kept in memory only, never written): the
// `senhaAdministrador` a case file of theirs gives the simulator, else the
// password their cancellations type most often (a wrong one is typed once,
// to be refused). Empty when they cancel nothing, and when the password is
// shorter than 6 characters: standing alone, such a one cannot be told from
// the amounts, durations and process ids the evidence is full of (the
// simulator's default "1234" is the amount of a R$ 12,34 sale); a password
// as a JSON member ("senha") is found whatever its length.
inline constexpr std::size_t kTamanhoMinimoDaSenhaBuscada = 6;
std::string SenhaDoAdministrador(const std::vector<Caso>& casos, const std::vector<std::string>& ids);

// The actions a step may name.
const std::vector<std::string>& AcoesConhecidas();

}  // namespace vexa::homologacao
