// What every payment benchmark sets up before its loop: a terminal that
// authenticates, no wait, no automatic printing, and card data given in
// advance so the simulator's credit questions are answered without a sink.
#pragma once

#include "engine/zorTEF.h"

namespace vexa::bench {

inline void PrepararPagamentoDeBancada(TzorTEF& engine) {
  engine.Config().SetCNPJ(u"12345678000190");
  engine.Config().SetNumeroPDV(1);
  engine.Config().SetChaveAutenticacao(u"CHAVE-DE-TESTE");
  engine.Config().SetTempoEspera(0);
  engine.Impressao().SetImpressaoAutomatica(false);
  engine.Cartao().SetNumeroCartao(u"4111111111111111");
  engine.Cartao().SetCreditoDataVencimento(u"1299");
  engine.Cartao().SetCreditoCodigoSeguranca(u"123");
  engine.Autenticar();
}

}  // namespace vexa::bench
