// The judge: declarative checks over the evidence of one attempt.
//
// A check is a JSON object:
//   {"id": "pagamento",                       optional; names the matched line for later checks
//    "descricao": "Pagamento de R$ 12,34 registrado",
//    "fonte": "diario",                       one of NomesDeFontes()
//    "onde": {"registro": "PAGAMENTO", "centavos": "1234"},
//    "depoisDe": "id", "antesDe": "id",       order against the line another check matched
//    "esperado": "existe" | "ausente" | {"exatamente": N} | {"minimo": N} | {"maximo": N},
//    "ultima": true,                          the evidence (and captures) from the last match
//    "capturar": {"X": "controle", "P": {"campo": "texto", "regex": "CONTROLE (\\d+)"}},
//    "intervalo": {"minimoMs": 1000, "desde": "id"}}
// or {"descricao": "...", "qualquer": [check, ...]}: passes when any passes.
//
// Each member of "onde" is a field of the line ("a.b": the member b of the
// object a) and what it must be: a
// JSON scalar (equal; numbers and texts compare by their text form), or an
// object {"regex": R} (ECMAScript search), {"lista": V} (a comma-separated
// list holding V), {"diferente": V}, {"minimo": N}, {"maximo": N} (numbers),
// {"ausente": true} (the line lacks the field). "${X}" in any text is the
// value captured as X by an earlier check; a check that names a capture not
// taken fails. Order in one source is the line order; across sources, the
// lines' "ts" fields (lines without one are never in order).
//
// "intervalo" is a time check over stamped lines: every gap between
// consecutive matched lines ("ts", local time with milliseconds) is at least
// minimoMs; with "desde", the gap from the line the check named there
// matched to the first matched line counts too. It fails when there is no
// gap to measure (fewer than two lines, or none after "desde"), on a line
// without a valid "ts", and on the first gap too short (the deciding line).
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/vexa-homologacao/Evidencia.h"

namespace vexa::homologacao {

// A case or a check that does not follow the format (Portuguese message).
class ErroDeCaso : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Capturas = std::map<std::string, std::string>;

struct ResultadoDeVerificacao {
  std::string descricao;
  bool resultado = false;
  std::string esperado;
  std::string arquivo;  // the deciding line, when there is one
  int linha = 0;
  std::string texto;

  nlohmann::json ComoJson() const;
};

// Throws ErroDeCaso when `verificacao` is not a valid check.
void ValidarVerificacao(const nlohmann::json& verificacao);

class Juiz {
 public:
  // `capturas` receives what the checks capture (and gives what earlier
  // steps captured).
  Juiz(const Evidencias& evidencias, Capturas& capturas);

  ResultadoDeVerificacao Avaliar(const nlohmann::json& verificacao);

 private:
  struct Casada {
    std::string fonte;
    std::size_t indice = 0;
  };

  ResultadoDeVerificacao AvaliarSimples(const nlohmann::json& v);
  bool Satisfaz(const Linha& linha, const nlohmann::json& onde, std::string& falta) const;
  bool EmOrdem(const std::string& fonte, std::size_t indice, const nlohmann::json& v) const;
  // The index (in `casadas`) of the first line that breaks "intervalo", or
  // casadas.size() when none does; `motivo` says why.
  std::size_t ForaDoIntervalo(const std::string& fonte, const std::vector<std::size_t>& casadas,
                              const nlohmann::json& intervalo, std::string& motivo) const;
  std::string Substituir(const std::string& texto, std::string& falta) const;
  // A check's description with the captures made so far in place of their
  // "${X}"; as written when one of them is unknown.
  std::string Descrever(const std::string& texto) const;
  void Capturar(const Linha& linha, const nlohmann::json& capturar);

  const Evidencias& evidencias_;
  Capturas& capturas_;
  std::map<std::string, Casada> casadas_;
};

}  // namespace vexa::homologacao
