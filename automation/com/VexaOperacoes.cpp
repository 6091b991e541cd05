/*
 * Serves the operation record to COM clients. TVexaOperacoesObject holds a portable
 * IzorVexaOperacoes adapter that starts unbound. Vincular rebinds it to the engine of a control
 * reached through IVexaControleInterno. Reads, writes and calls then go through the TVexaObject
 * helpers, which publish the adapter's error record on failure. OperacoesInterrompidas copies each
 * open operation into a TOperacaoInterrompidaObject, which answers only from its own copy and
 * never calls the engine again.
 */
#include "automation/com/VexaOperacoes.h"

#include <oleauto.h>

#include <vector>

#include "automation/com/VexaControl.h"
#include "automation/com/VexaObject.h"
#include "automation/zorVexaOperacoes.h"

namespace vexa::automation::com {
namespace {

// One operation left open: read-only copies of what the record knows.
class TOperacaoInterrompidaObject final
    : public TVexaObject<::IzorOperacaoInterrompida, CLSID_zorOperacaoInterrompidaX> {
 public:
  using Adapter = TOperacaoInterrompida;
  explicit TOperacaoInterrompidaObject(Adapter aOperacao) : fOp(std::move(aOperacao)) {}

  HRESULT STDMETHODCALLTYPE get_Id(BSTR* Value) override { return Texto(fOp.Id, Value); }
  HRESULT STDMETHODCALLTYPE get_Tipo(BSTR* Value) override { return Texto(fOp.Tipo, Value); }
  HRESULT STDMETHODCALLTYPE get_Valor(double* Value) override { return Numero(fOp.Valor, Value); }
  HRESULT STDMETHODCALLTYPE get_Parcelas(LONG* Value) override { return Numero(fOp.Parcelas, Value); }
  HRESULT STDMETHODCALLTYPE get_Forma(LONG* Value) override { return Numero(fOp.Forma, Value); }
  HRESULT STDMETHODCALLTYPE get_Inicio(BSTR* Value) override { return Texto(fOp.Inicio, Value); }
  HRESULT STDMETHODCALLTYPE get_Processo(double* Value) override {
    return Numero(static_cast<double>(fOp.Processo), Value);
  }
  HRESULT STDMETHODCALLTYPE get_Referencia(BSTR* Value) override { return Texto(fOp.Referencia, Value); }
  HRESULT STDMETHODCALLTYPE get_NumeroControle(BSTR* Value) override { return Texto(fOp.NumeroControle, Value); }
  HRESULT STDMETHODCALLTYPE get_Original(BSTR* Value) override { return Texto(fOp.Original, Value); }
  HRESULT STDMETHODCALLTYPE get_EstadoNoProvedor(BSTR* Value) override {
    return Texto(fOp.EstadoNoProvedor, Value);
  }
  HRESULT STDMETHODCALLTYPE get_Comprovante(BSTR* Value) override { return Texto(fOp.Comprovante, Value); }

 private:
  // A null `Value` answers E_POINTER. Otherwise a null from NewBstr means no memory, and `*Value`
  // stays null for the caller.
  static HRESULT Texto(const std::u16string& aTexto, BSTR* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = NewBstr(aTexto);
    return *Value != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  template <class T, class Out>
  static HRESULT Numero(T aValor, Out* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = static_cast<Out>(aValor);
    return S_OK;
  }

  TOperacaoInterrompida fOp;
};

// zorVexaOperacoes: the portable record object of the control it is bound
// to; before Vincular, one bound to no engine (its members fail with its
// error record).
class TVexaOperacoesObject final : public TVexaObject<::IzorVexaOperacoes, CLSID_zorVexaOperacoes> {
  using A = vexa::automation::IzorVexaOperacoes;

 public:
  using Adapter = std::shared_ptr<A>;
  explicit TVexaOperacoesObject(Adapter adapter) : fOps(std::move(adapter)) {}

  HRESULT STDMETHODCALLTYPE Vincular(IDispatch* aControle) override {
    ComRef<IVexaControleInterno> interno;
    // The internal interface is answered only in the control's own apartment and has no proxy. A
    // control from another thread, or any other IDispatch, fails here. The error information is
    // set directly because no adapter call left a record.
    if (aControle == nullptr || FAILED(aControle->QueryInterface(IID_IVexaControleInterno, interno.PutVoid()))) {
      SetComErrorInfo(ToGuid(IID_IzorVexaOperacoes), kProgId_zorVexaOperacoes,
                      u"Vincular espera um controle zorVexa criado nesta mesma thread.");
      return E_INVALIDARG;
    }
    // Only the portable control is used from here on, so the COM reference is released before the
    // engine call.
    std::shared_ptr<IzorVexaControl> controle = interno->Controle();
    interno.Reset();
    return Call([&] {
      Adapter ligado;
      HResult status = CozorVexaOperacoes::Create(controle, ligado);
      // The binding is swapped only on success. A failed Vincular keeps the earlier binding, or
      // the unbound record.
      if (!Failed(status)) fOps = std::move(ligado);
      return status;
    });
  }
  HRESULT STDMETHODCALLTYPE get_ReferenciaOperacao(BSTR* Value) override {
    // `fOps` is used without a check: CreateOperacoes gives it an unbound record, and Vincular
    // replaces it only with an adapter that was created.
    return GetText(*fOps, &A::get_ReferenciaOperacao, Value);
  }
  HRESULT STDMETHODCALLTYPE put_ReferenciaOperacao(BSTR Value) override {
    return PutText(*fOps, &A::put_ReferenciaOperacao, Value);
  }
  // An array of VARIANTs (VT_ARRAY | VT_VARIANT, lower bound 0), each an
  // IzorOperacaoInterrompida; empty when none.
  HRESULT STDMETHODCALLTYPE OperacoesInterrompidas(VARIANT* Value) override {
    if (Value == nullptr) return E_POINTER;
    VariantInit(Value);
    try {
      std::vector<TOperacaoInterrompida> ops;
      HRESULT hr = Done(fOps->OperacoesInterrompidas(ops));
      if (FAILED(hr)) return hr;
      // The array has lower bound 0 and one slot per operation. With none, it is an empty array
      // rather than a null.
      SAFEARRAY* lista = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(ops.size()));
      if (lista == nullptr) return E_OUTOFMEMORY;
      for (LONG i = 0; i < static_cast<LONG>(ops.size()); ++i) {
        Variant item;
        ::IzorOperacaoInterrompida* op = nullptr;
        // The operation is moved into its shell, so the array's object holds the only copy.
        hr = Wrap<TOperacaoInterrompidaObject>(std::move(ops[static_cast<size_t>(i)]),
                                               __uuidof(::IzorOperacaoInterrompida), reinterpret_cast<void**>(&op));
        if (SUCCEEDED(hr)) {
          item->vt = VT_DISPATCH;
          item->pdispVal = op;                            // the item owns the reference
          hr = SafeArrayPutElement(lista, &i, item.get());  // copies: AddRefs the item
        }
        // Any failure destroys the whole array. The caller is then left with the VT_EMPTY from
        // VariantInit, never a partial list.
        if (FAILED(hr)) {
          SafeArrayDestroy(lista);
          return hr;
        }
      }
      // `Value` takes the array only after every element is stored.
      Value->vt = VT_ARRAY | VT_VARIANT;
      Value->parray = lista;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT STDMETHODCALLTYPE ReconhecerOperacaoInterrompida(BSTR aId) override {
    // A null BSTR reaches the adapter as the empty text through FromBstr.
    return Call([&] { return fOps->ReconhecerOperacaoInterrompida(FromBstr(aId)); });
  }

 private:
  Adapter fOps;
};

}  // namespace

HRESULT CreateOperacoes(REFIID riid, void** ppv) {
  try {
    return Wrap<TVexaOperacoesObject>(std::make_shared<TzorVexaOperacoes>(std::weak_ptr<TzorTEF>{}), riid, ppv);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace vexa::automation::com
