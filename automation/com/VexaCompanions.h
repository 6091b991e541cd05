// The COM shells of the companion objects: configuration, multi-card,
// card data, printing, the two receipt copies and the approved operation.
// Created on their own by a client they are bound to no control, and their
// members fail with the adapter's error record; the control hands out shells
// over the adapters bound to its engine.
#pragma once

#include "automation/com/VexaObject.h"

namespace vexa::automation::com {

// zorRetornoLojistaX and zorRetornoClienteX: the four texts of one receipt copy.
template <class ComItf, class A, const TGuid& Clsid>
class TRetornoViaObject final : public TVexaObject<ComItf, Clsid> {
  using Base = TVexaObject<ComItf, Clsid>;

 public:
  using Adapter = std::shared_ptr<A>;
  // Takes the adapter by value and moves it into fRet, so the shell shares ownership of it with
  // any other holder. Every member dereferences fRet without a check, so the adapter passed here
  // must not be null.
  explicit TRetornoViaObject(Adapter adapter) : fRet(std::move(adapter)) {}

  // Base:: is needed because the base depends on the template parameters, and unqualified lookup
  // does not search a dependent base. GetText is handed the adapter and a pointer to its getter,
  // and its result is what the client receives.
  HRESULT STDMETHODCALLTYPE get_Bandeira(BSTR* Value) override {
    return Base::GetText(*fRet, &A::get_Bandeira, Value);
  }
  // Setters mirror the getters: PutText receives the client's BSTR with the adapter's setter. Any
  // conversion or error record comes from PutText, not from this shell.
  HRESULT STDMETHODCALLTYPE put_Bandeira(BSTR Value) override {
    return Base::PutText(*fRet, &A::put_Bandeira, Value);
  }
  HRESULT STDMETHODCALLTYPE get_DataHora(BSTR* Value) override {
    return Base::GetText(*fRet, &A::get_DataHora, Value);
  }
  HRESULT STDMETHODCALLTYPE put_DataHora(BSTR Value) override {
    return Base::PutText(*fRet, &A::put_DataHora, Value);
  }
  // Valor is a BSTR here, like the other three texts of the copy. It goes through GetText/PutText
  // like them, not through GetValue.
  HRESULT STDMETHODCALLTYPE get_Valor(BSTR* Value) override { return Base::GetText(*fRet, &A::get_Valor, Value); }
  HRESULT STDMETHODCALLTYPE put_Valor(BSTR Value) override { return Base::PutText(*fRet, &A::put_Valor, Value); }
  HRESULT STDMETHODCALLTYPE get_NumeroControle(BSTR* Value) override {
    return Base::GetText(*fRet, &A::get_NumeroControle, Value);
  }
  HRESULT STDMETHODCALLTYPE put_NumeroControle(BSTR Value) override {
    return Base::PutText(*fRet, &A::put_NumeroControle, Value);
  }

 private:
  // The only state of the shell; each property reads or writes it through the adapter, so two
  // shells over the same adapter see each other's writes.
  Adapter fRet;
};

// zorTefConfigX created by a client: bound to no control, so every member
// fails with the adapter's error record. (The control will hand out shells
// over adapters bound to its engine.)
class TConfigObject final : public TVexaObject<::IzorTefConfig, CLSID_zorTefConfigX> {
  using A = vexa::automation::IzorTefConfig;

 public:
  using Adapter = std::shared_ptr<A>;
  // The same ownership rule as the receipt shells: the adapter moves into fCfg and must not be
  // null, since every member dereferences it.
  explicit TConfigObject(Adapter adapter) : fCfg(std::move(adapter)) {}

  // Unlike the template above, the base here is a concrete class, so GetText and PutText are found
  // without the Base:: qualifier.
  HRESULT STDMETHODCALLTYPE get_CNPJ(BSTR* Value) override { return GetText(*fCfg, &A::get_CNPJ, Value); }
  HRESULT STDMETHODCALLTYPE put_CNPJ(BSTR Value) override { return PutText(*fCfg, &A::put_CNPJ, Value); }
  // LONG, like VARIANT_BOOL below, is a plain value, so it goes through GetValue/PutValue rather
  // than the text helpers.
  HRESULT STDMETHODCALLTYPE get_NumeroPDV(LONG* Value) override { return GetValue(*fCfg, &A::get_NumeroPDV, Value); }
  HRESULT STDMETHODCALLTYPE put_NumeroPDV(LONG Value) override { return PutValue(*fCfg, &A::put_NumeroPDV, Value); }
  HRESULT STDMETHODCALLTYPE get_ChaveAutenticacao(BSTR* Value) override {
    return GetText(*fCfg, &A::get_ChaveAutenticacao, Value);
  }
  HRESULT STDMETHODCALLTYPE put_ChaveAutenticacao(BSTR Value) override {
    return PutText(*fCfg, &A::put_ChaveAutenticacao, Value);
  }
  HRESULT STDMETHODCALLTYPE get_DiretorioLog(BSTR* Value) override {
    return GetText(*fCfg, &A::get_DiretorioLog, Value);
  }
  HRESULT STDMETHODCALLTYPE put_DiretorioLog(BSTR Value) override {
    return PutText(*fCfg, &A::put_DiretorioLog, Value);
  }
  HRESULT STDMETHODCALLTYPE get_TempoEspera(LONG* Value) override {
    return GetValue(*fCfg, &A::get_TempoEspera, Value);
  }
  HRESULT STDMETHODCALLTYPE put_TempoEspera(LONG Value) override {
    return PutValue(*fCfg, &A::put_TempoEspera, Value);
  }
  // VARIANT_BOOL is passed to GetValue as it stands; no conversion to or from bool happens in this
  // shell.
  HRESULT STDMETHODCALLTYPE get_AbrirPopUpNativo(VARIANT_BOOL* Value) override {
    return GetValue(*fCfg, &A::get_AbrirPopUpNativo, Value);
  }
  HRESULT STDMETHODCALLTYPE put_AbrirPopUpNativo(VARIANT_BOOL Value) override {
    return PutValue(*fCfg, &A::put_AbrirPopUpNativo, Value);
  }
  HRESULT STDMETHODCALLTYPE get_ExibirMensagemGpplus(VARIANT_BOOL* Value) override {
    return GetValue(*fCfg, &A::get_ExibirMensagemGpplus, Value);
  }
  HRESULT STDMETHODCALLTYPE put_ExibirMensagemGpplus(VARIANT_BOOL Value) override {
    return PutValue(*fCfg, &A::put_ExibirMensagemGpplus, Value);
  }

 private:
  // Held for the shell's lifetime; released with the shell, the adapter then lives on only if
  // another holder keeps it.
  Adapter fCfg;
};

// The multi-card, card-data and printing companions and the approved-operation
// object created by a client: bound to no control (and, for the last, holding
// no response), so their members fail with the adapter's error record.
class TMultiTefObject final : public TVexaObject<::IzorTefMultiTef, CLSID_zorTefMultVexa> {
 public:
  using Adapter = std::shared_ptr<vexa::automation::IzorTefMultiTef>;
  // Moves the adapter into fMulti; the three methods dereference it unchecked, so it must not be
  // null.
  explicit TMultiTefObject(Adapter adapter) : fMulti(std::move(adapter)) {}

  // The quantity goes to the adapter unchanged, with no range check here. Done turns the adapter's
  // result into the HRESULT the client receives, the same way for all three methods.
  HRESULT STDMETHODCALLTYPE Iniciar(LONG aQtdCartoes) override { return Done(fMulti->Iniciar(aQtdCartoes)); }
  HRESULT STDMETHODCALLTYPE ConfirmarPagamentos() override { return Done(fMulti->ConfirmarPagamentos()); }
  HRESULT STDMETHODCALLTYPE CancelarPagamentos() override { return Done(fMulti->CancelarPagamentos()); }

 private:
  Adapter fMulti;
};

// The card-data companion: each property forwards to the same-named getter or setter of
// IzorTefCartao through the base's helpers. BSTR properties use GetText/PutText and LONG or enum
// properties use GetValue/PutValue.
class TCartaoObject final : public TVexaObject<::IzorTefCartao, CLSID_zorTefCartaoX> {
  using A = vexa::automation::IzorTefCartao;

 public:
  using Adapter = std::shared_ptr<A>;
  explicit TCartaoObject(Adapter adapter) : fCartao(std::move(adapter)) {}

  HRESULT STDMETHODCALLTYPE get_CreditoDataVencimento(BSTR* Value) override {
    return GetText(*fCartao, &A::get_CreditoDataVencimento, Value);
  }
  HRESULT STDMETHODCALLTYPE put_CreditoDataVencimento(BSTR Value) override {
    return PutText(*fCartao, &A::put_CreditoDataVencimento, Value);
  }
  HRESULT STDMETHODCALLTYPE get_NumeroCartao(BSTR* Value) override {
    return GetText(*fCartao, &A::get_NumeroCartao, Value);
  }
  HRESULT STDMETHODCALLTYPE put_NumeroCartao(BSTR Value) override {
    return PutText(*fCartao, &A::put_NumeroCartao, Value);
  }
  // The COM enum type is passed straight to GetValue, the same path as the LONG properties.
  HRESULT STDMETHODCALLTYPE get_CreditoTipoParcelamento(::TParcelamento* Value) override {
    return GetValue(*fCartao, &A::get_CreditoTipoParcelamento, Value);
  }
  HRESULT STDMETHODCALLTYPE put_CreditoTipoParcelamento(::TParcelamento Value) override {
    return PutValue(*fCartao, &A::put_CreditoTipoParcelamento, Value);
  }
  HRESULT STDMETHODCALLTYPE get_CrediarioDataVencimento(BSTR* Value) override {
    return GetText(*fCartao, &A::get_CrediarioDataVencimento, Value);
  }
  HRESULT STDMETHODCALLTYPE put_CrediarioDataVencimento(BSTR Value) override {
    return PutText(*fCartao, &A::put_CrediarioDataVencimento, Value);
  }
  HRESULT STDMETHODCALLTYPE get_CrediarioDiaParcela(LONG* Value) override {
    return GetValue(*fCartao, &A::get_CrediarioDiaParcela, Value);
  }
  HRESULT STDMETHODCALLTYPE put_CrediarioDiaParcela(LONG Value) override {
    return PutValue(*fCartao, &A::put_CrediarioDiaParcela, Value);
  }
  HRESULT STDMETHODCALLTYPE get_CreditoCodigoSeguranca(BSTR* Value) override {
    return GetText(*fCartao, &A::get_CreditoCodigoSeguranca, Value);
  }
  HRESULT STDMETHODCALLTYPE put_CreditoCodigoSeguranca(BSTR Value) override {
    return PutText(*fCartao, &A::put_CreditoCodigoSeguranca, Value);
  }

 private:
  Adapter fCartao;
};

// The printing object serves IzorTefImpressao2 (and so IzorTefImpressao,
// whose slots it begins with); its dispatch knows UltimoErro.
class TImpressaoObject final
    : public TVexaObject<::IzorTefImpressao2, CLSID_zorTefImpressaoX, ::IzorTefImpressao> {
  using A = vexa::automation::IzorTefImpressao;
  using A2 = vexa::automation::IzorTefImpressao2;

 public:
  using Adapter = std::shared_ptr<A>;
  // fImpressao is declared before fImpressao2, so it is initialised first. The cast then reads the
  // member rather than the moved-from parameter. dynamic_pointer_cast shares ownership with
  // fImpressao and gives null when the adapter does not implement IzorTefImpressao2.
  explicit TImpressaoObject(Adapter adapter)
      : fImpressao(std::move(adapter)), fImpressao2(std::dynamic_pointer_cast<A2>(fImpressao)) {}

  HRESULT STDMETHODCALLTYPE get_UltimoErro(BSTR* Value) override {
    // Only UltimoErro needs the second interface; every other property works on fImpressao
    // whatever the cast gave.
    if (!fImpressao2) {
      // Clears the out parameter before failing, so a client that reads it after E_NOTIMPL gets a
      // null BSTR. A null Value is left alone here.
      if (Value != nullptr) *Value = nullptr;
      return E_NOTIMPL;
    }
    // Reached only when the cast succeeded; the getter is taken from A2, so GetText is
    // instantiated for that adapter type.
    return GetText(*fImpressao2, &A2::get_UltimoErro, Value);
  }

  HRESULT STDMETHODCALLTYPE get_NomeImpressora(BSTR* Value) override {
    return GetText(*fImpressao, &A::get_NomeImpressora, Value);
  }
  HRESULT STDMETHODCALLTYPE put_NomeImpressora(BSTR Value) override {
    return PutText(*fImpressao, &A::put_NomeImpressora, Value);
  }
  HRESULT STDMETHODCALLTYPE get_ModeloRtm(BSTR* Value) override { return GetText(*fImpressao, &A::get_ModeloRtm, Value); }
  HRESULT STDMETHODCALLTYPE put_ModeloRtm(BSTR Value) override { return PutText(*fImpressao, &A::put_ModeloRtm, Value); }
  HRESULT STDMETHODCALLTYPE get_DiretorioImpressao(BSTR* Value) override {
    return GetText(*fImpressao, &A::get_DiretorioImpressao, Value);
  }
  HRESULT STDMETHODCALLTYPE put_DiretorioImpressao(BSTR Value) override {
    return PutText(*fImpressao, &A::put_DiretorioImpressao, Value);
  }
  // Enum properties use GetValue/PutValue on the base adapter, as the LONG and VARIANT_BOOL ones
  // do.
  HRESULT STDMETHODCALLTYPE get_ModoExportacao(::TmodoExportacao* Value) override {
    return GetValue(*fImpressao, &A::get_ModoExportacao, Value);
  }
  HRESULT STDMETHODCALLTYPE put_ModoExportacao(::TmodoExportacao Value) override {
    return PutValue(*fImpressao, &A::put_ModoExportacao, Value);
  }
  HRESULT STDMETHODCALLTYPE get_ModoImpressao(::TModoImpressao* Value) override {
    return GetValue(*fImpressao, &A::get_ModoImpressao, Value);
  }
  HRESULT STDMETHODCALLTYPE put_ModoImpressao(::TModoImpressao Value) override {
    return PutValue(*fImpressao, &A::put_ModoImpressao, Value);
  }
  HRESULT STDMETHODCALLTYPE get_ImpressaoAutomatica(VARIANT_BOOL* Value) override {
    return GetValue(*fImpressao, &A::get_ImpressaoAutomatica, Value);
  }
  HRESULT STDMETHODCALLTYPE put_ImpressaoAutomatica(VARIANT_BOOL Value) override {
    return PutValue(*fImpressao, &A::put_ImpressaoAutomatica, Value);
  }

 private:
  // Owns the adapter; fImpressao2, when not null, points to the same object and shares this
  // ownership.
  Adapter fImpressao;
  std::shared_ptr<A2> fImpressao2;
};

// Getters only: the approved-operation object offers no setters, so every property is read-only
// through this shell.
class TRespostaObject final
    : public TVexaObject<::IzorRespostaOperacaoAprovada, CLSID_zorRespostaOperacaoAprovadaX> {
  using A = vexa::automation::IzorRespostaOperacaoAprovada;

 public:
  using Adapter = std::shared_ptr<A>;
  explicit TRespostaObject(Adapter adapter) : fResposta(std::move(adapter)) {}

  // Each text goes through GetText with the matching getter of IzorRespostaOperacaoAprovada.
  HRESULT STDMETHODCALLTYPE get_CodigoAutorizacaoAdquirente(BSTR* Value) override {
    return GetText(*fResposta, &A::get_CodigoAutorizacaoAdquirente, Value);
  }
  HRESULT STDMETHODCALLTYPE get_CupomCliente(BSTR* Value) override {
    return GetText(*fResposta, &A::get_CupomCliente, Value);
  }
  HRESULT STDMETHODCALLTYPE get_CupomLojista(BSTR* Value) override {
    return GetText(*fResposta, &A::get_CupomLojista, Value);
  }
  HRESULT STDMETHODCALLTYPE get_CupomReduzido(BSTR* Value) override {
    return GetText(*fResposta, &A::get_CupomReduzido, Value);
  }
  HRESULT STDMETHODCALLTYPE get_NomeAdquirente(BSTR* Value) override {
    return GetText(*fResposta, &A::get_NomeAdquirente, Value);
  }
  HRESULT STDMETHODCALLTYPE get_NomeBandeiraCartao(BSTR* Value) override {
    return GetText(*fResposta, &A::get_NomeBandeiraCartao, Value);
  }
  HRESULT STDMETHODCALLTYPE get_NumeroControle(BSTR* Value) override {
    return GetText(*fResposta, &A::get_NumeroControle, Value);
  }
  HRESULT STDMETHODCALLTYPE get_DataHoraAutorizacao(BSTR* Value) override {
    return GetText(*fResposta, &A::get_DataHoraAutorizacao, Value);
  }
  // The single numeric property of the response, so it alone uses GetValue.
  HRESULT STDMETHODCALLTYPE get_CodigoBandeiraCartao(LONG* Value) override {
    return GetValue(*fResposta, &A::get_CodigoBandeiraCartao, Value);
  }
  HRESULT STDMETHODCALLTYPE get_NumeroCartaoCliente(BSTR* Value) override {
    return GetText(*fResposta, &A::get_NumeroCartaoCliente, Value);
  }
  HRESULT STDMETHODCALLTYPE get_NumeroAfiliacao(BSTR* Value) override {
    return GetText(*fResposta, &A::get_NumeroAfiliacao, Value);
  }

 private:
  // Must not be null: each getter dereferences it without a check.
  Adapter fResposta;
};

using TRetornoLojistaObject = TRetornoViaObject<::IRetornoLojista, vexa::automation::IRetornoLojista, CLSID_zorRetornoLojistaX>;
using TRetornoClienteObject = TRetornoViaObject<::IRetornoCliente, vexa::automation::IRetornoCliente, CLSID_zorRetornoClienteX>;

}  // namespace vexa::automation::com
