/*
 * Adapts the provider's COM objects to the engine's cappta interfaces. Each wrapper holds one
 * bound TObjetoProvedor and forwards every engine call as Chamar with a member index from ligacao,
 * so argument passing and failure handling live in ProviderBinding. TCapptaComFactory creates the
 * objects by CLSID. The client keeps the class's bindings so that each object NextIteration
 * returns, and its As views, are bound against the same tables. Objects the engine passes back in
 * (details, settings, PIN pad requests) must be wrappers this factory made, because only their
 * bound objects can be handed to the provider.
 */
#include "provider/com/CapptaClient.h"

#include <oleauto.h>

#include <cwchar>
#include <utility>

#include "common/ComError.h"
#include "platform/win32/com/Bstr.h"
#include "platform/win32/com/ComRef.h"
#include "platform/win32/com/ComText.h"
#include "provider/com/ProviderBinding.h"

namespace vexa::provider::com {

std::u16string SystemErrorText(HRESULT hr) {
  std::u16string text = SystemMessageText(static_cast<DWORD>(hr));
  // A Win32 error carried in an HRESULT, such as HRESULT_FROM_WIN32(5), may only have system text
  // under the bare code 5, so that code is tried second.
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
    // As a last resort the HRESULT is formatted in hex, so E_FAIL gives "Erro 0x80004005". The
    // cast below relies on wchar_t being 16-bit on Windows.
    wchar_t code[32];
    swprintf(code, 32, L"Erro 0x%08lX", static_cast<unsigned long>(hr));
    text = reinterpret_cast<const char16_t*>(code);
  }
  return text;
}

// The thread's error record is used only when the object declares error information for iid. A
// null object counts as declaring it, which covers failures such as CoCreateInstance where there
// is no object to ask. An object without ISupportErrorInfo counts as not declaring it. When no
// description is taken, or the description is empty, the system text of hr is returned.
std::u16string ComFailureText(HRESULT hr, IUnknown* object, REFIID iid) {
  bool supported = object == nullptr;
  if (object != nullptr) {
    ComRef<ISupportErrorInfo> support;
    if (SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, support.PutVoid())))
      supported = support->InterfaceSupportsErrorInfo(iid) == S_OK;
  }
  std::u16string description;
  ComRef<IErrorInfo> info;
  // Taken in every case, so that no stale record stays on the thread.
  if (GetErrorInfo(0, info.Put()) == S_OK && info) {
    platform::com::Bstr text;
    if (supported && SUCCEEDED(info->GetDescription(text.Put()))) description = text.Text();
  }
  return description.empty() ? SystemErrorText(hr) : description;
}

namespace {

using ligacao::TObjetoProvedor;
namespace p = ligacao;

// --- the small objects ----------------------------------------------------------

// An engine-side wrapper over one bound provider object.
struct TCom {
  // Every member call dereferences this, so a wrapper is usable only after com is set; Wrap and
  // the factory set it right after construction.
  std::unique_ptr<TObjetoProvedor> com;
};

struct TConfiguracoesCom : cappta::IConfiguracoes, TCom {
  void SetShowOwnMessages(bool v) override { com->Chamar<void>(p::kUnico, v); }
};

struct TDetalhesCreditoCom : cappta::IDetalhesCredito, TCom {
  void SetInstallmentsEnabled(bool v) override { com->Chamar<void>(p::SetInstallmentsEnabled, v); }
  void SetFinancingType(std::int32_t v) override { com->Chamar<void>(p::SetFinancingType, v); }
  void SetInstallmentCount(std::int32_t v) override { com->Chamar<void>(p::SetInstallmentCount, v); }
};

struct TDetalhesCrediarioCom : cappta::IDetalhesCrediario, TCom {
  void SetInstallmentCount(std::int32_t v) override { com->Chamar<void>(p::kUnico, v); }
};

struct TRequisicaoPinpadCom : cappta::IRequisicaoInformacaoPinpad, TCom {
  void SetDataKind(std::int32_t v) override { com->Chamar<void>(p::kUnico, v); }
};

struct TRespostaCom : cappta::IRespostaOperacaoAprovada, TCom {
  // Shared reader for the text properties. The authorisation time and the card brand code are read
  // as double and as 32-bit integer instead.
  std::u16string Texto(int membro) { return com->Chamar<std::u16string>(membro); }
  std::u16string CodigoAutorizacaoAdquirente() override { return Texto(p::CodigoAutorizacaoAdquirente); }
  std::u16string CupomCliente() override { return Texto(p::CupomCliente); }
  std::u16string CupomLojista() override { return Texto(p::CupomLojista); }
  std::u16string CupomReduzido() override { return Texto(p::CupomReduzido); }
  double DataHoraAutorizacao() override { return com->Chamar<double>(p::DataHoraAutorizacao); }
  std::u16string NomeAdquirente() override { return Texto(p::NomeAdquirente); }
  std::u16string NomeBandeiraCartao() override { return Texto(p::NomeBandeiraCartao); }
  std::u16string NumeroControle() override { return Texto(p::NumeroControle); }
  std::int32_t CodigoBandeiraCartao() override { return com->Chamar<std::int32_t>(p::CodigoBandeiraCartao); }
  std::u16string NumeroCartaoCliente() override { return Texto(p::NumeroCartaoCliente); }
  std::u16string NumeroAfiliacao() override { return Texto(p::NumeroAfiliacao); }
};

struct TDenialCom : cappta::IProviderDenial, TCom {
  std::int32_t Code() override { return com->Chamar<std::int32_t>(p::Code); }
  std::u16string Reason() override { return com->Chamar<std::u16string>(p::Reason); }
};

struct TMessageCom : cappta::IProviderMessage, TCom {
  std::u16string Text() override { return com->Chamar<std::u16string>(p::kUnico); }
};

struct TQuestionCom : cappta::IProviderQuestion, TCom {
  std::u16string Text() override { return com->Chamar<std::u16string>(p::kUnico); }
};

struct TQueryCom : cappta::IProviderQuery, TCom {
  std::u16string Text() override { return com->Chamar<std::u16string>(p::kUnico); }
};

// Wraps the bound object `com` in `W`; null when `com` is null.
template <class W>
std::shared_ptr<W> Wrap(std::unique_ptr<TObjetoProvedor> com) {
  // Vincular gives a null com when the object does not answer the interface. That becomes a null
  // wrapper rather than an error, which is how the As views report an interface the object lacks.
  if (!com) return nullptr;
  auto w = std::make_shared<W>();
  w->com = std::move(com);
  return w;
}

struct TIterationCom : cappta::IProviderIteration {
  std::unique_ptr<TObjetoProvedor> com;
  // The class bindings taken from the client; they are needed to bind this same object to each of
  // the answer interfaces below.
  std::shared_ptr<const p::TLigacaoDaClasse> ligacoes;
  std::int32_t Kind() override { return com->Chamar<std::int32_t>(p::kUnico); }

  // The object's interface `itf` wrapped in `W`; null when it does not offer it.
  template <class W>
  std::shared_ptr<W> As(p::TInterfaceId itf) {
    IUnknown* objeto = com->Dispatch();
    // Vincular adopts the reference it is given, so this extra AddRef keeps the iteration's own
    // reference. The new wrapper, or Vincular itself when it returns null, releases the extra one.
    objeto->AddRef();
    return Wrap<W>(p::Vincular(objeto, itf, ligacoes));
  }
  std::shared_ptr<cappta::IRespostaOperacaoAprovada> AsRespostaOperacaoAprovada() override {
    return As<TRespostaCom>(p::kIRespostaOperacaoAprovada);
  }
  std::shared_ptr<cappta::IProviderDenial> AsDenial() override { return As<TDenialCom>(p::kIProviderDenial); }
  std::shared_ptr<cappta::IProviderMessage> AsMessage() override { return As<TMessageCom>(p::kIProviderMessage); }
  std::shared_ptr<cappta::IProviderQuestion> AsQuestion() override { return As<TQuestionCom>(p::kIProviderQuestion); }
  std::shared_ptr<cappta::IProviderQuery> AsQuery() override { return As<TQueryCom>(p::kIProviderQuery); }
};

// The provider's object behind an engine-side object this factory made;
// objects made elsewhere cannot be handed to the provider.
template <class W, class Base>
const TObjetoProvedor* ComOf(const std::shared_ptr<Base>& object, const char16_t* what) {
  // dynamic_cast rejects both a wrapper of another kind and a null pointer, so null details also
  // raise E_INVALIDARG with the given text.
  auto* w = dynamic_cast<W*>(object.get());
  if (w == nullptr) throw EComError(static_cast<std::int32_t>(E_INVALIDARG), what);
  return w->com.get();
}

struct TClienteCom : cappta::IClienteCappta, TCom {
  // The class bindings that CriarObjeto filled in; NextIteration passes them on to each iteration.
  std::shared_ptr<const p::TLigacaoDaClasse> ligacoes;

  std::int32_t StartCancellation(const std::u16string& password, const std::u16string& controlNumber) override {
    return com->Chamar<std::int32_t>(p::StartCancellation, password, controlNumber);
  }
  std::int32_t StartDebitPayment(double amount) override {
    return com->Chamar<std::int32_t>(p::StartDebitPayment, amount);
  }
  std::int32_t StartStoreCreditPayment(double amount, std::shared_ptr<cappta::IDetalhesCrediario> details) override {
    const TObjetoProvedor* d = ComOf<TDetalhesCrediarioCom>(details, u"Detalhes do crediário que não são do provedor");
    return com->Chamar<std::int32_t>(p::StartStoreCreditPayment, amount, d);
  }
  std::int32_t StartCreditPayment(double amount, std::shared_ptr<cappta::IDetalhesCredito> details) override {
    const TObjetoProvedor* d = ComOf<TDetalhesCreditoCom>(details, u"Detalhes do crédito que não são do provedor");
    return com->Chamar<std::int32_t>(p::StartCreditPayment, amount, d);
  }
  std::int32_t StartReprint(const std::u16string& controlNumber, std::int32_t copy) override {
    return com->Chamar<std::int32_t>(p::StartReprint, controlNumber, copy);
  }
  std::int32_t StartReprintLast(std::int32_t copy) override {
    return com->Chamar<std::int32_t>(p::StartReprintLast, copy);
  }
  std::int32_t StartMultiCardSession(std::int32_t cardCount) override {
    return com->Chamar<std::int32_t>(p::StartMultiCardSession, cardCount);
  }
  std::int32_t ConfirmPayments() override { return com->Chamar<std::int32_t>(p::ConfirmPayments); }
  std::int32_t UndoPayments() override { return com->Chamar<std::int32_t>(p::UndoPayments); }
  std::int32_t SendAnswer(const std::u16string& answer, std::int32_t action) override {
    return com->Chamar<std::int32_t>(p::SendAnswer, answer, action);
  }
  std::int32_t Authenticate(const std::u16string& cnpj, std::int32_t terminal, const std::u16string& key) override {
    return com->Chamar<std::int32_t>(p::Authenticate, cnpj, terminal, key);
  }
  std::shared_ptr<cappta::IProviderIteration> NextIteration() override {
    // The returned reference now belongs to this call. A null result, such as an empty object
    // reference, is reported as E_POINTER.
    IUnknown* it = com->Chamar<IUnknown*>(p::NextIteration);
    if (it == nullptr) throw EComError(static_cast<std::int32_t>(E_POINTER), SystemErrorText(E_POINTER));
    auto w = std::make_shared<TIterationCom>();
    w->ligacoes = ligacoes;
    // Vincular takes over the reference and returns null when the object does not answer the
    // iteration interface. ErroDeLigacao then throws, so a null com never leaves this method.
    w->com = p::Vincular(it, p::kIProviderIteration, ligacoes);
    if (!w->com)
      p::ErroDeLigacao(E_NOINTERFACE, p::kIProviderIteration, nullptr,
                       L"n\u00e3o \u00e9 oferecida pelo objeto que NextIteration devolveu.");
    return w;
  }
  std::u16string ReadPinPad(std::shared_ptr<cappta::IRequisicaoInformacaoPinpad> request) override {
    const TObjetoProvedor* r = ComOf<TRequisicaoPinpadCom>(request, u"Requisição do PIN pad que não é do provedor");
    return com->Chamar<std::u16string>(p::ReadPinPad, r);
  }
  std::int32_t ApplySettings(std::shared_ptr<cappta::IConfiguracoes> settings) override {
    const TObjetoProvedor* s = ComOf<TConfiguracoesCom>(settings, u"Configurações que não são do provedor");
    return com->Chamar<std::int32_t>(p::ApplySettings, s);
  }
};

// Creates the class `clsid`, bound as `itf`, and wraps it in `W`.
template <class W>
std::shared_ptr<W> Create(REFCLSID clsid, p::TInterfaceId itf) {
  // CriarObjeto throws rather than returning null, so Wrap's null path is not taken here.
  return Wrap<W>(p::CriarObjeto(clsid, itf));
}

// Installed for the engine when Vexa.dll is loaded (its static objects are
// built before the library's entry point runs); lives as long as the module.
struct TInstaller {
  // The factory is a member of a static object, so the pointer handed to the engine stays valid
  // until the module is unloaded.
  TCapptaComFactory factory;
  TInstaller() { cappta::SetCapptaFactory(&factory); }
} g_installer;

}  // namespace

std::shared_ptr<cappta::IClienteCappta> TCapptaComFactory::CreateClienteCappta() {
  // The client is built here rather than through Create, because CriarObjeto must also fill in its
  // ligacoes for NextIteration and report the simulator marker.
  auto cliente = std::make_shared<TClienteCom>();
  bool simulador = false;
  cliente->com = p::CriarObjeto(p::kClsidClienteCappta, p::kIClienteCappta, &cliente->ligacoes, &simulador);
  // Stored only after creation succeeds. If CriarObjeto throws, the previous answer remains.
  simulador_.store(simulador);
  return cliente;
}
std::shared_ptr<cappta::IConfiguracoes> TCapptaComFactory::CreateConfiguracoes() {
  return Create<TConfiguracoesCom>(p::kClsidConfiguracoes, p::kIConfiguracoes);
}
std::shared_ptr<cappta::IDetalhesCredito> TCapptaComFactory::CreateDetalhesCredito() {
  return Create<TDetalhesCreditoCom>(p::kClsidDetalhesCredito, p::kIDetalhesCredito);
}
std::shared_ptr<cappta::IDetalhesCrediario> TCapptaComFactory::CreateDetalhesCrediario() {
  return Create<TDetalhesCrediarioCom>(p::kClsidDetalhesCrediario, p::kIDetalhesCrediario);
}
std::shared_ptr<cappta::IRequisicaoInformacaoPinpad> TCapptaComFactory::CreateRequisicaoInformacaoPinpad() {
  return Create<TRequisicaoPinpadCom>(p::kClsidRequisicaoInformacaoPinpad, p::kIRequisicaoInformacaoPinpad);
}

}  // namespace vexa::provider::com
