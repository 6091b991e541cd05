// The engine's operations as the API runs them: each is a job for the
// worker thread (Motor), calls one engine operation and turns its outcome
// into a Resultado (state and result fields).
//
// Result fields: "comprovante" and "numeroControle" of an approval;
// "negacao" {"codigo", "motivo", "texto"} of a denial ("code,reason");
// "erroImpressao" of a payment, cancellation or reprint: the failure of its
// automatic printing or export (the receipt is still in "comprovante"),
// empty when it printed fine or printed nothing;
// "valor" of a PIN-pad read; "arquivo" of an export; "mensagem" of an
// authentication. A failure raised by the engine becomes "falhou" with
// "erro" {"classe", "mensagem"} (see Motor::Executar).
#pragma once

#include <cstdint>
#include <string>

#include "tools/vexa-servidor/Motor.h"
#include "tools/vexa-servidor/Pedidos.h"

namespace vexa::servidor {

// The result of a payment, cancellation or reprint text: a denial when it
// reads as one (LerNegacao, engine/Negacao.h), otherwise an approval.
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

// The reference the engine's own record of operations keeps for service
// operation `id` ("vexa-servidor:ID"); Motor::Executar sets it before each
// operation.
std::u16string ReferenciaDaOperacao(std::int64_t id);

// At start, before any request: for each operation the central reads as
// interrupted without a provider state yet, what the engine's record says
// of it (matched by reference) is merged into its result and recorded:
// "provedor" {"estado": "confirmada"|"pendente"|"desfeita"|"nao-encontrada"|
// "desconhecido", "valor", "parcelas", "numeroControle"} ("desconhecido"
// alone when the engine has no such record), and "comprovante" and
// "numeroControle" when the provider confirmed it. Only once that is
// recorded is the engine's record acknowledged (closed); one whose service
// operation already holds it is acknowledged too (a crash between the two).
void ConferirInterrompidas(CentralDeOperacoes& central, Motor& motor);

// Quick calls (Motor::Chamar): the four fields of a receipt copy.
nlohmann::json LerRetorno(Motor& m, bool lojista, const std::u16string& comprovante);

}  // namespace vexa::servidor
