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
// The realistic mode follows the homologation kit's case file
// ("vexa-homologacao-caso.json" in that directory): while it is there the
// simulator is in homologation mode (its case, the stamped transcript, the
// marked receipts), checked as objects are made and at each authentication
// and operation; the case file present as the first object is made takes the
// place of the scenario too.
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

#include "common/zorTEFPaths.h"
#include "platform/Env.h"
#include "platform/win32/com/Bstr.h"
#include "platform/win32/com/ClassFactory.h"
#include "platform/win32/com/ComModule.h"
#include "platform/win32/com/ComRef.h"
#include "platform/win32/com/ComRegistration.h"
#include "platform/win32/com/TypeInfoDispatch.h"
#include "simulator/ProvedorDeHomologacao.h"
#include "simulator/RealisticProvider.h"
#include "simulator/Scenario.h"
#include "simulator/ScriptedProvider.h"
#include "simulator/Transcript.h"
#include "simulator/com/SimuladorObjects.h"

namespace vexa::sim::com {
namespace {

using platform::com::Bstr;
using platform::com::ClassFactory;
using platform::com::ComModule;
using platform::com::ComRef;
using platform::com::GuidText;
using platform::com::kModuleSysKind;
using platform::com::ModulePath;
using platform::com::TClassesRoot;

// Objects over the simulator alive: the state goes with the last one.
std::atomic<long> g_vivos{0};
CRITICAL_SECTION g_secao;

struct TEstado {
  std::unique_ptr<ScriptedProvider> roteiro;
  std::unique_ptr<TranscriptFactory> transcricao;
  std::unique_ptr<ProvedorDeHomologacao> homologacao;
  cappta::ICapptaFactory* fabrica = nullptr;
};
// The simulator's own type library (TYPELIB 2) and the vtable views of its
// interfaces; and the published one (TYPELIB 1), when this build has it.
platform::com::ModuleTypeLib g_biblioteca(2);
platform::com::ModuleTypeLib g_publicada(1);
// Guarded by g_secao.
TEstado* g_estado = nullptr;
bool g_publicadaLida = false;
bool g_temPublicada = false;
struct TMenorIid {
  bool operator()(const IID& a, const IID& b) const { return memcmp(&a, &b, sizeof(IID)) < 0; }
};
std::map<IID, TPublicada, TMenorIid>* g_publicadas = nullptr;

// The published library (a new reference), or null; under the lock.
ComRef<ITypeLib> Publicacao() {
  if (!g_publicadaLida) {
    // Resource 1 only when this module has it (LoadTypeLibEx of the file
    // would otherwise find resource 2).
    g_temPublicada = FindResourceW(ComModule::Handle(), MAKEINTRESOURCEW(1), L"TYPELIB") != nullptr;
    g_publicadaLida = true;
  }
  return g_temPublicada ? g_publicada.Library() : nullptr;
}

std::wstring NomeDe(ITypeInfo* info) {
  Bstr nome;
  if (FAILED(info->GetDocumentation(MEMBERID_NIL, nome.Put(), nullptr, nullptr, nullptr))) return {};
  return nome.WText();
}

// The type named `nome` in `lib`, or null.
ComRef<ITypeInfo> TipoDeNome(ITypeLib* lib, const std::wstring& nome) {
  const UINT n = lib->GetTypeInfoCount();
  for (UINT i = 0; i < n; ++i) {
    ComRef<ITypeInfo> info;
    if (FAILED(lib->GetTypeInfo(i, info.Put()))) continue;
    if (NomeDe(info.get()) == nome) return info;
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
  if (!ProvedorDeHomologacao::EmHomologacao(dir) && env->FileExists(dir + kArquivoRoteiro)) {
    estado->roteiro = std::make_unique<ScriptedProvider>();
    CarregarRoteiro(dir + kArquivoRoteiro, *estado->roteiro);
    estado->transcricao = std::make_unique<TranscriptFactory>(*estado->roteiro, dir + kArquivoTranscricao);
    estado->fabrica = estado->transcricao.get();
  } else {
    // The realistic simulator, in homologation mode while the case file is
    // there (checked as objects are made and at each authentication and
    // operation).
    OpcoesDeHomologacao o;
    if (env->FileExists(dir + kArquivoConfiguracao)) o.base = LerConfiguracaoSimulador(dir + kArquivoConfiguracao);
    o.somenteComCaso = true;
    estado->homologacao = std::make_unique<ProvedorDeHomologacao>(dir, std::move(o));
    estado->fabrica = estado->homologacao.get();
  }
  return estado;
}

// The class factories: static, each reference held keeps the module loaded.
ClassFactory g_fabricas[] = {
    {*kClasses[0].clsid, &CriarObjeto, ClassFactory::References::KeepModule},
    {*kClasses[1].clsid, &CriarObjeto, ClassFactory::References::KeepModule},
    {*kClasses[2].clsid, &CriarObjeto, ClassFactory::References::KeepModule},
    {*kClasses[3].clsid, &CriarObjeto, ClassFactory::References::KeepModule},
    {*kClasses[4].clsid, &CriarObjeto, ClassFactory::References::KeepModule},
};
ClassFactory* const kFabricas[] = {&g_fabricas[0], &g_fabricas[1], &g_fabricas[2], &g_fabricas[3], &g_fabricas[4]};

// The classes, and the published type library when this build has one, are
// registered machine-wide.
HRESULT Registrar() {
  const TClassesRoot raiz(false);
  const std::wstring file = ModulePath(ComModule::Handle());
  if (file.empty()) return E_FAIL;
  std::wstring libid;
  {
    TTrava trava;
    ComRef<ITypeLib> lib = Publicacao();
    if (lib) {
      std::wstring path = file;
      if (FAILED(RegisterTypeLib(lib.get(), path.data(), nullptr))) return SELFREG_E_TYPELIB;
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
  ComRef<ITypeLib> lib = Publicacao();
  TLIBATTR* attr = nullptr;
  if (lib && SUCCEEDED(lib->GetLibAttr(&attr))) {
    if (raiz.Exists(L"TypeLib\\" + GuidText(attr->guid) + L"\\1.0"))
      ok = SUCCEEDED(UnRegisterTypeLib(attr->guid, 1, 0, 0x409, kModuleSysKind)) && ok;
    lib->ReleaseTLibAttr(attr);
  }
  return ok ? S_OK : E_FAIL;
}

}  // namespace

TTrava::TTrava() { EnterCriticalSection(&g_secao); }
TTrava::~TTrava() { LeaveCriticalSection(&g_secao); }

void ObjetoCriado() { ++g_vivos; }

void ObjetoDestruido() {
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
  ITypeInfo* info = nullptr;
  return SUCCEEDED(g_biblioteca.TypeInfo(iid, &info)) ? info : nullptr;
}

ITypeInfo* TipoVtable(REFIID iid) {
  ITypeInfo* vtable = nullptr;
  return SUCCEEDED(g_biblioteca.VtableTypeInfo(iid, &vtable)) ? vtable : nullptr;
}

bool TemTiposPublicados() {
  TTrava trava;
  return static_cast<bool>(Publicacao());
}

ITypeInfo* TipoPublicado(REFIID iid) {
  const auto interno = ComRef<ITypeInfo>::Adopt(TypeInfoOf(iid));
  if (!interno) return nullptr;
  TTrava trava;
  ComRef<ITypeLib> lib = Publicacao();
  return lib ? TipoDeNome(lib.get(), NomeDe(interno.get())).Detach() : nullptr;
}

TPublicada Publicada(REFIID iid) {
  TTrava trava;
  if (g_publicadas == nullptr) g_publicadas = new std::map<IID, TPublicada, TMenorIid>();
  auto it = g_publicadas->find(iid);
  if (it != g_publicadas->end()) return it->second;
  TPublicada p;
  if (const auto info = ComRef<ITypeInfo>::Adopt(TipoPublicado(iid))) {
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attr))) {
      p.existe = true;
      p.iid = attr->guid;
      p.despacho = attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL) == 0;
      info->ReleaseTypeAttr(attr);
    }
  }
  g_publicadas->emplace(iid, p);
  return p;
}

void LiberarBiblioteca() {
  TTrava trava;
  g_biblioteca.Release();
  g_publicada.Release();
  g_publicadaLida = false;
  delete g_publicadas;
  g_publicadas = nullptr;
}

}  // namespace vexa::sim::com

namespace simcom = vexa::sim::com;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    vexa::platform::com::ComModule::Attach(instance);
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
  // The type libraries are loaded again should an object be made before the unload.
  return vexa::platform::com::CanUnloadNow(&simcom::LiberarBiblioteca);
}

// The class factory of one of the provider's classes, as `riid`;
// CLASS_E_CLASSNOTAVAILABLE for any other class.
HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return vexa::platform::com::GetClassObject(simcom::kFabricas, rclsid, riid, ppv);
}

// Registers the type library and the provider's five classes
// (InprocServer32 this file, threading model Both) machine-wide.
HRESULT STDAPICALLTYPE DllRegisterServer() { return simcom::Registrar(); }

// Removes what DllRegisterServer wrote; S_OK also when nothing was there.
HRESULT STDAPICALLTYPE DllUnregisterServer() { return simcom::Desregistrar(); }

}  // extern "C"
