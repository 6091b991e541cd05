/*
 * Runs a multi-card session. Iniciar checks the card count, abandons any open session record and
 * opens a new one, marks the session running and resets the engine's approval counter before
 * telling the provider. ConfirmarPagamentos and CancelarPagamentos call the provider first and
 * reset the state only when that call returns, so a provider failure leaves the session running.
 * While Ativado is true, the engine's FinalizarOperacao counts approvals instead of confirming
 * them.
 */
#include "engine/zorTEFMultiTef.h"

#include "common/zorTEFException.h"
#include "engine/zorTEF.h"

namespace vexa {

TzorTefMultiTef::TzorTefMultiTef(TzorSingletonHolder* aSingletonHolder, TzorTEFConfig* aConfig, TzorTEF* aEngine)
    : FSingletonHolder(aSingletonHolder), FConfig(aConfig), FEngine(aEngine) {}

void TzorTefMultiTef::ZerarContador() {
  if (FEngine != nullptr) FEngine->FQtdePagAutorizadosMultiTEF = 0;
}

void TzorTefMultiTef::AbrirRegistro() {
  if (FEngine == nullptr) return;
  // A session started over one still open leaves the old record open: its
  // payments were neither confirmed nor undone through it.
  if (!FRegistroSessao.empty()) FEngine->FRegistro->Abandonar(FRegistroSessao);
  FRegistroSessao.clear();
  TzorOperacaoRegistrada op;
  op.Tipo = u"multicartoes";
  FRegistroSessao = FEngine->FRegistro->Abrir(op);
}

void TzorTefMultiTef::FecharRegistro() {
  // Returns at once when no record is open, so a second close does nothing.
  if (FEngine == nullptr || FRegistroSessao.empty()) return;
  const std::u16string id = FRegistroSessao;
  FRegistroSessao.clear();
  try {
    FEngine->FRegistro->Fechar(id);
  } catch (const std::exception&) {
    // Reads as interrupted: the safe side.
  }
}

// Writes nothing when there is no engine or no record is open.
void TzorTefMultiTef::AnotarAprovacao(const std::u16string& aNumeroControle, double aValor) {
  if (FEngine != nullptr && !FRegistroSessao.empty())
    FEngine->FRegistro->AnotarAprovacao(FRegistroSessao, aNumeroControle, aValor);
}

void TzorTefMultiTef::Iniciar(std::int32_t aQtdCartoes) {
  // The count is checked before any state or provider change.
  if (aQtdCartoes < 2)
    throw EzorTEFException(u"Quantidade de cartões inválida para operação MultiTEF. Mínimo de 2 cartões",
                           FConfig->DiretorioLog());
  AbrirRegistro();
  FQuantidadeCartoes = aQtdCartoes;
  FAtivado = true;
  ZerarContador();
  FSingletonHolder->Tef()->StartMultiCardSession(aQtdCartoes);
}

void TzorTefMultiTef::ConfirmarPagamentos() {
  FSingletonHolder->Tef()->ConfirmPayments();
  // After a session ends the card count reads 1, while a new object starts at 0.
  FQuantidadeCartoes = 1;
  FAtivado = false;
  ZerarContador();
  FecharRegistro();
}

void TzorTefMultiTef::CancelarPagamentos() {
  FSingletonHolder->Tef()->UndoPayments();
  FQuantidadeCartoes = 1;
  FAtivado = false;
  ZerarContador();
  FecharRegistro();
}

}  // namespace vexa
