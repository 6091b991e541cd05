// A multi-card session: one sale paid with several cards. While it runs,
// approved payments are counted by the engine instead of being confirmed,
// and after the last one all of them are confirmed or undone together.
// Keeps plain references to the engine's holder and configuration.
#pragma once

#include <cstdint>
#include <string>

#include "common/zorTEFSingletons.h"
#include "config/zorTEFConfig.h"

namespace vexa {

class TzorTEF;

class TzorTefMultiTef {
 public:
  // `aEngine` (may be null) has its approval counter set back to 0 whenever
  // a session starts or ends.
  TzorTefMultiTef(TzorSingletonHolder* aSingletonHolder, TzorTEFConfig* aConfig, TzorTEF* aEngine = nullptr);

  bool Ativado() const { return FAtivado; }
  std::int32_t QuantidadeCartoes() const { return FQuantidadeCartoes; }

  // Starts a session for `aQtdCartoes` cards (2 or more; below 2 raises
  // EzorTEFException and changes nothing). The session counts as running
  // even when the provider then fails.
  void Iniciar(std::int32_t aQtdCartoes);
  // Confirms the session's payments with the provider, then ends the
  // session. On a provider failure the session stays running.
  void ConfirmarPagamentos();
  // Undoes the session's payments with the provider, then ends the session.
  void CancelarPagamentos();
  // Adds an approved payment of the session to the session's record.
  void AnotarAprovacao(const std::u16string& aNumeroControle, double aValor);

 private:
  void ZerarContador();
  // The session's record (engine/zorRegistroOperacoes.h): opened before the
  // provider hears of the session, closed once its payments are confirmed
  // or undone. Without an engine nothing is recorded.
  void AbrirRegistro();
  void FecharRegistro();

  TzorSingletonHolder* FSingletonHolder;
  TzorTEFConfig* FConfig;
  TzorTEF* FEngine;
  bool FAtivado = false;
  std::int32_t FQuantidadeCartoes = 0;
  std::u16string FRegistroSessao;
};

}  // namespace vexa
