// The rules every case must keep, checked over each attempt's evidence
// besides the case's own checks:
//  - sem-pendencias: every PAGAMENTO of the journal is resolved
//    (CONFIRMACAO or DESFAZIMENTO) by the end of the attempt;
//  - sem-cobranca-dupla: for each amount the steps ask, no more payments
//    started with the provider, and no more confirmed and not cancelled,
//    than the steps that ask it (a payment nobody asked for is a double
//    charge waiting to happen);
//  - respostas-explicitas: a blank answer (acao 2) only to the card-number
//    question or to a question the case lists as one a blank is right for;
//  - simulador: the transcript shows the simulator read this case's file
//    (the provider that answered was the simulator, not the real one).
// The secret scan is the report's (GerarRelatorio).
#pragma once

#include <vector>

#include "tools/vexa-homologacao/Caso.h"
#include "tools/vexa-homologacao/Evidencia.h"
#include "tools/vexa-homologacao/Juiz.h"

namespace vexa::homologacao {

struct ResultadoDeInvariante {
  std::string id;
  ResultadoDeVerificacao verificacao;
};

std::vector<ResultadoDeInvariante> VerificarInvariantes(const Caso& caso, int tentativa, const Evidencias& ev);

// The cents of an amount written "12,34" or "12.34"; -1 when it is not one.
long long Centavos(const std::string& valor);

}  // namespace vexa::homologacao
