#include "automation/com/VexaEvents.h"

#include <oleauto.h>

#include <new>
#include <string>

#include "vexa/VexaIds.h"
#include "automation/com/ComText.h"
#include "automation/com/SinkGuard.h"

namespace vexa::automation::com {
namespace {

class TEventRelay final : public vexa::automation::IzorVexaEvents {
 public:
  explicit TEventRelay(IDispatch* sink) : fSink(sink) { fSink->AddRef(); }
  ~TEventRelay() override { fSink->Release(); }
  TEventRelay(const TEventRelay&) = delete;
  TEventRelay& operator=(const TEventRelay&) = delete;

  // OnProgress(aMessage): one BSTR by value.
  HResult OnProgress(const std::u16string& aMessage) override {
    BSTR message = NewBstr(aMessage);
    if (message == nullptr) return kS_OK;  // out of memory: the message reaches no one
    VARIANTARG arg;
    VariantInit(&arg);
    V_VT(&arg) = VT_BSTR;
    V_BSTR(&arg) = message;
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    Call(dispid_IzorVexaEvents::OnProgress, params);
    SysFreeString(message);
    return kS_OK;
  }

  // OnParametrosRequisitados(aMensagem, aParametro): the message by value
  // and the answer as a BSTR by reference the sink may replace (freeing the
  // one it replaces). When the sink returns, whatever it returned, what the
  // variable holds goes back into `aParametro`. When a structured exception
  // left the sink, the sink gave no answer: `aParametro` keeps what the
  // engine passed, and the variable is neither read nor freed (the sink may
  // have freed the text it held and raised before storing another).
  HResult OnParametrosRequisitados(const std::u16string& aMensagem, std::u16string& aParametro) override {
    BSTR mensagem = NewBstr(aMensagem);
    BSTR answer = NewBstr(aParametro);
    if (mensagem != nullptr && answer != nullptr) {
      // Arguments travel last first.
      VARIANTARG args[2];
      VariantInit(&args[0]);
      VariantInit(&args[1]);
      V_VT(&args[0]) = VT_BSTR | VT_BYREF;
      V_BSTRREF(&args[0]) = &answer;
      V_VT(&args[1]) = VT_BSTR;
      V_BSTR(&args[1]) = mensagem;
      DISPPARAMS params = {args, nullptr, 2, 0};
      if (!Call(dispid_IzorVexaEvents::OnParametrosRequisitados, params)) {
        SysFreeString(mensagem);
        return kS_OK;
      }
      try {
        aParametro = FromBstr(answer);
      } catch (const std::bad_alloc&) {
        // Out of memory: the engine keeps the answer it passed.
      }
    }
    SysFreeString(answer);
    SysFreeString(mensagem);
    return kS_OK;
  }

 private:
  // A method call on the sink under a structured-exception frame. Its status
  // and its exception information are dropped here. False when a structured
  // exception left the sink: the call is abandoned, and so is what the sink
  // may have stored in its exception information.
  bool Call(DISPID id, DISPPARAMS& params) noexcept {
    EXCEPINFO exception = {};
    UINT argError = 0;
    IDispatch* sink = fSink;
    auto invoke = [&] {
      sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, &exception, &argError);
    };
    DWORD code = 0;
    if (!Guarded(invoke, &code)) return false;
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return true;
  }

  IDispatch* fSink;
};

}  // namespace

std::shared_ptr<vexa::automation::IzorVexaEvents> MakeEventRelay(IDispatch* sink) {
  return std::make_shared<TEventRelay>(sink);
}

}  // namespace vexa::automation::com
