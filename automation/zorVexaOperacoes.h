// The record of operations of one control (IzorVexaOperacoes), bound to the
// control's engine by a weak reference: once the engine is gone every member
// fails with kE_UNEXPECTED and an error record. Its calls go to the
// control's record of calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <vexa/vexa.h>

#include "automation/RegistroChamadas.h"
#include "engine/zorTEF.h"

namespace vexa::automation {

class TzorVexaOperacoes final : public IzorVexaOperacoes {
 public:
  explicit TzorVexaOperacoes(std::weak_ptr<TzorTEF> aTef, std::shared_ptr<TzorRegistroChamadas> aRegistro = {})
      : FTef(std::move(aTef)), FRegistro(std::move(aRegistro)) {}

  HResult get_ReferenciaOperacao(std::u16string& Value) noexcept override;
  HResult put_ReferenciaOperacao(const std::u16string& Value) noexcept override;
  HResult OperacoesInterrompidas(std::vector<TOperacaoInterrompida>& Value) noexcept override;
  HResult ReconhecerOperacaoInterrompida(const std::u16string& aId) noexcept override;

 private:
  template <class A, class F>
  HResult Chamar(const char* chamada, A&& argumentos, F&& body) noexcept;
  std::shared_ptr<TzorTEF> Tef() const;

  std::weak_ptr<TzorTEF> FTef;
  std::shared_ptr<TzorRegistroChamadas> FRegistro;
};

}  // namespace vexa::automation
