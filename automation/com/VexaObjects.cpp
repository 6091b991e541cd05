// The classes of Vexa.dll with their factories, its type library and the error
// information of failed calls.
#include "automation/com/VexaObjects.h"

#include <oleauto.h>

#include <new>
#include <string>

#include "automation/com/ComIds.h"
#include "automation/com/VexaCompanions.h"
#include "automation/com/VexaControl.h"
#include "automation/com/VexaOperacoes.h"
#include "automation/zorTefAutomacao.h"
#include "platform/win32/com/ClassFactory.h"
#include "platform/win32/com/TypeInfoDispatch.h"

namespace vexa::automation::com {
namespace {

using platform::com::ClassFactory;

// The type library of this module (resource TYPELIB 1) and the vtable views
// of its dual interfaces, loaded on first use and kept until the module may
// unload (ReleaseTypeInfoCache).
platform::com::ModuleTypeLib g_typeLib(1);

// A new object of class `Co` (the portable creator) in its COM shell `T`.
template <class T, class Co>
HRESULT Create(REFIID riid, void** ppv) {
  try {
    typename T::Adapter adapter;
    HResult status = Co::Create(adapter);
    if (Failed(status)) {
      PublishErrorRecord();
      return static_cast<HRESULT>(status);
    }
    return Wrap<T>(std::move(adapter), riid, ppv);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The creator `create` as a class factory's (every class has its own).
template <HRESULT (*create)(REFIID, void**)>
HRESULT Creator(REFCLSID, REFIID riid, void** ppv) {
  return create(riid, ppv);
}

// The class factories have static lifetime: their references are not
// counted (LockServer is).
ClassFactory Factory(const TGuid& clsid, ClassFactory::Creator create) {
  return ClassFactory(ToGuid(clsid), create, ClassFactory::References::Uncounted);
}
ClassFactory g_controlFactory = Factory(CLSID_zorVexa, &Creator<&CreateControl>);
ClassFactory g_configFactory = Factory(CLSID_zorTefConfigX, &Creator<&Create<TConfigObject, CozorTefConfigX>>);
ClassFactory g_multiTefFactory =
    Factory(CLSID_zorTefMultVexa, &Creator<&Create<TMultiTefObject, CozorTefMultVexa>>);
ClassFactory g_cartaoFactory = Factory(CLSID_zorTefCartaoX, &Creator<&Create<TCartaoObject, CozorTefCartaoX>>);
ClassFactory g_impressaoFactory =
    Factory(CLSID_zorTefImpressaoX, &Creator<&Create<TImpressaoObject, CozorTefImpressaoX>>);
ClassFactory g_respostaFactory = Factory(CLSID_zorRespostaOperacaoAprovadaX,
                                         &Creator<&Create<TRespostaObject, CozorRespostaOperacaoAprovadaX>>);
ClassFactory g_retornoLojistaFactory =
    Factory(CLSID_zorRetornoLojistaX, &Creator<&Create<TRetornoLojistaObject, CozorRetornoLojistaX>>);
ClassFactory g_retornoClienteFactory =
    Factory(CLSID_zorRetornoClienteX, &Creator<&Create<TRetornoClienteObject, CozorRetornoClienteX>>);
ClassFactory g_operacoesFactory = Factory(CLSID_zorVexaOperacoes, &Creator<&CreateOperacoes>);

const TVexaClass kClasses[] = {
    {CLSID_zorVexa, L"zorVexa", L"Vexa.zorVexa", L"Both", true, &g_controlFactory},
    {CLSID_zorTefConfigX, L"zorTefConfigX", L"Vexa.zorTefConfigX", L"Neutral", false, &g_configFactory},
    {CLSID_zorTefMultVexa, L"zorTefMultVexa", L"Vexa.zorTefMultVexa", L"Neutral", false, &g_multiTefFactory},
    {CLSID_zorTefCartaoX, L"zorTefCartaoX", L"Vexa.zorTefCartaoX", L"Neutral", false, &g_cartaoFactory},
    {CLSID_zorTefImpressaoX, L"zorTefImpressaoX", L"Vexa.zorTefImpressaoX", L"Neutral", false, &g_impressaoFactory},
    {CLSID_zorRetornoLojistaX, L"zorRetornoLojistaX", L"Vexa.zorRetornoLojistaX", L"Neutral", false,
     &g_retornoLojistaFactory},
    {CLSID_zorRetornoClienteX, L"zorRetornoClienteX", L"Vexa.zorRetornoClienteX", L"Neutral", false,
     &g_retornoClienteFactory},
    {CLSID_zorRespostaOperacaoAprovadaX, L"zorRespostaOperacaoAprovadaX", L"Vexa.zorRespostaOperacaoAprovadaX",
     L"Neutral", false, &g_respostaFactory},
    // "Both", as the control: made in the apartment of the script or program
    // that binds it to its control there.
    {CLSID_zorVexaOperacoes, L"zorVexaOperacoes", L"Vexa.zorVexaOperacoes", L"Both", false, &g_operacoesFactory},
};

}  // namespace

HRESULT VexaTypeInfo(const GUID& guid, ITypeInfo** info) { return g_typeLib.TypeInfo(guid, info); }

HRESULT VexaVtableTypeInfo(const GUID& iid, ITypeInfo** info) { return g_typeLib.VtableTypeInfo(iid, info); }

void ReleaseTypeInfoCache() { g_typeLib.Release(); }

void PublishErrorRecord() {
  TErrorRecord record;
  if (!GetErrorRecord(record)) return;
  SetComErrorInfo(ToGuid(record.Guid), record.Source, record.Description, record.HelpFile, record.HelpContext);
}

std::span<const TVexaClass> VexaClasses() { return kClasses; }

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  for (const TVexaClass& c : kClasses) {
    if (IsEqualGUID(clsid, ToGuid(c.clsid))) return c.factory->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace vexa::automation::com
