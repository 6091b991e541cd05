/*
 * Implements the automation object for a control's record of operations. Each method hands Chamar
 * its call name, an argument builder and a body. Chamar passes them to SafeCallRegistrada together
 * with this object's record of calls, which turns thrown exceptions into an HResult. Each body
 * reaches the engine through Tef(). Create builds the object from a TzorVexa control's engine and
 * record of calls.
 */
#include "automation/zorVexaOperacoes.h"

#include "automation/AutomationError.h"
#include "automation/zorTefImpl.h"

namespace vexa::automation {

namespace {

// Argument builder for calls that take no parameters: an empty JSON object.
std::string SemArgumentos() { return "{}"; }

}  // namespace

template <class A, class F>
HResult TzorVexaOperacoes::Chamar(const char* chamada, A&& argumentos, F&& body) noexcept {
  return SafeCallRegistrada(IID_IzorVexaOperacoes, kProgId_zorVexaOperacoes, FRegistro.get(), chamada,
                            std::forward<A>(argumentos), DesfechoOk, std::forward<F>(body));
}

std::shared_ptr<TzorTEF> TzorVexaOperacoes::Tef() const {
  // Locking keeps the engine alive until the body returns. If the engine is already gone, the
  // throw becomes the call's failing HResult.
  std::shared_ptr<TzorTEF> tef = FTef.lock();
  if (!tef) throw EzorAutomacaoException(u"O registro de operações não está ligado a um controle zorVexa.");
  return tef;
}

HResult TzorVexaOperacoes::get_ReferenciaOperacao(std::u16string& Value) noexcept {
  // Value is cleared before the call, so a failed call leaves it empty rather than stale.
  Value.clear();
  return Chamar("Operacoes.get_ReferenciaOperacao", SemArgumentos,
                [&] { Value = Tef()->RegistroOperacoes().Referencia(); });
}

HResult TzorVexaOperacoes::put_ReferenciaOperacao(const std::u16string& Value) noexcept {
  return Chamar("Operacoes.put_ReferenciaOperacao", [&] { return TArgumentosChamada().Texto("Value", Value).Json(); },
                [&] { Tef()->SetReferenciaOperacao(Value); });
}

HResult TzorVexaOperacoes::OperacoesInterrompidas(std::vector<TOperacaoInterrompida>& Value) noexcept {
  Value.clear();
  return Chamar("Operacoes.OperacoesInterrompidas", SemArgumentos, [&] {
    // The result is built in a local vector and moved into Value only at the end, so an exception
    // thrown mid-loop leaves Value empty.
    std::vector<TOperacaoInterrompida> out;
    for (const TzorOperacaoRegistrada& r : Tef()->OperacoesInterrompidas()) {
      TOperacaoInterrompida o;
      o.Id = r.Id;
      o.Tipo = r.Tipo;
      o.Valor = r.Valor;
      o.Parcelas = r.Parcelas;
      o.Forma = r.Forma;
      o.Inicio = r.Inicio;
      o.Processo = r.Processo;
      o.Referencia = r.Referencia;
      o.NumeroControle = r.NumeroControle;
      o.EstadoNoProvedor = r.EstadoNoProvedor;
      o.Comprovante = r.Comprovante;
      o.Original = r.Original;
      out.push_back(std::move(o));
    }
    Value = std::move(out);
  });
}

HResult TzorVexaOperacoes::ReconhecerOperacaoInterrompida(const std::u16string& aId) noexcept {
  return Chamar("Operacoes.ReconhecerOperacaoInterrompida",
                [&] { return TArgumentosChamada().Texto("aId", aId).Json(); },
                [&] { Tef()->ReconhecerOperacaoInterrompida(aId); });
}

HResult CozorVexaOperacoes::Create(const std::shared_ptr<IzorVexaControl>& aControle,
                                   std::shared_ptr<IzorVexaOperacoes>& Value) noexcept {
  Value.reset();
  return SafeCall(IID_IzorVexaOperacoes, kProgId_zorVexaOperacoes, [&] {
    // A null aControle also yields nullptr here, so it takes the same throw as a control of
    // another type.
    auto* controle = dynamic_cast<TzorVexa*>(aControle.get());
    if (controle == nullptr)
      throw EzorAutomacaoException(u"O registro de operações precisa de um controle zorVexa criado pela Vexa.");
    // The constructor stores the engine as a weak_ptr, so this object does not keep the control's
    // engine alive.
    Value = std::make_shared<TzorVexaOperacoes>(controle->EngineRef(), controle->RegistroChamadas());
  });
}

}  // namespace vexa::automation
