// VexaSimulador.dll: the provider's simulator as an in-process COM server
// under the provider's CLSIDs, so that a POS program can run whole sales
// with no provider installed. Exports DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer and DllUnregisterServer (VexaSimulador.def).
//
// The simulator (one state per process, kept while any object of this
// server is alive) is chosen from the files in the host executable's
// directory when the first object is made:
//   - "vexa-simulador-roteiro.json" present: the scripted mode plays that
//     scenario, and every call received is appended to
//     "vexa-simulador-transcricao.jsonl" beside it;
//   - otherwise the realistic mode, with the settings of
//     "vexa-simulador.json" when that file is present (defaults otherwise).
// A file that cannot be read or is invalid makes the creation fail with its
// message as error information; the next creation tries again.
#include <windows.h>
#include <oleauto.h>
#include <olectl.h>
// The GUIDs of CapptaInterno_h.h are defined in this file.
#include <initguid.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "automation/com/ComRegistration.h"
#include "common/zorTEFPaths.h"
#include "platform/Env.h"
#include "simulator/RealisticProvider.h"
#include "simulator/Scenario.h"
#include "simulator/ScriptedProvider.h"
#include "simulator/Transcript.h"
#include "simulator/com/SimuladorObjects.h"

namespace vexa::sim::com {
namespace {

using automation::com::GuidText;
using automation::com::kModuleSysKind;
using automation::com::ModulePath;
using automation::com::TClassesRoot;

HMODULE g_module = nullptr;
// Objects alive (class factories included) and locks, for DllCanUnloadNow.
std::atomic<long> g_objetos{0};
std::atomic<long> g_travas{0};
// Objects over the simulator alive: the state goes with the last one.
std::atomic<long> g_vivos{0};
CRITICAL_SECTION g_secao;

struct TEstado {
  std::unique_ptr<ScriptedProvider> roteiro;
  std::unique_ptr<RealisticProvider> realista;
  std::unique_ptr<TranscriptFactory> transcricao;
  cappta::ICapptaFactory* fabrica = nullptr;
};
// Guarded by g_secao.
TEstado* g_estado = nullptr;
ITypeLib* g_biblioteca = nullptr;  // the simulator's own (TYPELIB 2)
ITypeLib* g_publicada = nullptr;   // the published one (TYPELIB 1), when this build has it
bool g_publicadaLida = false;
struct TMenorIid {
  bool operator()(const IID& a, const IID& b) const { return memcmp(&a, &b, sizeof(IID)) < 0; }
};
std::map<IID, TPublicada, TMenorIid>* g_publicadas = nullptr;
std::map<IID, ITypeInfo*, TMenorIid>* g_vtables = nullptr;  // AddRef'd, null for none

// The type library `indice` of this module (AddRef'd), or null.
ITypeLib* BibliotecaDoModulo(int indice) {
  const std::wstring file = ModulePath(g_module);
  if (file.empty()) return nullptr;
  ITypeLib* lib = nullptr;
  const std::wstring recurso = indice == 1 ? file : file + L"\\" + std::to_wstring(indice);
  if (FAILED(LoadTypeLibEx(recurso.c_str(), REGKIND_NONE, &lib))) return nullptr;
  return lib;
}

// The published library (loaded once), or null; under the lock.
ITypeLib* Publicacao() {
  if (!g_publicadaLida) {
    // Resource 1 only when this module has it (LoadTypeLibEx of the file
    // would otherwise find resource 2).
    if (FindResourceW(g_module, MAKEINTRESOURCEW(1), L"TYPELIB") != nullptr) g_publicada = BibliotecaDoModulo(1);
    g_publicadaLida = true;
  }
  return g_publicada;
}

std::wstring NomeDe(ITypeInfo* info) {
  BSTR nome = nullptr;
  if (FAILED(info->GetDocumentation(MEMBERID_NIL, &nome, nullptr, nullptr, nullptr))) return {};
  std::wstring s(nome, SysStringLen(nome));
  SysFreeString(nome);
  return s;
}

// The type named `nome` in `lib` (AddRef'd), or null.
ITypeInfo* TipoDeNome(ITypeLib* lib, const std::wstring& nome) {
  const UINT n = lib->GetTypeInfoCount();
  for (UINT i = 0; i < n; ++i) {
    ITypeInfo* info = nullptr;
    if (FAILED(lib->GetTypeInfo(i, &info))) continue;
    if (NomeDe(info) == nome) return info;
    info->Release();
  }
  return nullptr;
}

constexpr const char16_t* kArquivoRoteiro = u"vexa-simulador-roteiro.json";
constexpr const char16_t* kArquivoTranscricao = u"vexa-simulador-transcricao.jsonl";
constexpr const char16_t* kArquivoConfiguracao = u"vexa-simulador.json";

struct TClasse {
  const CLSID* clsid;
  const wchar_t* nome;
};
// The provider's published CLSIDs.
const TClasse kClasses[] = {
    {&__uuidof(::ClienteCappta), L"ClienteCappta"},
    {&__uuidof(::Configuracoes), L"Configuracoes"},
    {&__uuidof(::DetalhesCredito), L"DetalhesCredito"},
    {&__uuidof(::DetalhesCrediario), L"DetalhesCrediario"},
    {&__uuidof(::RequisicaoInformacaoPinpad), L"RequisicaoInformacaoPinpad"},
};

// Reads the files beside the host executable and builds the simulator.
std::unique_ptr<TEstado> NovoEstado() {
  auto estado = std::make_unique<TEstado>();
  const std::u16string dir = GetDiretorioAtual();
  platform::Env* env = platform::CurrentEnv();
  if (env->FileExists(dir + kArquivoRoteiro)) {
    estado->roteiro = std::make_unique<ScriptedProvider>();
    CarregarRoteiro(dir + kArquivoRoteiro, *estado->roteiro);
    estado->transcricao = std::make_unique<TranscriptFactory>(*estado->roteiro, dir + kArquivoTranscricao);
    estado->fabrica = estado->transcricao.get();
  } else {
    ConfiguracaoSimulador cfg;
    if (env->FileExists(dir + kArquivoConfiguracao)) cfg = LerConfiguracaoSimulador(dir + kArquivoConfiguracao);
    estado->realista = std::make_unique<RealisticProvider>(std::move(cfg));
    estado->fabrica = estado->realista.get();
  }
  return estado;
}

class TFabricaDeClasse : public IClassFactory {
 public:
  explicit TFabricaDeClasse(const CLSID& clsid) : clsid_(clsid) { ++g_objetos; }
  virtual ~TFabricaDeClasse() { --g_objetos; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return CriarObjeto(clsid_, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ++g_travas;
    else
      --g_travas;
    return S_OK;
  }

 private:
  CLSID clsid_;
  std::atomic<ULONG> refs_{1};
};

// The classes, and the published type library when this build has one, are
// registered machine-wide.
HRESULT Registrar() {
  const TClassesRoot raiz(false);
  const std::wstring file = ModulePath(g_module);
  if (file.empty()) return E_FAIL;
  std::wstring libid;
  {
    TTrava trava;
    ITypeLib* lib = Publicacao();
    if (lib != nullptr) {
      std::wstring path = file;
      if (FAILED(RegisterTypeLib(lib, path.data(), nullptr))) return SELFREG_E_TYPELIB;
      TLIBATTR* attr = nullptr;
      if (FAILED(lib->GetLibAttr(&attr))) return SELFREG_E_TYPELIB;
      libid = GuidText(attr->guid);
      lib->ReleaseTLibAttr(attr);
    }
  }
  for (const TClasse& c : kClasses) {
    const std::wstring key = L"CLSID\\" + GuidText(*c.clsid);
    // What an earlier build registered under the class goes first.
    if (!raiz.Remove(key) || !raiz.Set(key, L"", std::wstring(L"VexaSimulador ") + c.nome) ||
        !raiz.Set(key + L"\\InprocServer32", L"", file) ||
        !raiz.Set(key + L"\\InprocServer32", L"ThreadingModel", L"Both") ||
        (!libid.empty() && !raiz.Set(key + L"\\TypeLib", L"", libid)))
      return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT Desregistrar() {
  const TClassesRoot raiz(false);
  bool ok = true;
  for (const TClasse& c : kClasses) ok = raiz.Remove(L"CLSID\\" + GuidText(*c.clsid)) && ok;
  TTrava trava;
  ITypeLib* lib = Publicacao();
  TLIBATTR* attr = nullptr;
  if (lib != nullptr && SUCCEEDED(lib->GetLibAttr(&attr))) {
    if (raiz.Exists(L"TypeLib\\" + GuidText(attr->guid) + L"\\1.0"))
      ok = SUCCEEDED(UnRegisterTypeLib(attr->guid, 1, 0, 0x409, kModuleSysKind)) && ok;
    lib->ReleaseTLibAttr(attr);
  }
  return ok ? S_OK : E_FAIL;
}

}  // namespace

TTrava::TTrava() { EnterCriticalSection(&g_secao); }
TTrava::~TTrava() { LeaveCriticalSection(&g_secao); }

void ObjetoCriado() {
  ++g_objetos;
  ++g_vivos;
}

void ObjetoDestruido() {
  --g_objetos;
  if (--g_vivos != 0) return;
  TTrava trava;
  if (g_vivos == 0 && g_estado != nullptr) {
    delete g_estado;
    g_estado = nullptr;
  }
}

cappta::ICapptaFactory& Simulador() {
  TTrava trava;
  if (g_estado == nullptr) g_estado = NovoEstado().release();
  return *g_estado->fabrica;
}

ITypeInfo* TypeInfoOf(REFIID iid) {
  TTrava trava;
  if (g_biblioteca == nullptr) g_biblioteca = BibliotecaDoModulo(2);
  if (g_biblioteca == nullptr) return nullptr;
  ITypeInfo* info = nullptr;
  if (FAILED(g_biblioteca->GetTypeInfoOfGuid(iid, &info))) return nullptr;
  return info;
}

ITypeInfo* TipoVtable(REFIID iid) {
  TTrava trava;
  if (g_vtables == nullptr) g_vtables = new std::map<IID, ITypeInfo*, TMenorIid>();
  auto it = g_vtables->find(iid);
  if (it == g_vtables->end()) {
    ITypeInfo* vtable = nullptr;
    if (ITypeInfo* info = TypeInfoOf(iid)) {
      HREFTYPE ref = 0;
      if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref))) info->GetRefTypeInfo(ref, &vtable);
      info->Release();
    }
    it = g_vtables->emplace(iid, vtable).first;
  }
  if (it->second != nullptr) it->second->AddRef();
  return it->second;
}

bool TemTiposPublicados() {
  TTrava trava;
  return Publicacao() != nullptr;
}

ITypeInfo* TipoPublicado(REFIID iid) {
  ITypeInfo* interno = TypeInfoOf(iid);
  if (interno == nullptr) return nullptr;
  TTrava trava;
  ITypeLib* lib = Publicacao();
  ITypeInfo* publicado = lib != nullptr ? TipoDeNome(lib, NomeDe(interno)) : nullptr;
  interno->Release();
  return publicado;
}

TPublicada Publicada(REFIID iid) {
  TTrava trava;
  if (g_publicadas == nullptr) g_publicadas = new std::map<IID, TPublicada, TMenorIid>();
  auto it = g_publicadas->find(iid);
  if (it != g_publicadas->end()) return it->second;
  TPublicada p;
  if (ITypeInfo* info = TipoPublicado(iid)) {
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attr))) {
      p.existe = true;
      p.iid = attr->guid;
      p.despacho = attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL) == 0;
      info->ReleaseTypeAttr(attr);
    }
    info->Release();
  }
  g_publicadas->emplace(iid, p);
  return p;
}

void LiberarBiblioteca() {
  TTrava trava;
  if (g_biblioteca != nullptr) g_biblioteca->Release();
  g_biblioteca = nullptr;
  if (g_publicada != nullptr) g_publicada->Release();
  g_publicada = nullptr;
  g_publicadaLida = false;
  delete g_publicadas;
  g_publicadas = nullptr;
  if (g_vtables != nullptr) {
    for (auto& [iid, info] : *g_vtables) {
      if (info != nullptr) info->Release();
    }
  }
  delete g_vtables;
  g_vtables = nullptr;
}

}  // namespace vexa::sim::com

namespace simcom = vexa::sim::com;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    simcom::g_module = instance;
    InitializeCriticalSection(&simcom::g_secao);
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    DeleteCriticalSection(&simcom::g_secao);
  }
  return TRUE;
}

// S_OK when no object of this server is alive and no class factory is
// locked; S_FALSE otherwise.
HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  if (simcom::g_objetos != 0 || simcom::g_travas != 0) return S_FALSE;
  simcom::LiberarBiblioteca();  // loaded again should an object be made before the unload
  return S_OK;
}

// The class factory of one of the provider's classes, as `riid`;
// CLASS_E_CLASSNOTAVAILABLE for any other class.
HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  bool served = false;
  for (const simcom::TClasse& c : simcom::kClasses) served = served || IsEqualCLSID(rclsid, *c.clsid);
  if (!served) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) simcom::TFabricaDeClasse(rclsid);
  if (factory == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

// Registers the type library and the provider's five classes
// (InprocServer32 this file, threading model Both) machine-wide.
HRESULT STDAPICALLTYPE DllRegisterServer() { return simcom::Registrar(); }

// Removes what DllRegisterServer wrote; S_OK also when nothing was there.
HRESULT STDAPICALLTYPE DllUnregisterServer() { return simcom::Desregistrar(); }

}  // extern "C"
