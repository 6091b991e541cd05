// The engine's operations as the API runs them: each is a job for the
// worker thread (Motor), calls one engine operation and turns its outcome
// into a Resultado (state and result fields).
//
// Result fields: "comprovante" and "numeroControle" of an approval;
// "negacao" {"codigo", "motivo", "texto"} of a denial ("code,reason");
// "valor" of a PIN-pad read; "arquivo" of an export; "mensagem" of an
// authentication. A failure raised by the engine becomes "falhou" with
// "erro" {"classe", "mensagem"} (see Motor::Executar).
#pragma once

#include <string>

#include "tools/vexa-servidor/Motor.h"
#include "tools/vexa-servidor/Pedidos.h"

namespace vexa::servidor {

// The result of a payment, cancellation or reprint text: a denial when it
// reads "code,reason" and holds no receipt copy, otherwise an approval.
Resultado ResultadoDeTexto(const std::u16string& texto, const std::u16string& numeroControle);

// Checks the settings and authenticates; "aprovada" when the provider
// answers "Sucesso", else "negada" with the provider's code and message.
Resultado Autenticar(Motor& m);
Resultado Pagar(Motor& m, const PedidoPagamento& p);
Resultado Cancelar(Motor& m, const PedidoCancelamento& p);
Resultado Reimprimir(Motor& m, const PedidoReimpressao& p);
Resultado Imprimir(Motor& m, const std::u16string& comprovante);
// Exports in the asked format (the automatic export keeps its own).
Resultado Exportar(Motor& m, const PedidoExportacao& p);
Resultado LerPinPad(Motor& m, TInformacaoPinPad dado);
Resultado IniciarMultiCartoes(Motor& m, std::int32_t cartoes);
Resultado ConfirmarMultiCartoes(Motor& m);
Resultado DesfazerMultiCartoes(Motor& m);

// Quick calls (Motor::Chamar): the four fields of a receipt copy.
nlohmann::json LerRetorno(Motor& m, bool lojista, const std::u16string& comprovante);

}  // namespace vexa::servidor
