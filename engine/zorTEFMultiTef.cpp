#include "engine/zorTEFMultiTef.h"

#include "common/zorTEFException.h"
#include "engine/zorTEF.h"

namespace vexa {

TzorTefMultiTef::TzorTefMultiTef(TzorSingletonHolder* aSingletonHolder, TzorTEFConfig* aConfig, TzorTEF* aEngine)
    : FSingletonHolder(aSingletonHolder), FConfig(aConfig), FEngine(aEngine) {}

void TzorTefMultiTef::ZerarContador() {
  if (FEngine != nullptr) FEngine->FQtdePagAutorizadosMultiTEF = 0;
}

void TzorTefMultiTef::Iniciar(std::int32_t aQtdCartoes) {
  if (aQtdCartoes < 2)
    throw EzorTEFException(u"Quantidade de cartões inválida para operação MultiTEF. Mínimo de 2 cartões",
                           FConfig->DiretorioLog());
  FQuantidadeCartoes = aQtdCartoes;
  FAtivado = true;
  ZerarContador();
  FSingletonHolder->Tef()->StartMultiCardSession(aQtdCartoes);
}

void TzorTefMultiTef::ConfirmarPagamentos() {
  FSingletonHolder->Tef()->ConfirmPayments();
  FQuantidadeCartoes = 1;
  FAtivado = false;
  ZerarContador();
}

void TzorTefMultiTef::CancelarPagamentos() {
  FSingletonHolder->Tef()->UndoPayments();
  FQuantidadeCartoes = 1;
  FAtivado = false;
  ZerarContador();
}

}  // namespace vexa
