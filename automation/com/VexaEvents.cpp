#include "automation/com/VexaEvents.h"

#include <oleauto.h>

#include <new>
#include <string>

#include "vexa/VexaIds.h"
#include "automation/com/ComIds.h"
#include "automation/com/SinkGuard.h"

namespace vexa::automation::com {
namespace {

class TEventRelay final : public vexa::automation::IzorVexaEvents {
 public:
  explicit TEventRelay(IDispatch* sink) : fSink(ComRef<IDispatch>::Share(sink)) {}
  TEventRelay(const TEventRelay&) = delete;
  TEventRelay& operator=(const TEventRelay&) = delete;

  // OnProgress(aMessage): one BSTR by value.
  HResult OnProgress(const std::u16string& aMessage) override {
    Bstr message = Bstr::Adopt(NewBstr(aMessage));
    if (message.get() == nullptr) return kS_OK;  // out of memory: the message reaches no one
    VARIANTARG arg;
    VariantInit(&arg);
    V_VT(&arg) = VT_BSTR;
    V_BSTR(&arg) = message.get();
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    Call(dispid_IzorVexaEvents::OnProgress, params);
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
    Bstr mensagem = Bstr::Adopt(NewBstr(aMensagem));
    Bstr answer = Bstr::Adopt(NewBstr(aParametro));
    if (mensagem.get() != nullptr && answer.get() != nullptr) {
      // Arguments travel last first.
      VARIANTARG args[2];
      VariantInit(&args[0]);
      VariantInit(&args[1]);
      V_VT(&args[0]) = VT_BSTR | VT_BYREF;
      V_BSTRREF(&args[0]) = answer.Slot();
      V_VT(&args[1]) = VT_BSTR;
      V_BSTR(&args[1]) = mensagem.get();
      DISPPARAMS params = {args, nullptr, 2, 0};
      if (!Call(dispid_IzorVexaEvents::OnParametrosRequisitados, params)) {
        answer.Detach();  // abandoned: neither read nor freed
        return kS_OK;
      }
      try {
        aParametro = FromBstr(answer.get());
      } catch (const std::bad_alloc&) {
        // Out of memory: the engine keeps the answer it passed.
      }
    }
    return kS_OK;
  }

 private:
  // A method call on the sink under a structured-exception frame. Its status
  // and its exception information are dropped here. False when a structured
  // exception left the sink: the call is abandoned, and so is what the sink
  // may have stored in its exception information.
  bool Call(DISPID id, DISPPARAMS& params) noexcept {
    ExcepInfo exception;
    UINT argError = 0;
    IDispatch* sink = fSink.get();
    auto invoke = [&] {
      sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, exception.get(), &argError);
    };
    DWORD code = 0;
    if (!Guarded(invoke, &code)) {
      exception.Abandon();
      return false;
    }
    return true;
  }

  ComRef<IDispatch> fSink;
};

}  // namespace

std::shared_ptr<vexa::automation::IzorVexaEvents> MakeEventRelay(IDispatch* sink) {
  return std::make_shared<TEventRelay>(sink);
}

}  // namespace vexa::automation::com
