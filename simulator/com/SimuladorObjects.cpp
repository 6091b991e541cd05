/*
 * Serves the provider's COM interfaces over the simulator's C++ objects, one wrapper class per
 * provider class. Every wrapper derives from TObjeto, which keeps the live-object count, answers
 * IDispatch through the simulator's own type library over the object's dual interfaces, and
 * resolves QueryInterface against the identities the published type library gives. The settings,
 * details and PIN-pad request wrappers pass each setter to their simulator object and keep the
 * value for the getter. TCliente accepts those wrappers back only when a private IID query shows
 * this server made them. Each member runs through Chamar, under the process-wide lock, where an
 * exception becomes a failing HRESULT with error information.
 */
#include "simulator/com/SimuladorObjects.h"

#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/ComError.h"
#include "common/TextUtils.h"
#include "platform/win32/com/ComObject.h"
#include "platform/win32/com/ComRef.h"
#include "platform/win32/com/ComText.h"
#include "platform/win32/com/SimulatedProviderMarker.h"
#include "platform/win32/com/TypeInfoDispatch.h"

namespace vexa::sim::com {
namespace {

// Asked of an object of this server for the object itself: how a details,
// settings or request object handed back to the client is recognised.
// {1323D253-EFB6-497F-8E88-8984E64F54F8}
const IID kIidObjetoSimulador = {0x1323d253, 0xefb6, 0x497f, {0x8e, 0x88, 0x89, 0x84, 0xe6, 0x4f, 0x54, 0xf8}};

// Sets the thread's error information: `description`, the interface `iid`
// and the source "VexaSimulador".
void PublicarErro(const std::u16string& description, REFIID iid) {
  // With IID_NULL, which Novo passes, the published library is not asked and IID_NULL itself is
  // reported. Otherwise the identity that the published library gives the interface is preferred,
  // so the error names the IID the client asked by.
  const TPublicada p = IsEqualGUID(iid, IID_NULL) ? TPublicada{} : Publicada(iid);
  platform::com::SetComErrorInfo(p.existe ? p.iid : iid, u"VexaSimulador", description);
}

// Runs `body` under the lock; a failure becomes a failing HRESULT with the
// thread's error information.
template <class F>
HRESULT Chamar(REFIID iid, F&& body) {
  // The lock lives inside the try, so unwinding releases it before a handler runs; PublicarErro
  // then takes it again through Publicada, which the recursive lock allows.
  try {
    TTrava trava;
    body();
    return S_OK;
  } catch (const EComError& e) {
    // A zero or positive status would read as success, so E_FAIL is answered instead. For example,
    // E_INVALIDARG from ObjetoEstranho passes through unchanged, while a status of 1 becomes
    // E_FAIL.
    const HRESULT hr = e.Status() < 0 ? static_cast<HRESULT>(e.Status()) : E_FAIL;
    PublicarErro(e.Message(), iid);
    return hr;
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, so running out of memory answers E_OUTOFMEMORY and sets no
    // error information.
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    PublicarErro(U16(e.what()), iid);
    return E_FAIL;
  } catch (...) {
    // Exceptions of any other type answer E_UNEXPECTED and set no error information.
    return E_UNEXPECTED;
  }
}

// Answers `*out` with what `get` returns, run as Chamar runs its body;
// `*out` is cleared first and stays so (0 or null) when the call fails.
template <class T, class F>
HRESULT Responder(REFIID iid, T* out, F&& get) {
  // The out pointer is checked before the lock is taken or the simulator is called.
  if (out == nullptr) return E_POINTER;
  *out = T{};
  // `*out` is written only after `get` returns, so a throwing getter leaves the cleared value, for
  // example a null BSTR the caller need not free.
  return Chamar(iid, [&] { *out = get(); });
}

using platform::com::ComObject;
using platform::com::ComRef;
using platform::com::FromBstr;
using platform::com::HiddenIface;
using platform::com::Iface;

// A new BSTR holding `s`; throws std::bad_alloc when out of memory.
BSTR NovoBstr(const std::u16string& s) {
  // A null from NewBstr becomes std::bad_alloc, which Chamar answers as E_OUTOFMEMORY.
  BSTR b = platform::com::NewBstr(s);
  if (b == nullptr) throw std::bad_alloc();
  return b;
}

// What kIidObjetoSimulador answers: the object as this server knows it.
class TObjetoDoServidor {
 public:
  // Lets DesteServidor's dynamic_cast reach the concrete wrapper class from this base.
  virtual ~TObjetoDoServidor() = default;
  // The object's IUnknown (no reference added).
  virtual IUnknown* Identidade() = 0;
};

// What every object shares: the reference count, the live-object counts, and
// IDispatch over the dual interfaces the object offers (tried in order, the
// DISPIDs of the interfaces being distinct). QueryInterface answers IUnknown,
// IDispatch and ISupportErrorInfo from the table `Rows`, the object itself
// as this server knows it, and any other interface as the published type
// library names it (see SimuladorObjects.h).
template <class... Rows>
class TObjeto : public ComObject<Rows...>, public TObjetoDoServidor {
 public:
  // The live count decides when ObjetoDestruido drops the simulator state, so every wrapper is
  // counted from its construction to its destruction.
  TObjeto() { ObjetoCriado(); }
  ~TObjeto() override { ObjetoDestruido(); }

  // Gives DesteServidor a way to release the reference that its kIidObjetoSimulador query added.
  IUnknown* Identidade() override { return this->Unknown(); }

  // The IDispatch members only delegate to the helpers below; every LCID is ignored.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return Contagem(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override { return Tipo(index, info); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return Nomes(riid, names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argError) override {
    return Invocar(id, riid, flags, params, result, exception, argError);
  }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override { return SuportaErro(riid); }

 protected:
  // The dual interfaces offered, the default first.
  virtual std::vector<std::pair<IID, IUnknown*>> Duais() = 0;

  void* QueryMore(REFIID riid) override {
    // The answer is the TObjetoDoServidor subobject and not a COM interface, so a caller may only
    // static_cast it back to that type.
    if (IsEqualGUID(riid, kIidObjetoSimulador)) return static_cast<TObjetoDoServidor*>(this);
    return Publicado(riid);
  }
  // The state may go with the last object.
  void Destroy() override {
    // The destructor's members include shared_ptrs to simulator objects, and ObjetoDestruido may
    // delete the state they belong to. Holding the lock across the whole delete keeps both steps
    // inside one critical section.
    TTrava trava;
    delete this;
  }

  // IID_NULL never matches, even though unread published entries carry it as their identity.
  void* Publicado(REFIID riid) {
    if (IsEqualGUID(riid, IID_NULL)) return nullptr;
    const auto duais = Duais();
    const bool publica = TemTiposPublicados();
    for (const auto& [iid, itf] : duais) {
      if (!publica) {
        // No published library: the identities the provider publishes, by IDispatch.
        if (IsEqualGUID(iid, riid)) return duais.front().second;
        continue;
      }
      // With a library, each offered dual is looked up by name. For example, on a denial step
      // whose duals are {IProviderIteration, IProviderDenial}, the published IID of
      // IProviderDenial answers the IProviderDenial vtable when that library has it as dual, and
      // the IProviderIteration pointer (the object's IDispatch) when it is a dispinterface.
      const TPublicada p = Publicada(iid);
      if (p.existe && IsEqualGUID(p.iid, riid)) return p.despacho ? duais.front().second : itf;
    }
    return nullptr;
  }
  HRESULT Contagem(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = TemTiposPublicados() ? 1 : 0;
    return S_OK;
  }
  HRESULT Tipo(UINT index, ITypeInfo** info) {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (!TemTiposPublicados()) return E_NOTIMPL;
    if (index != 0) return DISP_E_BADINDEX;
    *info = TipoPublicado(Duais().front().first);
    return *info != nullptr ? S_OK : TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT Nomes(REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) {
    // IDispatch requires IID_NULL here; any other riid is refused before any lookup.
    if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    HRESULT hr = DISP_E_UNKNOWNNAME;
    // Each dual is tried in turn, and the first that knows the name answers. Because the DISPIDs
    // of the duals are distinct, an id found here reaches exactly one interface in Invocar.
    for (const auto& [iid, unused] : Duais()) {
      ITypeInfo* info = TipoVtable(iid);
      // A dual missing from the simulator's own library stops the search instead of skipping to
      // the next dual.
      if (info == nullptr) return TYPE_E_ELEMENTNOTFOUND;
      hr = platform::com::GetIDsOfNamesFrom(info, riid, names, count, ids);
      if (hr != DISP_E_UNKNOWNNAME) return hr;
    }
    return hr;
  }
  HRESULT Invocar(DISPID id, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                  UINT* argError) {
    if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // If no dual knows the id, or there are no duals, DISP_E_MEMBERNOTFOUND is what remains.
    HRESULT hr = DISP_E_MEMBERNOTFOUND;
    for (const auto& [iid, itf] : Duais()) {
      ITypeInfo* info = TipoVtable(iid);
      if (info == nullptr) return TYPE_E_ELEMENTNOTFOUND;
      // The call is made on the vtable of the dual that holds the id, so `itf` must be the pointer
      // for `iid`.
      hr = platform::com::InvokeFrom(itf, info, id, riid, flags, params, result, exception, argError);
      if (hr != DISP_E_MEMBERNOTFOUND) return hr;
    }
    return hr;
  }
  template <class T>
  HRESULT Ler(T* out, const T& value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }
  HRESULT SuportaErro(REFIID riid) {
    // IDispatch is always supported, since every object offers it. Each dual counts by its
    // internal and by its published identity; anything else gets S_FALSE.
    if (IsEqualGUID(riid, IID_IDispatch)) return S_OK;
    for (const auto& [iid, unused] : Duais()) {
      if (IsEqualGUID(iid, riid)) return S_OK;
      const TPublicada p = Publicada(iid);
      if (p.existe && IsEqualGUID(p.iid, riid)) return S_OK;
    }
    return S_FALSE;
  }
};

// An object with one dual interface `Itf`, also answered for the identities
// `Extras`.
template <class Itf, class... Extras>
class TObjetoSimples : public TObjeto<Iface<Itf, IDispatch, Extras...>, Iface<ISupportErrorInfo>> {
 protected:
  // A single dual, so Publicado's front pointer and the offered pointer are the same.
  std::vector<std::pair<IID, IUnknown*>> Duais() override { return {{__uuidof(Itf), static_cast<Itf*>(this)}}; }
  template <class F>
  HRESULT Chamada(F&& body) {
    // Error information for these wrappers always names their one interface `Itf`.
    return Chamar(__uuidof(Itf), std::forward<F>(body));
  }
  template <class T, class F>
  HRESULT Resultado(T* out, F&& get) {
    return Responder(__uuidof(Itf), out, std::forward<F>(get));
  }
};

// --- settings, details and PIN-pad request: what the client sets goes to the
// simulator's object and is kept for the readers ----------------------------

class TConfiguracoes : public TObjetoSimples<::IConfiguracoes> {
 public:
  // Filled by Novo right after construction, before any client sees the object.
  std::shared_ptr<cappta::IConfiguracoes> sim;
  VARIANT_BOOL show = VARIANT_FALSE;
  HRESULT STDMETHODCALLTYPE get_ShowOwnMessages(VARIANT_BOOL* value) override { return Ler(value, show); }
  HRESULT STDMETHODCALLTYPE SetShowOwnMessages(VARIANT_BOOL value) override {
    return Chamada([&] {
      // The simulator is called first, so if it throws, `show` keeps its old value and the getter
      // reports only values the simulator accepted.
      sim->SetShowOwnMessages(value != VARIANT_FALSE);
      // Any non-zero VARIANT_BOOL is stored as VARIANT_TRUE, so a client that set 1 reads back -1.
      show = value != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
    });
  }
};

class TDetalhesCredito : public TObjetoSimples<::IDetalhesCredito> {
 public:
  std::shared_ptr<cappta::IDetalhesCredito> sim;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  long financing = 0;
  long count = 0;
  HRESULT STDMETHODCALLTYPE get_InstallmentsEnabled(VARIANT_BOOL* value) override { return Ler(value, enabled); }
  HRESULT STDMETHODCALLTYPE SetInstallmentsEnabled(VARIANT_BOOL value) override {
    return Chamada([&] {
      sim->SetInstallmentsEnabled(value != VARIANT_FALSE);
      enabled = value != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
    });
  }
  HRESULT STDMETHODCALLTYPE get_FinancingType(long* value) override { return Ler(value, financing); }
  HRESULT STDMETHODCALLTYPE SetFinancingType(long value) override {
    // Same order as the other setters: the simulator may refuse, and only an accepted value is
    // kept.
    return Chamada([&] {
      sim->SetFinancingType(value);
      financing = value;
    });
  }
  HRESULT STDMETHODCALLTYPE get_InstallmentCount(long* value) override { return Ler(value, count); }
  HRESULT STDMETHODCALLTYPE SetInstallmentCount(long value) override {
    return Chamada([&] {
      sim->SetInstallmentCount(value);
      count = value;
    });
  }
};

class TDetalhesCrediario : public TObjetoSimples<::IDetalhesCrediario> {
 public:
  std::shared_ptr<cappta::IDetalhesCrediario> sim;
  long count = 0;
  HRESULT STDMETHODCALLTYPE get_InstallmentCount(long* value) override { return Ler(value, count); }
  HRESULT STDMETHODCALLTYPE SetInstallmentCount(long value) override {
    return Chamada([&] {
      sim->SetInstallmentCount(value);
      count = value;
    });
  }
};

class TRequisicaoPinpad : public TObjetoSimples<::IRequisicaoInformacaoPinpad> {
 public:
  // Handed to the simulator's ReadPinPad by TCliente after DesteServidor has recognised the
  // request.
  std::shared_ptr<cappta::IRequisicaoInformacaoPinpad> sim;
  long kind = 0;
  HRESULT STDMETHODCALLTYPE get_DataKind(long* value) override { return Ler(value, kind); }
  HRESULT STDMETHODCALLTYPE SetDataKind(long value) override {
    return Chamada([&] {
      sim->SetDataKind(value);
      kind = value;
    });
  }
};

// The simulator's object behind `object`, when `object` is one of this
// server's objects of class `T`; null otherwise.
template <class T>
T* DesteServidor(IUnknown* object) {
  // Null and foreign objects give null, which each TCliente caller turns into E_INVALIDARG.
  if (object == nullptr) return nullptr;
  void* self = nullptr;
  if (FAILED(object->QueryInterface(kIidObjetoSimulador, &self)) || self == nullptr) return nullptr;
  auto* base = static_cast<TObjetoDoServidor*>(self);
  // The reference the query added goes; `object` keeps the object alive.
  ComRef<IUnknown>::Adopt(base->Identidade()).Reset();
  // Another class of this server also gives null; for example, a TDetalhesCrediario passed to
  // StartCreditPayment.
  return dynamic_cast<T*>(base);
}

// --- one step of an operation -----------------------------------------------

// IUnknown and IDispatch are its IProviderIteration; the interface of the
// step's kind is answered as the published type library names it.
class TIteracao : public TObjeto<Iface<::IProviderIteration, IDispatch>, HiddenIface<::IRespostaOperacaoAprovada>,
                                 HiddenIface<::IProviderDenial>, HiddenIface<::IProviderMessage>,
                                 HiddenIface<::IProviderQuestion>, HiddenIface<::IProviderQuery>,
                                 Iface<ISupportErrorInfo>> {
 public:
  // Reads the step's kind and takes the simulator's object of its kind.
  explicit TIteracao(std::shared_ptr<cappta::IProviderIteration> sim) : sim_(std::move(sim)) {
    // Each view is read once, at construction. DoTipo later picks the first that is non-null, in
    // the order approved, denial, message, question, query.
    kind_ = sim_->Kind();
    resposta_ = sim_->AsRespostaOperacaoAprovada();
    negacao_ = sim_->AsDenial();
    mensagem_ = sim_->AsMessage();
    pergunta_ = sim_->AsQuestion();
    consulta_ = sim_->AsQuery();
  }

  HRESULT STDMETHODCALLTYPE get_Kind(long* value) override { return Ler(value, kind_); }

  // IRespostaOperacaoAprovada
  using R = cappta::IRespostaOperacaoAprovada;
  HRESULT STDMETHODCALLTYPE get_CodigoAutorizacaoAdquirente(BSTR* v) override {
    return Texto(v, &R::CodigoAutorizacaoAdquirente);
  }
  HRESULT STDMETHODCALLTYPE get_CupomCliente(BSTR* v) override { return Texto(v, &R::CupomCliente); }
  HRESULT STDMETHODCALLTYPE get_CupomLojista(BSTR* v) override { return Texto(v, &R::CupomLojista); }
  HRESULT STDMETHODCALLTYPE get_CupomReduzido(BSTR* v) override { return Texto(v, &R::CupomReduzido); }
  HRESULT STDMETHODCALLTYPE get_DataHoraAutorizacao(DATE* v) override {
    // Errors from the approved-answer readers name IRespostaOperacaoAprovada, whatever the step's
    // own kind.
    return Responder(__uuidof(::IRespostaOperacaoAprovada), v, [&] { return resposta_->DataHoraAutorizacao(); });
  }
  HRESULT STDMETHODCALLTYPE get_NomeAdquirente(BSTR* v) override { return Texto(v, &R::NomeAdquirente); }
  HRESULT STDMETHODCALLTYPE get_NomeBandeiraCartao(BSTR* v) override { return Texto(v, &R::NomeBandeiraCartao); }
  // The reserved slots keep the vtable layout and do nothing but answer E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE Reservado14() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reservado15() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NumeroControle(BSTR* v) override { return Texto(v, &R::NumeroControle); }
  HRESULT STDMETHODCALLTYPE get_CodigoBandeiraCartao(long* v) override {
    return Responder(__uuidof(::IRespostaOperacaoAprovada), v, [&] { return resposta_->CodigoBandeiraCartao(); });
  }
  HRESULT STDMETHODCALLTYPE get_NumeroCartaoCliente(BSTR* v) override { return Texto(v, &R::NumeroCartaoCliente); }
  HRESULT STDMETHODCALLTYPE get_NumeroAfiliacao(BSTR* v) override { return Texto(v, &R::NumeroAfiliacao); }

  // IProviderDenial
  HRESULT STDMETHODCALLTYPE get_Code(long* v) override {
    return Responder(__uuidof(::IProviderDenial), v, [&] { return negacao_->Code(); });
  }
  HRESULT STDMETHODCALLTYPE get_Reason(BSTR* v) override {
    return Responder(__uuidof(::IProviderDenial), v, [&] { return NovoBstr(negacao_->Reason()); });
  }

  // IProviderMessage, IProviderQuestion and IProviderQuery: the step's text
  // (only the interface of the step's kind is offered).
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* v) override {
    // The error IID is that of the step's kind, so a message step reports IProviderMessage.
    return Responder(DoTipo().first, v, [&] {
      // The same precedence as DoTipo (message, then question, then query), so the text matches
      // the interface offered.
      return NovoBstr(mensagem_ ? mensagem_->Text() : pergunta_ ? pergunta_->Text() : consulta_->Text());
    });
  }
  HRESULT STDMETHODCALLTYPE Reservado7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reservado8() override { return E_NOTIMPL; }

 protected:
  std::vector<std::pair<IID, IUnknown*>> Duais() override {
    // IProviderIteration comes first so that it is the default dual: the one behind IDispatch,
    // GetTypeInfo and the dispinterface answers.
    std::vector<std::pair<IID, IUnknown*>> duais{
        {__uuidof(::IProviderIteration), static_cast<::IProviderIteration*>(this)}};
    auto [iid, itf] = DoTipo();
    // A step with none of the kind views offers only IProviderIteration.
    if (itf != nullptr) duais.emplace_back(iid, itf);
    return duais;
  }

 private:
  // The interface of the step's kind, when the simulator's step offers it.
  std::pair<IID, IUnknown*> DoTipo() {
    if (resposta_) return {__uuidof(::IRespostaOperacaoAprovada), static_cast<::IRespostaOperacaoAprovada*>(this)};
    if (negacao_) return {__uuidof(::IProviderDenial), static_cast<::IProviderDenial*>(this)};
    if (mensagem_) return {__uuidof(::IProviderMessage), static_cast<::IProviderMessage*>(this)};
    if (pergunta_) return {__uuidof(::IProviderQuestion), static_cast<::IProviderQuestion*>(this)};
    if (consulta_) return {__uuidof(::IProviderQuery), static_cast<::IProviderQuery*>(this)};
    return {IID_NULL, nullptr};
  }

  HRESULT Texto(BSTR* v, std::u16string (R::*get)()) {
    // The getter is a pointer to a member of the simulator's interface, so this one helper serves
    // every string reader of the approved answer.
    return Responder(__uuidof(::IRespostaOperacaoAprovada), v, [&] { return NovoBstr(((*resposta_).*get)()); });
  }

  std::shared_ptr<cappta::IProviderIteration> sim_;
  long kind_ = 0;
  std::shared_ptr<cappta::IRespostaOperacaoAprovada> resposta_;
  std::shared_ptr<cappta::IProviderDenial> negacao_;
  std::shared_ptr<cappta::IProviderMessage> mensagem_;
  std::shared_ptr<cappta::IProviderQuestion> pergunta_;
  std::shared_ptr<cappta::IProviderQuery> consulta_;
};

// --- the client ---------------------------------------------------------------

// The failure of an argument object that is not one of this server's.
[[noreturn]] void ObjetoEstranho(const char16_t* what) {
  // E_INVALIDARG is negative, so Chamar passes it through unchanged along with `what` as the error
  // description.
  throw EComError(static_cast<std::int32_t>(E_INVALIDARG), what);
}

// Makes itself known as the simulator (platform/win32/com/SimulatedProviderMarker.h).
class TCliente : public TObjetoSimples<::IClienteCappta, platform::com::ISimulatedProviderMarker> {
 public:
  std::shared_ptr<cappta::IClienteCappta> sim;

  HRESULT STDMETHODCALLTYPE StartCancellation(BSTR password, BSTR controlNumber, long* result) override {
    return Resultado(result, [&] { return sim->StartCancellation(FromBstr(password), FromBstr(controlNumber)); });
  }
  HRESULT STDMETHODCALLTYPE StartDebitPayment(double amount, long* result) override {
    return Resultado(result, [&] { return sim->StartDebitPayment(amount); });
  }
  HRESULT STDMETHODCALLTYPE StartStoreCreditPayment(double amount, IDispatch* details, long* result) override {
    return Resultado(result, [&] {
      auto* d = DesteServidor<TDetalhesCrediario>(details);
      // The check comes before the simulator is called, so no payment starts with foreign details.
      if (d == nullptr) ObjetoEstranho(u"Os detalhes do crediário não foram criados por este provedor");
      // What is passed is the simulator object that the client configured through
      // TDetalhesCrediario's setters, not the COM wrapper.
      return sim->StartStoreCreditPayment(amount, d->sim);
    });
  }
  HRESULT STDMETHODCALLTYPE StartCreditPayment(double amount, IDispatch* details, long* result) override {
    return Resultado(result, [&] {
      auto* d = DesteServidor<TDetalhesCredito>(details);
      if (d == nullptr) ObjetoEstranho(u"Os detalhes do crédito não foram criados por este provedor");
      return sim->StartCreditPayment(amount, d->sim);
    });
  }
  HRESULT STDMETHODCALLTYPE StartReprint(BSTR controlNumber, long copy, long* result) override {
    return Resultado(result, [&] { return sim->StartReprint(FromBstr(controlNumber), copy); });
  }
  HRESULT STDMETHODCALLTYPE StartReprintLast(long copy, long* result) override {
    return Resultado(result, [&] { return sim->StartReprintLast(copy); });
  }
  HRESULT STDMETHODCALLTYPE StartMultiCardSession(long cardCount, long* result) override {
    return Resultado(result, [&] { return sim->StartMultiCardSession(cardCount); });
  }
  HRESULT STDMETHODCALLTYPE ConfirmPayments(long* result) override {
    return Resultado(result, [&] { return sim->ConfirmPayments(); });
  }
  HRESULT STDMETHODCALLTYPE UndoPayments(long* result) override {
    return Resultado(result, [&] { return sim->UndoPayments(); });
  }
  HRESULT STDMETHODCALLTYPE SendAnswer(BSTR answer, long action, long* result) override {
    return Resultado(result, [&] { return sim->SendAnswer(FromBstr(answer), action); });
  }
  HRESULT STDMETHODCALLTYPE Authenticate(BSTR cnpj, long terminal, BSTR key, long* code) override {
    return Resultado(code, [&] { return sim->Authenticate(FromBstr(cnpj), terminal, FromBstr(key)); });
  }
  HRESULT STDMETHODCALLTYPE NextIteration(IDispatch** iteration) override {
    return Resultado(iteration, [&] {
      // The simulator's step is taken first, so a throw there creates no wrapper. The double cast
      // picks the IDispatch of the IProviderIteration base, the default dual.
      return static_cast<IDispatch*>(static_cast<::IProviderIteration*>(new TIteracao(sim->NextIteration())));
    });
  }
  HRESULT STDMETHODCALLTYPE ReadPinPad(IDispatch* request, BSTR* data) override {
    return Resultado(data, [&] {
      auto* r = DesteServidor<TRequisicaoPinpad>(request);
      if (r == nullptr) ObjetoEstranho(u"A requisição do PIN pad não foi criada por este provedor");
      // The simulator's answer is copied into a new BSTR, which the caller owns.
      return NovoBstr(sim->ReadPinPad(r->sim));
    });
  }
  HRESULT STDMETHODCALLTYPE ApplySettings(IDispatch* settings, long* result) override {
    return Resultado(result, [&] {
      auto* c = DesteServidor<TConfiguracoes>(settings);
      if (c == nullptr) ObjetoEstranho(u"As configurações não foram criadas por este provedor");
      return sim->ApplySettings(c->sim);
    });
  }
};

// Makes the COM object of class `T` over the simulator's new object.
template <class T, class Make>
HRESULT Novo(REFIID riid, void** ppv, Make&& make) {
  ComRef<T> object;
  // The lock is already held here when Simulador takes it, and the first creation reads the files
  // beside the host, where a read error becomes this call's failure.
  HRESULT hr = Chamar(IID_NULL, [&] {
    // The simulator object is made before the wrapper, so a failure in either one leaves no
    // half-built COM object behind.
    auto sim = make(Simulador());
    object = ComRef<T>::Adopt(new T());
    // `sim` is set before QueryInterface can hand the object out.
    object->sim = std::move(sim);
  });
  if (FAILED(hr)) return hr;
  // The caller gets its own reference from this query, and `object`'s reference goes at the end of
  // scope, so a refused `riid` leaves no object alive.
  return object->QueryInterface(riid, ppv);
}

}  // namespace

HRESULT CriarObjeto(REFCLSID clsid, REFIID riid, void** ppv) {
  // `*ppv` is cleared before anything else, so every failure below leaves it null.
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  using F = cappta::ICapptaFactory;
  // The CLSID chooses both the wrapper class and which factory method makes its simulator object.
  if (IsEqualCLSID(clsid, __uuidof(::ClienteCappta)))
    return Novo<TCliente>(riid, ppv, [](F& f) { return f.CreateClienteCappta(); });
  if (IsEqualCLSID(clsid, __uuidof(::Configuracoes)))
    return Novo<TConfiguracoes>(riid, ppv, [](F& f) { return f.CreateConfiguracoes(); });
  if (IsEqualCLSID(clsid, __uuidof(::DetalhesCredito)))
    return Novo<TDetalhesCredito>(riid, ppv, [](F& f) { return f.CreateDetalhesCredito(); });
  if (IsEqualCLSID(clsid, __uuidof(::DetalhesCrediario)))
    return Novo<TDetalhesCrediario>(riid, ppv, [](F& f) { return f.CreateDetalhesCrediario(); });
  if (IsEqualCLSID(clsid, __uuidof(::RequisicaoInformacaoPinpad)))
    return Novo<TRequisicaoPinpad>(riid, ppv, [](F& f) { return f.CreateRequisicaoInformacaoPinpad(); });
  // Any CLSID other than these five is refused without touching the simulator.
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace vexa::sim::com
