// The classes of Vexa.dll with their factories, its type library and the error
// information of failed calls.
#include "automation/com/VexaObjects.h"

#include <oleauto.h>

#include <atomic>
#include <new>
#include <string>

#include "automation/com/ComRegistration.h"
#include "automation/com/VexaCompanions.h"
#include "automation/com/VexaControl.h"
#include "automation/com/VexaOperacoes.h"
#include "automation/zorTefAutomacao.h"

namespace vexa::automation::com {
namespace {

// The type library of this module and the vtable views of its dual
// interfaces, loaded on first use and kept until the module may unload
// (ReleaseTypeInfoCache). Guarded by g_cacheLock.
SRWLOCK g_cacheLock = SRWLOCK_INIT;
ITypeLib* g_typeLib = nullptr;
struct TCachedTypeInfo {
  GUID iid;
  ITypeInfo* info;
};
TCachedTypeInfo g_vtableInfos[16];
size_t g_vtableInfoCount = 0;

// Loads the type library of this module; call with g_cacheLock held exclusively.
HRESULT LoadVexaTypeLibLocked() {
  if (g_typeLib != nullptr) return S_OK;
  const std::wstring path = ModulePath(VexaModule());
  if (path.empty()) return E_UNEXPECTED;
  return LoadTypeLibEx(path.c_str(), REGKIND_NONE, &g_typeLib);
}

ITypeInfo* FindVtableInfo(const GUID& iid) {
  for (size_t i = 0; i < g_vtableInfoCount; ++i) {
    if (IsEqualGUID(g_vtableInfos[i].iid, iid)) return g_vtableInfos[i].info;
  }
  return nullptr;
}

// A class factory with static lifetime: its references are not counted;
// LockServer counts towards DllCanUnloadNow.
class TVexaFactory final : public IClassFactory {
 public:
  using Creator = HRESULT (*)(REFIID, void**);
  explicit TVexaFactory(Creator create) : create_(create) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return create_(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    ServerLock(lock != FALSE);
    return S_OK;
  }

 private:
  Creator create_;
};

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

TVexaFactory g_controlFactory(&CreateControl);
TVexaFactory g_configFactory(&Create<TConfigObject, CozorTefConfigX>);
TVexaFactory g_multiTefFactory(&Create<TMultiTefObject, CozorTefMultVexa>);
TVexaFactory g_cartaoFactory(&Create<TCartaoObject, CozorTefCartaoX>);
TVexaFactory g_impressaoFactory(&Create<TImpressaoObject, CozorTefImpressaoX>);
TVexaFactory g_respostaFactory(&Create<TRespostaObject, CozorRespostaOperacaoAprovadaX>);
TVexaFactory g_retornoLojistaFactory(&Create<TRetornoLojistaObject, CozorRetornoLojistaX>);
TVexaFactory g_retornoClienteFactory(&Create<TRetornoClienteObject, CozorRetornoClienteX>);
TVexaFactory g_operacoesFactory(&CreateOperacoes);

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

HRESULT VexaTypeInfo(const GUID& guid, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  AcquireSRWLockExclusive(&g_cacheLock);
  HRESULT hr = LoadVexaTypeLibLocked();
  if (SUCCEEDED(hr)) hr = g_typeLib->GetTypeInfoOfGuid(guid, info);
  ReleaseSRWLockExclusive(&g_cacheLock);
  return hr;
}

HRESULT VexaVtableTypeInfo(const GUID& iid, ITypeInfo** info) {
  AcquireSRWLockShared(&g_cacheLock);
  *info = FindVtableInfo(iid);
  ReleaseSRWLockShared(&g_cacheLock);
  if (*info != nullptr) return S_OK;

  ITypeInfo* dispatch = nullptr;
  HRESULT hr = VexaTypeInfo(iid, &dispatch);
  if (FAILED(hr)) return hr;
  ITypeInfo* vtable = nullptr;
  HREFTYPE ref = 0;
  hr = dispatch->GetRefTypeOfImplType(-1, &ref);
  if (SUCCEEDED(hr)) hr = dispatch->GetRefTypeInfo(ref, &vtable);
  dispatch->Release();
  if (FAILED(hr)) return hr;

  AcquireSRWLockExclusive(&g_cacheLock);
  *info = FindVtableInfo(iid);
  if (*info == nullptr && g_vtableInfoCount < std::size(g_vtableInfos)) {
    g_vtableInfos[g_vtableInfoCount++] = {iid, vtable};
    *info = vtable;
    vtable = nullptr;
  }
  ReleaseSRWLockExclusive(&g_cacheLock);
  if (vtable != nullptr) {
    if (*info == nullptr) return E_OUTOFMEMORY;  // more interfaces than the cache holds
    vtable->Release();                           // another thread cached it first
  }
  return S_OK;
}

void ReleaseTypeInfoCache() {
  AcquireSRWLockExclusive(&g_cacheLock);
  for (size_t i = 0; i < g_vtableInfoCount; ++i) g_vtableInfos[i].info->Release();
  g_vtableInfoCount = 0;
  if (g_typeLib != nullptr) g_typeLib->Release();
  g_typeLib = nullptr;
  ReleaseSRWLockExclusive(&g_cacheLock);
}

void PublishErrorRecord() {
  TErrorRecord record;
  if (!GetErrorRecord(record)) return;
  SetComErrorInfo(ToGuid(record.Guid), record.Source, record.Description, record.HelpFile, record.HelpContext);
}

std::span<const TVexaClass> VexaClasses() { return kClasses; }

HRESULT GetClassFactory(const GUID& clsid, IClassFactory** factory) {
  *factory = nullptr;
  for (const TVexaClass& c : kClasses) {
    if (IsEqualGUID(clsid, ToGuid(c.clsid))) {
      *factory = c.factory;
      return S_OK;
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace vexa::automation::com
