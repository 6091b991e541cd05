// The engine's settings over the API: the keys of the "TEF", "IMPRESSAO"
// and "CARTAO" sections of the INI file, by section and key name, as
// JSON. The authentication key and the card number are shown masked (at
// most their last 4 characters), the security code as asterisks; a change
// that sends back the masked form of a secret leaves the secret as it is.
// The service's own section "SERVIDOR" is never shown or changed here.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/vexa-servidor/Motor.h"

namespace vexa::servidor {

struct Alteracao {
  std::size_t chave = 0;  // index in the table of keys
  nlohmann::json valor;
};

// {"TEF": {...}, "IMPRESSAO": {...}, "CARTAO": {...}} with every key.
nlohmann::json LerConfiguracao(Motor& m);
// Checks a change (sections and keys known, values of the key's type:
// text, integer, boolean, "Admin"/"Loja"/"" for CreditoTipoParcelamento);
// raises ErroDePedido. Touches no engine.
std::vector<Alteracao> LerAlteracoes(const nlohmann::json& corpo);
// Applies the changes in order (a value the engine refuses raises its
// exception; the changes before it stay applied), saves the INI file and
// returns the settings as LerConfiguracao.
nlohmann::json AplicarAlteracoes(Motor& m, const std::vector<Alteracao>& alteracoes);
// The engine's check of the mandatory settings; raises its exception.
nlohmann::json VerificarConfiguracao(Motor& m);

}  // namespace vexa::servidor
