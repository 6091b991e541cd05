/*
 * Adapts the provider's COM objects to the engine-side `cappta` interfaces. A static installer
 * registers a factory when the module loads. The factory creates each COM class in-process and
 * wraps the raw interface in a struct whose shared pointer calls Release when the last owner goes.
 * Every forwarded call passes its HRESULT to `Check`, which throws `EComError` with the provider's
 * own error description when the interface supports one, or else a system text. Settings, credit
 * details and PIN pad requests handed back to the client must be wrappers this factory made, and
 * `NextIteration` results are narrowed by QueryInterface into the iteration kinds.
 */
#include "automation/com/CapptaClient.h"

#include <oleauto.h>

#include <cwchar>
#include <utility>

#include "Cappta_h.h"
#include "automation/com/ComText.h"
#include "common/ComError.h"

namespace vexa::automation::com {

// Tries the message table for the whole HRESULT first. For a Win32-facility code it then tries the
// plain Win32 code, so 0x80070002 is looked up as 2. Last come two fixed texts and then the hex
// form.
std::u16string SystemErrorText(HRESULT hr) {
  std::u16string text = SystemMessageText(static_cast<DWORD>(hr));
  if (text.empty() && HRESULT_FACILITY(hr) == FACILITY_WIN32) text = SystemMessageText(HRESULT_CODE(hr));
  if (text.empty()) {
    // Codes the system may have no text for (Wine has none for these).
    switch (hr) {
      case REGDB_E_CLASSNOTREG:
        return u"Classe não registrada";
      case E_NOINTERFACE:
        return u"Interface não suportada";
      default:
        break;
    }
    // 32 characters hold "Erro 0x", eight hex digits and the terminator.
    wchar_t code[32];
    swprintf(code, 32, L"Erro 0x%08lX", static_cast<unsigned long>(hr));
    // Relies on wchar_t being 16 bits on Windows, so the buffer reads directly as UTF-16.
    text = reinterpret_cast<const char16_t*>(code);
  }
  return text;
}

// Uses the thread's error record only if `object` is null (a failed creation) or answers S_OK for
// `iid` through ISupportErrorInfo. An object without ISupportErrorInfo counts as not supporting
// it, and an empty description falls back to the system text.
std::u16string ComFailureText(HRESULT hr, IUnknown* object, REFIID iid) {
  bool supported = object == nullptr;
  if (object != nullptr) {
    ISupportErrorInfo* support = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)))) {
      supported = support->InterfaceSupportsErrorInfo(iid) == S_OK;
      support->Release();
    }
  }
  std::u16string description;
  IErrorInfo* info = nullptr;
  // Taken in every case, so that no stale record stays on the thread.
  if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
    BSTR text = nullptr;
    // SysFreeString accepts null, so the free below is safe whether or not GetDescription ran.
    if (supported && SUCCEEDED(info->GetDescription(&text))) description = FromBstr(text);
    SysFreeString(text);
    info->Release();
  }
  return description.empty() ? SystemErrorText(hr) : description;
}

namespace {

// A COM reference owned by a shared pointer: Release when the last owner
// goes.
template <class Itf>
std::shared_ptr<Itf> Own(Itf* p) {
  // The deleter tolerates null, so wrapping a null pointer never calls Release.
  return std::shared_ptr<Itf>(p, [](Itf* q) {
    if (q != nullptr) q->Release();
  });
}

template <class Itf>
void Check(HRESULT hr, const std::shared_ptr<Itf>& object) {
  // Asks ISupportErrorInfo about `Itf`'s own IID, which is the interface the failing call was made
  // on.
  if (FAILED(hr)) throw EComError(static_cast<std::int32_t>(hr), ComFailureText(hr, object.get(), __uuidof(Itf)));
}

// The text of `b` (empty for null); frees `b`.
std::u16string Take(BSTR b) {
  std::u16string s = FromBstr(b);
  SysFreeString(b);
  return s;
}

VARIANT_BOOL Bool(bool v) { return v ? VARIANT_TRUE : VARIANT_FALSE; }

// Reads one text property `get` of `object`.
template <class Itf>
std::u16string ReadText(const std::shared_ptr<Itf>& object, HRESULT (STDMETHODCALLTYPE Itf::*get)(BSTR*)) {
  BSTR value = nullptr;
  // The BSTR is taken and freed before `Check` can throw, so a string returned alongside a failure
  // is still released.
  HRESULT hr = (object.get()->*get)(&value);
  std::u16string text = Take(value);
  Check(hr, object);
  return text;
}

template <class Itf, class T>
T Value(const std::shared_ptr<Itf>& object, HRESULT (STDMETHODCALLTYPE Itf::*get)(T*)) {
  // Value-initialised, so a getter that writes nothing leaves zero.
  T value{};
  Check((object.get()->*get)(&value), object);
  return value;
}

// --- the small objects ----------------------------------------------------------

struct TConfiguracoesCom : cappta::IConfiguracoes {
  // The provider's settings object; `ComOf` hands its raw pointer to `ApplySettings`.
  std::shared_ptr<::IConfiguracoes> com;
  void SetShowOwnMessages(bool v) override { Check(com->SetShowOwnMessages(Bool(v)), com); }
};

struct TDetalhesCreditoCom : cappta::IDetalhesCredito {
  std::shared_ptr<::IDetalhesCredito> com;
  void SetInstallmentsEnabled(bool v) override { Check(com->SetInstallmentsEnabled(Bool(v)), com); }
  void SetFinancingType(std::int32_t v) override { Check(com->SetFinancingType(v), com); }
  void SetInstallmentCount(std::int32_t v) override { Check(com->SetInstallmentCount(v), com); }
};

struct TDetalhesCrediarioCom : cappta::IDetalhesCrediario {
  std::shared_ptr<::IDetalhesCrediario> com;
  void SetInstallmentCount(std::int32_t v) override { Check(com->SetInstallmentCount(v), com); }
};

struct TRequisicaoPinpadCom : cappta::IRequisicaoInformacaoPinpad {
  std::shared_ptr<::IRequisicaoInformacaoPinpad> com;
  void SetDataKind(std::int32_t v) override { Check(com->SetDataKind(v), com); }
};

// Each getter is a separate COM call and may throw on its own; nothing is cached between reads.
struct TRespostaCom : cappta::IRespostaOperacaoAprovada {
  using I = ::IRespostaOperacaoAprovada;
  std::shared_ptr<I> com;
  std::u16string CodigoAutorizacaoAdquirente() override { return ReadText(com, &I::get_CodigoAutorizacaoAdquirente); }
  std::u16string CupomCliente() override { return ReadText(com, &I::get_CupomCliente); }
  std::u16string CupomLojista() override { return ReadText(com, &I::get_CupomLojista); }
  std::u16string CupomReduzido() override { return ReadText(com, &I::get_CupomReduzido); }
  double DataHoraAutorizacao() override { return Value(com, &I::get_DataHoraAutorizacao); }
  std::u16string NomeAdquirente() override { return ReadText(com, &I::get_NomeAdquirente); }
  std::u16string NomeBandeiraCartao() override { return ReadText(com, &I::get_NomeBandeiraCartao); }
  std::u16string NumeroControle() override { return ReadText(com, &I::get_NumeroControle); }
  std::int32_t CodigoBandeiraCartao() override { return Value(com, &I::get_CodigoBandeiraCartao); }
  std::u16string NumeroCartaoCliente() override { return ReadText(com, &I::get_NumeroCartaoCliente); }
  std::u16string NumeroAfiliacao() override { return ReadText(com, &I::get_NumeroAfiliacao); }
};

struct TDenialCom : cappta::IProviderDenial {
  std::shared_ptr<::IProviderDenial> com;
  std::int32_t Code() override { return Value(com, &::IProviderDenial::get_Code); }
  std::u16string Reason() override { return ReadText(com, &::IProviderDenial::get_Reason); }
};

struct TMessageCom : cappta::IProviderMessage {
  std::shared_ptr<::IProviderMessage> com;
  std::u16string Text() override { return ReadText(com, &::IProviderMessage::get_Text); }
};

struct TQuestionCom : cappta::IProviderQuestion {
  std::shared_ptr<::IProviderQuestion> com;
  std::u16string Text() override { return ReadText(com, &::IProviderQuestion::get_Text); }
};

struct TQueryCom : cappta::IProviderQuery {
  std::shared_ptr<::IProviderQuery> com;
  std::u16string Text() override { return ReadText(com, &::IProviderQuery::get_Text); }
};

// Wraps `com` in the engine-side wrapper `W` (which owns it).
template <class W, class Itf>
std::shared_ptr<W> Wrap(Itf* com) {
  // The wrapper exists before it takes the reference, so `com` is never null in a wrapper `Create`
  // or `As` returns.
  auto w = std::make_shared<W>();
  w->com = Own(com);
  return w;
}

struct TIterationCom : cappta::IProviderIteration {
  std::shared_ptr<::IProviderIteration> com;
  std::int32_t Kind() override { return Value(com, &::IProviderIteration::get_Kind); }

  // The object's interface `Itf` wrapped in `W`; null when it does not offer
  // it (E_NOINTERFACE); any other failure is raised.
  template <class W, class Itf>
  std::shared_ptr<W> As() {
    Itf* other = nullptr;
    // E_NOINTERFACE is the normal answer for "not this kind of iteration", so callers test each
    // `As...` result for null.
    HRESULT hr = com->QueryInterface(__uuidof(Itf), reinterpret_cast<void**>(&other));
    if (hr == E_NOINTERFACE) return nullptr;
    // A success with a null pointer is turned into E_POINTER. These errors carry only the system
    // text, not the provider's error record.
    if (FAILED(hr) || other == nullptr) {
      if (other != nullptr) other->Release();
      throw EComError(static_cast<std::int32_t>(FAILED(hr) ? hr : E_POINTER), SystemErrorText(FAILED(hr) ? hr : E_POINTER));
    }
    return Wrap<W>(other);
  }
  std::shared_ptr<cappta::IRespostaOperacaoAprovada> AsRespostaOperacaoAprovada() override {
    return As<TRespostaCom, ::IRespostaOperacaoAprovada>();
  }
  std::shared_ptr<cappta::IProviderDenial> AsDenial() override { return As<TDenialCom, ::IProviderDenial>(); }
  std::shared_ptr<cappta::IProviderMessage> AsMessage() override { return As<TMessageCom, ::IProviderMessage>(); }
  std::shared_ptr<cappta::IProviderQuestion> AsQuestion() override { return As<TQuestionCom, ::IProviderQuestion>(); }
  std::shared_ptr<cappta::IProviderQuery> AsQuery() override { return As<TQueryCom, ::IProviderQuery>(); }
};

// The COM object behind an engine-side object this factory made; objects
// made elsewhere cannot be handed to the provider.
template <class W, class Base>
auto* ComOf(const std::shared_ptr<Base>& object, const char16_t* what) {
  // Only wrappers of exactly type `W` pass; the caller's shared pointer keeps the wrapper, and so
  // the raw COM pointer, alive through the call.
  auto* w = dynamic_cast<W*>(object.get());
  // `what` becomes the error text and E_INVALIDARG the code, and the provider is never called.
  if (w == nullptr) throw EComError(static_cast<std::int32_t>(E_INVALIDARG), what);
  return w->com.get();
}

struct TClienteCom : cappta::IClienteCappta {
  using I = ::IClienteCappta;
  std::shared_ptr<I> com;

  // Runs `call` with the address of the provider's answer and reads the
  // answer once the call has returned.
  template <class F>
  std::int32_t Result(F&& call) {
    // The COM methods take `long*`, which is 32 bits on Windows, so narrowing to int32 loses
    // nothing.
    long value = 0;
    Check(call(&value), com);
    return value;
  }
  std::int32_t StartCancellation(const std::u16string& password, const std::u16string& controlNumber) override {
    // The TBstrArg temporaries live until the end of the full expression, so both BSTRs outlive
    // the COM call and are freed after it. They throw bad_alloc if a copy cannot be made.
    return Result([&](long* r) { return com->StartCancellation(TBstrArg(password), TBstrArg(controlNumber), r); });
  }
  std::int32_t StartDebitPayment(double amount) override {
    return Result([&](long* r) { return com->StartDebitPayment(amount, r); });
  }
  std::int32_t StartStoreCreditPayment(double amount, std::shared_ptr<cappta::IDetalhesCrediario> details) override {
    // Resolved before the call, so a foreign details object fails without reaching the provider.
    auto* d = ComOf<TDetalhesCrediarioCom>(details, u"Detalhes do crediário que não são do provedor");
    return Result([&](long* r) { return com->StartStoreCreditPayment(amount, d, r); });
  }
  std::int32_t StartCreditPayment(double amount, std::shared_ptr<cappta::IDetalhesCredito> details) override {
    auto* d = ComOf<TDetalhesCreditoCom>(details, u"Detalhes do crédito que não são do provedor");
    return Result([&](long* r) { return com->StartCreditPayment(amount, d, r); });
  }
  std::int32_t StartReprint(const std::u16string& controlNumber, std::int32_t copy) override {
    return Result([&](long* r) { return com->StartReprint(TBstrArg(controlNumber), copy, r); });
  }
  std::int32_t StartReprintLast(std::int32_t copy) override {
    return Result([&](long* r) { return com->StartReprintLast(copy, r); });
  }
  std::int32_t StartMultiCardSession(std::int32_t cardCount) override {
    return Result([&](long* r) { return com->StartMultiCardSession(cardCount, r); });
  }
  std::int32_t ConfirmPayments() override {
    return Result([&](long* r) { return com->ConfirmPayments(r); });
  }
  std::int32_t UndoPayments() override {
    return Result([&](long* r) { return com->UndoPayments(r); });
  }
  std::int32_t SendAnswer(const std::u16string& answer, std::int32_t action) override {
    return Result([&](long* r) { return com->SendAnswer(TBstrArg(answer), action, r); });
  }
  std::int32_t Authenticate(const std::u16string& cnpj, std::int32_t terminal, const std::u16string& key) override {
    return Result([&](long* code) { return com->Authenticate(TBstrArg(cnpj), terminal, TBstrArg(key), code); });
  }
  std::shared_ptr<cappta::IProviderIteration> NextIteration() override {
    ::IProviderIteration* it = nullptr;
    // On failure any interface still returned is released before `Check` throws. On success a null
    // result becomes E_POINTER, so callers always get a wrapper.
    HRESULT hr = com->NextIteration(&it);
    if (FAILED(hr)) {
      if (it != nullptr) it->Release();
      Check(hr, com);
    }
    if (it == nullptr) throw EComError(static_cast<std::int32_t>(E_POINTER), SystemErrorText(E_POINTER));
    return Wrap<TIterationCom>(it);
  }
  std::u16string ReadPinPad(std::shared_ptr<cappta::IRequisicaoInformacaoPinpad> request) override {
    auto* r = ComOf<TRequisicaoPinpadCom>(request, u"Requisição do PIN pad que não é do provedor");
    BSTR data = nullptr;
    HRESULT hr = com->ReadPinPad(r, &data);
    // As in `ReadText`, the string is taken before `Check`, so it is freed even when the call
    // failed.
    std::u16string text = Take(data);
    Check(hr, com);
    return text;
  }
  std::int32_t ApplySettings(std::shared_ptr<cappta::IConfiguracoes> settings) override {
    auto* s = ComOf<TConfiguracoesCom>(settings, u"Configurações que não são do provedor");
    return Result([&](long* r) { return com->ApplySettings(s, r); });
  }
};

// Creates the class `clsid` as `Itf` and wraps it in `W`.
template <class W, class Itf>
std::shared_ptr<W> Create(REFCLSID clsid) {
  // Error information left on the thread belongs to earlier calls.
  SetErrorInfo(0, nullptr);
  Itf* object = nullptr;
  // In-process only; a class registered solely as a local server fails here.
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(Itf), reinterpret_cast<void**>(&object));
  if (FAILED(hr) || object == nullptr) {
    if (object != nullptr) object->Release();
    if (SUCCEEDED(hr)) hr = E_POINTER;
    // A null object is passed, so any error record the failed creation left on the thread is used
    // for the text.
    throw EComError(static_cast<std::int32_t>(hr), ComFailureText(hr, nullptr, __uuidof(Itf)));
  }
  return Wrap<W>(object);
}

// Installed for the engine when Vexa.dll is loaded (its static objects are
// built before the library's entry point runs); lives as long as the module.
struct TInstaller {
  // The factory lives inside this static object, so the pointer handed to `SetCapptaFactory` stays
  // valid for the module's lifetime.
  TCapptaComFactory factory;
  TInstaller() { cappta::SetCapptaFactory(&factory); }
} g_installer;

}  // namespace

// Each factory method creates a fresh COM instance and throws `EComError` if creation fails; the
// caller owns the returned wrapper.
std::shared_ptr<cappta::IClienteCappta> TCapptaComFactory::CreateClienteCappta() {
  return Create<TClienteCom, ::IClienteCappta>(__uuidof(::ClienteCappta));
}
std::shared_ptr<cappta::IConfiguracoes> TCapptaComFactory::CreateConfiguracoes() {
  return Create<TConfiguracoesCom, ::IConfiguracoes>(__uuidof(::Configuracoes));
}
std::shared_ptr<cappta::IDetalhesCredito> TCapptaComFactory::CreateDetalhesCredito() {
  return Create<TDetalhesCreditoCom, ::IDetalhesCredito>(__uuidof(::DetalhesCredito));
}
std::shared_ptr<cappta::IDetalhesCrediario> TCapptaComFactory::CreateDetalhesCrediario() {
  return Create<TDetalhesCrediarioCom, ::IDetalhesCrediario>(__uuidof(::DetalhesCrediario));
}
std::shared_ptr<cappta::IRequisicaoInformacaoPinpad> TCapptaComFactory::CreateRequisicaoInformacaoPinpad() {
  return Create<TRequisicaoPinpadCom, ::IRequisicaoInformacaoPinpad>(__uuidof(::RequisicaoInformacaoPinpad));
}

}  // namespace vexa::automation::com
