/*
 * Checks the provider's COM type information against the expected interface tables in kInterfaces
 * (member names, parameter and result types, vtable slots) and turns each interface into a
 * TLigacao in one of three modes: Vtable, Despacho or PorNome. CriarObjeto creates the instance
 * in-process, asks for the simulator marker and requires IDispatch. It then takes the class's
 * bindings from a process-wide cache, building them on first use, and Vincular wraps the object in
 * a TObjetoProvedor holding its IDispatch and, for vtable bindings, the interface pointer.
 * chamada::Invocar performs IDispatch::Invoke and turns failures into EComError, and the DoVariant
 * overloads convert results. Every mismatch is raised through ErroDeLigacao, which always throws.
 */
#include "provider/com/ProviderBinding.h"

#include <oleauto.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <utility>

#include "platform/win32/com/Bstr.h"
#include "platform/win32/com/ComRef.h"
#include "platform/win32/com/ComRegistration.h"
#include "platform/win32/com/ExcepInfo.h"
#include "platform/win32/com/SimulatedProviderMarker.h"

namespace vexa::provider::com::ligacao {

// Never returns: it builds "membro Interface.membro" or "interface Interface" after the fixed
// prefix, appends the problem, and throws. Copying the wstring character by character into
// u16string works because wchar_t is 16-bit on Windows.
void ErroDeLigacao(HRESULT status, TInterfaceId itf, const wchar_t* membro, const std::wstring& problema) {
  std::wstring texto = L"O cliente do provedor instalado n\u00e3o corresponde ao que o Vexa espera: ";
  texto += membro != nullptr ? std::wstring(L"membro ") + kInterfaces[itf].nome + L"." + membro
                             : std::wstring(L"interface ") + kInterfaces[itf].nome;
  texto += L" ";
  texto += problema;
  throw EComError(static_cast<std::int32_t>(status), std::u16string(texto.begin(), texto.end()));
}

namespace {

using platform::com::Bstr;
template <class T>
using TRef = platform::com::ComRef<T>;

// Names are compared without regard to case, one character at a time through towlower. The lengths
// must match first, so L"code" matches "Code" but "Codes" does not.
bool MesmoNome(const std::wstring& a, const wchar_t* b) {
  const std::size_t n = wcslen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

// With MEMBERID_NIL this gives the type's own name. On failure it gives an empty string, which
// never matches a non-empty expected name.
std::wstring NomeDe(ITypeInfo* info, MEMBERID id) {
  BSTR nome = nullptr;
  if (FAILED(info->GetDocumentation(id, &nome, nullptr, nullptr, nullptr))) return {};
  return TakeBstr(nome);
}

// The attributes of a type, released when they go.
class TAtributos {
 public:
  // attr_ stays null when GetTypeAttr fails, so callers test the bool conversion before using ->
  // or *.
  explicit TAtributos(ITypeInfo* info) : info_(info) {
    if (FAILED(info->GetTypeAttr(&attr_))) attr_ = nullptr;
  }
  ~TAtributos() {
    if (attr_ != nullptr) info_->ReleaseTypeAttr(attr_);
  }
  TAtributos(const TAtributos&) = delete;
  TAtributos& operator=(const TAtributos&) = delete;
  const TYPEATTR* operator->() const { return attr_; }
  const TYPEATTR& operator*() const { return *attr_; }
  explicit operator bool() const { return attr_ != nullptr; }

 private:
  ITypeInfo* info_;
  TYPEATTR* attr_ = nullptr;
};

// A parameter or result type as read from the type information.
struct TTipoLido {
  TTipo tipo = TTipo::Nenhum;
  bool conhecido = true;  // false: a type the table has no name for
  IID iid = IID_NULL;     // Objeto: the interface it is passed as
  std::wstring nome;      // Objeto: the interface's name (empty for IDispatch or IUnknown)
  TRef<ITypeInfo> info;   // Objeto of a named interface: its type information
};

// profundidade limits how types are read. At 0 (the top level) a VT_PTR is followed only into a
// user-defined type. An interface counts as Objeto only at depth above 0, that is when reached
// through a pointer or an alias, and at most four aliases are followed. Example: a parameter IFoo*
// is VT_PTR, then VT_USERDEFINED at depth 1, then TKIND_INTERFACE, which gives Objeto with IFoo's
// IID, name and type information.
void LerTipo(ITypeInfo* dono, const TYPEDESC& t, TTipoLido& out, int profundidade = 0) {
  // Reset because the recursive call for VT_PTR may have marked the result unknown before control
  // falls through to the end.
  out.conhecido = true;
  switch (t.vt) {
    case VT_BSTR: out.tipo = TTipo::Texto; return;
    case VT_I4:
    case VT_INT: out.tipo = TTipo::Inteiro; return;
    case VT_R8: out.tipo = TTipo::Real; return;
    case VT_BOOL: out.tipo = TTipo::Logico; return;
    case VT_DATE: out.tipo = TTipo::Data; return;
    case VT_DISPATCH:
      out.tipo = TTipo::Objeto;
      out.iid = IID_IDispatch;
      return;
    case VT_UNKNOWN:
      out.tipo = TTipo::Objeto;
      out.iid = IID_IUnknown;
      return;
    case VT_PTR:
      // A pointer to an interface is an object reference.
      if (profundidade == 0 && t.lptdesc != nullptr && t.lptdesc->vt == VT_USERDEFINED) {
        LerTipo(dono, *t.lptdesc, out, 1);
        // A pointer to anything else, for example a pointer to an enumeration (read as Inteiro),
        // falls through and is marked unknown.
        if (out.tipo == TTipo::Objeto) return;
      }
      break;
    case VT_USERDEFINED: {
      TRef<ITypeInfo> ref;
      if (FAILED(dono->GetRefTypeInfo(t.hreftype, ref.Put()))) break;
      TAtributos a(ref.get());
      if (!a) break;
      if (a->typekind == TKIND_ENUM) {
        out.tipo = TTipo::Inteiro;  // enumerations are 32-bit
        return;
      }
      if (a->typekind == TKIND_ALIAS && profundidade < 4) {
        LerTipo(ref.get(), a->tdescAlias, out, profundidade + 1);
        return;
      }
      if (profundidade > 0 && (a->typekind == TKIND_INTERFACE || a->typekind == TKIND_DISPATCH)) {
        out.tipo = TTipo::Objeto;
        out.iid = a->guid;
        out.nome = NomeDe(ref.get(), MEMBERID_NIL);
        // Kept so that Verificar can hand the interface a member returns to the caller, which
        // binds the returned object from it.
        out.info = std::move(ref);
        return;
      }
      break;
    }
    default:
      break;
  }
  out.tipo = TTipo::Nenhum;
  out.conhecido = false;
}

// A member as read from the type information, its parameters and result
// normalised: a [retval] parameter is the result.
struct TMembroLido {
  bool achado = false;
  MEMBERID id = DISPID_UNKNOWN;
  // The vtable index, derived from the byte offset oVft; -1 until a function is read.
  int slot = -1;
  bool chamavelPelaVtable = false;
  std::vector<TTipoLido> parametros;
  TTipoLido resultado;
};

// Only methods and property reads count. For a property put it returns false and leaves achado
// unset, so the search goes on to the next entry. The slot is the byte offset divided by the
// pointer size, so 28 on 32-bit and 56 on 64-bit both give slot 7.
bool LerFuncao(ITypeInfo* info, const FUNCDESC& f, TMembroLido& m) {
  if (f.invkind != INVOKE_FUNC && f.invkind != INVOKE_PROPERTYGET) return false;
  m.achado = true;
  m.id = f.memid;
  m.slot = f.oVft / static_cast<int>(sizeof(void*));
  // Optional parameters, or any out or lcid parameter, rule out a vtable call. The [retval]
  // parameter is left out of the loop, so it does not clear this flag.
  bool soEntrada = f.cParamsOpt == 0;
  const int n = f.cParams;
  const bool temRetval = n > 0 && (f.lprgelemdescParam[n - 1].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) != 0;
  for (int i = 0; i < n - (temRetval ? 1 : 0); ++i) {
    const ELEMDESC& e = f.lprgelemdescParam[i];
    if ((e.paramdesc.wParamFlags & (PARAMFLAG_FOUT | PARAMFLAG_FOPT | PARAMFLAG_FLCID)) != 0) soEntrada = false;
    m.parametros.emplace_back();
    LerTipo(info, e.tdesc, m.parametros.back());
  }
  const VARTYPE devolve = f.elemdescFunc.tdesc.vt;
  if (temRetval) {
    const TYPEDESC& t = f.lprgelemdescParam[n - 1].tdesc;
    // The [retval] parameter is declared as a pointer to the result, so the result type is the
    // type it points to.
    if (t.vt == VT_PTR && t.lptdesc != nullptr) {
      LerTipo(info, *t.lptdesc, m.resultado);
    } else {
      m.resultado.conhecido = false;
    }
  } else if (devolve != VT_HRESULT && devolve != VT_VOID) {
    LerTipo(info, f.elemdescFunc.tdesc, m.resultado);
  }
  m.chamavelPelaVtable = (f.funckind == FUNC_PUREVIRTUAL || f.funckind == FUNC_VIRTUAL) && f.callconv == CC_STDCALL &&
                         devolve == VT_HRESULT && soEntrada;
  return true;
}

// The member `nome` of the type `info`: a method or a property read (a
// dispinterface's property too).
TMembroLido LerMembro(ITypeInfo* info, const TYPEATTR& attr, const wchar_t* nome) {
  TMembroLido m;
  for (UINT i = 0; i < attr.cFuncs && !m.achado; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f))) continue;
    if (MesmoNome(NomeDe(info, f->memid), nome)) LerFuncao(info, *f, m);
    info->ReleaseFuncDesc(f);
  }
  for (UINT i = 0; i < attr.cVars && !m.achado; ++i) {
    VARDESC* v = nullptr;
    if (FAILED(info->GetVarDesc(i, &v))) continue;
    if (v->varkind == VAR_DISPATCH && MesmoNome(NomeDe(info, v->memid), nome)) {
      m.achado = true;
      m.id = v->memid;
      LerTipo(info, v->elemdescVar.tdesc, m.resultado);
    }
    info->ReleaseVarDesc(v);
  }
  return m;
}

// Readable type names for the mismatch messages; "?" covers a value outside the enumeration.
const wchar_t* NomeDoTipo(TTipo t) {
  switch (t) {
    case TTipo::Nenhum: return L"nenhum";
    case TTipo::Texto: return L"texto";
    case TTipo::Inteiro: return L"inteiro de 32 bits";
    case TTipo::Real: return L"real de 64 bits";
    case TTipo::Logico: return L"l\u00f3gico";
    case TTipo::Data: return L"data";
    case TTipo::Objeto: return L"objeto";
  }
  return L"?";
}

// The parameters end at the first Nenhum. For example {Texto, Inteiro, Nenhum} with result Inteiro
// gives "(texto, inteiro de 32 bits) -> inteiro de 32 bits".
std::wstring Assinatura(const TMembro& m) {
  std::wstring s = L"(";
  for (TTipo t : m.parametros) {
    if (t == TTipo::Nenhum) break;
    if (s.size() > 1) s += L", ";
    s += NomeDoTipo(t);
  }
  return s + L") -> " + NomeDoTipo(m.resultado);
}

void ConferirTipo(TInterfaceId itf, const TMembro& esperado, const TTipoLido& lido, TTipo tipo,
                  const wchar_t* onde) {
  // The interface name is checked only when both sides name one. A type read as IDispatch or
  // IUnknown (no name), or a table entry with no objeto, accepts any object.
  bool ok = lido.conhecido && lido.tipo == tipo;
  if (ok && tipo == TTipo::Objeto && !lido.nome.empty() && esperado.objeto != nullptr)
    ok = MesmoNome(lido.nome, esperado.objeto);
  if (!ok)
    ErroDeLigacao(TYPE_E_TYPEMISMATCH, itf, esperado.nome,
                  std::wstring(L"tem ") + onde + L" de tipo diferente do esperado " + Assinatura(esperado) + L".");
}

// The type information `info` (an interface or dispinterface named as `itf`)
// checked member by member and made into a binding. `tiposDosObjetos`
// receives, for the member that returns an object, the type information of
// that object's interface (null when it is not named).
std::shared_ptr<TLigacao> Verificar(ITypeInfo* descoberta, TInterfaceId itf, TRef<ITypeInfo>* tipoDoResultado) {
  const TInterface& esperada = kInterfaces[itf];
  TRef<ITypeInfo> info;
  descoberta->AddRef();
  *info.Put() = descoberta;
  auto ligacao = std::make_shared<TLigacao>();
  ligacao->esperada = &esperada;
  {
    // These attributes belong to the view that was first found, and they are released at the end
    // of the block before the attributes of the chosen view are read.
    TAtributos a(info.get());
    if (!a) ErroDeLigacao(TYPE_E_ELEMENTNOTFOUND, itf, nullptr, L"tem informa\u00e7\u00e3o de tipos ileg\u00edvel.");
    if (a->typekind == TKIND_DISPATCH && (a->wTypeFlags & TYPEFLAG_FDUAL) != 0) {
      // The vtable view of a dual interface.
      HREFTYPE ref = 0;
      TRef<ITypeInfo> vtable;
      if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref)) &&
          SUCCEEDED(info->GetRefTypeInfo(ref, vtable.Put()))) {
        *info.Put() = vtable.Detach();
      }
    }
  }
  TAtributos a(info.get());
  if (!a) ErroDeLigacao(TYPE_E_ELEMENTNOTFOUND, itf, nullptr, L"tem informa\u00e7\u00e3o de tipos ileg\u00edvel.");
  if (a->typekind == TKIND_INTERFACE) {
    ligacao->modo = TLigacao::TModo::Vtable;
  } else if (a->typekind == TKIND_DISPATCH) {
    ligacao->modo = TLigacao::TModo::Despacho;
  } else {
    ErroDeLigacao(TYPE_E_WRONGTYPEKIND, itf, nullptr, L"n\u00e3o \u00e9 uma interface na informa\u00e7\u00e3o de tipos.");
  }
  ligacao->iid = a->guid;
  // When the table publishes an identity, the provider's interface must carry exactly that GUID.
  if (esperada.publicado != nullptr && !IsEqualGUID(a->guid, *esperada.publicado))
    ErroDeLigacao(TYPE_E_ELEMENTNOTFOUND, itf, nullptr,
                  L"tem a identidade " + GuidText(a->guid) + L" em vez da publicada " + GuidText(*esperada.publicado) +
                      L".");
  for (std::size_t i = 0; i < esperada.quantos; ++i) {
    const TMembro& e = esperada.membros[i];
    TMembroLido m = LerMembro(info.get(), *a, e.nome);
    if (!m.achado)
      ErroDeLigacao(TYPE_E_ELEMENTNOTFOUND, itf, e.nome, L"n\u00e3o existe na informa\u00e7\u00e3o de tipos do provedor.");
    std::size_t quantos = 0;
    while (quantos < e.parametros.size() && e.parametros[quantos] != TTipo::Nenhum) ++quantos;
    if (m.parametros.size() != quantos)
      ErroDeLigacao(TYPE_E_TYPEMISMATCH, itf, e.nome,
                    L"tem " + std::to_wstring(m.parametros.size()) + L" par\u00e2metro(s), esperado(s) " +
                        std::to_wstring(quantos) + L" " + Assinatura(e) + L".");
    std::array<IID, 3> iids = {IID_NULL, IID_NULL, IID_NULL};
    for (std::size_t p = 0; p < quantos; ++p) {
      ConferirTipo(itf, e, m.parametros[p], e.parametros[p], L"par\u00e2metro");
      iids[p] = m.parametros[p].iid;
    }
    ConferirTipo(itf, e, m.resultado, e.resultado, L"resultado");
    // A vtable binding additionally needs the HRESULT stdcall form and the same slot as the table,
    // since a dispatch ID alone does not place a vtable method.
    if (ligacao->modo == TLigacao::TModo::Vtable) {
      if (!m.chamavelPelaVtable)
        ErroDeLigacao(TYPE_E_TYPEMISMATCH, itf, e.nome,
                      L"n\u00e3o segue a conven\u00e7\u00e3o de chamada esperada (HRESULT, stdcall, s\u00f3 "
                      L"par\u00e2metros de entrada e [retval]).");
      if (m.slot != e.slot)
        ErroDeLigacao(TYPE_E_TYPEMISMATCH, itf, e.nome,
                      L"est\u00e1 na posi\u00e7\u00e3o " + std::to_wstring(m.slot) +
                          L" da tabela de m\u00e9todos, esperada " + std::to_wstring(e.slot) + L".");
    }
    ligacao->dispids.push_back(m.id);
    ligacao->iidsDosObjetos.push_back(iids);
    if (tipoDoResultado != nullptr && e.resultado == TTipo::Objeto && m.resultado.info) {
      *tipoDoResultado = m.resultado.info;
    }
  }
  return ligacao;
}

// The type named `nome` in `lib` (or, when `publicado`, of that identity),
// AddRef'd; null when absent.
ITypeInfo* TipoNaBiblioteca(ITypeLib* lib, const TInterface& itf) {
  ITypeInfo* info = nullptr;
  if (itf.publicado != nullptr && SUCCEEDED(lib->GetTypeInfoOfGuid(*itf.publicado, &info))) return info;
  const UINT n = lib->GetTypeInfoCount();
  for (UINT i = 0; i < n; ++i) {
    BSTR nome = nullptr;
    if (FAILED(lib->GetDocumentation(static_cast<INT>(i), &nome, nullptr, nullptr, nullptr))) continue;
    const bool igual = MesmoNome(TakeBstr(nome), itf.nome);
    TYPEKIND kind;
    if (igual && SUCCEEDED(lib->GetTypeInfoType(i, &kind)) && (kind == TKIND_INTERFACE || kind == TKIND_DISPATCH) &&
        SUCCEEDED(lib->GetTypeInfo(i, &info)))
      return info;
  }
  return nullptr;
}

std::shared_ptr<TLigacao> LigarNaBiblioteca(ITypeLib* lib, TInterfaceId itf, TRef<ITypeInfo>* tipoDoResultado) {
  TRef<ITypeInfo> info = TRef<ITypeInfo>::Adopt(TipoNaBiblioteca(lib, kInterfaces[itf]));
  if (!info)
    ErroDeLigacao(TYPE_E_ELEMENTNOTFOUND, itf, nullptr,
                  L"n\u00e3o existe na informa\u00e7\u00e3o de tipos do provedor.");
  return Verificar(info.get(), itf, tipoDoResultado);
}

// The type library the registry names for the class `clsid` (its highest
// registered version), or null.
ITypeLib* BibliotecaRegistrada(REFCLSID clsid) {
  HKEY chave = nullptr;
  const std::wstring caminho = L"CLSID\\" + GuidText(clsid) + L"\\TypeLib";
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, caminho.c_str(), 0, KEY_READ, &chave) != ERROR_SUCCESS) return nullptr;
  wchar_t texto[64] = {};
  // The byte count leaves one zeroed character at the end, so a value stored without a terminator
  // is still terminated.
  DWORD tamanho = sizeof(texto) - sizeof(wchar_t);
  const LONG rc = RegQueryValueExW(chave, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(texto), &tamanho);
  RegCloseKey(chave);
  GUID libid;
  if (rc != ERROR_SUCCESS || FAILED(CLSIDFromString(texto, &libid))) return nullptr;
  const std::wstring versoes = L"TypeLib\\" + GuidText(libid);
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, versoes.c_str(), 0, KEY_READ, &chave) != ERROR_SUCCESS) return nullptr;
  unsigned long melhor = 0;
  bool achou = false;
  wchar_t nome[64];
  for (DWORD i = 0;; ++i) {
    DWORD n = 64;
    if (RegEnumKeyExW(chave, i, nome, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    wchar_t* fim = nullptr;
    const unsigned long maior = wcstoul(nome, &fim, 16);
    const unsigned long menor = fim != nullptr && *fim == L'.' ? wcstoul(fim + 1, nullptr, 16) : 0;
    const unsigned long v = (maior << 16) | (menor & 0xffff);
    if (!achou || v > melhor) melhor = v;
    achou = true;
  }
  RegCloseKey(chave);
  ITypeLib* lib = nullptr;
  if (!achou || FAILED(LoadRegTypeLib(libid, static_cast<WORD>(melhor >> 16), static_cast<WORD>(melhor & 0xffff), 0,
                                      &lib)))
    return nullptr;
  return lib;
}

// The type library of the object `objeto` of class `clsid`: the one holding
// the type information its IDispatch gives, else the registered one; null
// when it has none.
ITypeLib* BibliotecaDe(IDispatch* objeto, REFCLSID clsid) {
  UINT quantas = 0;
  TRef<ITypeInfo> info;
  if (SUCCEEDED(objeto->GetTypeInfoCount(&quantas)) && quantas > 0 &&
      SUCCEEDED(objeto->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put())) && info) {
    ITypeLib* lib = nullptr;
    UINT indice = 0;
    if (SUCCEEDED(info->GetContainingTypeLib(&lib, &indice)) && lib != nullptr) return lib;
  }
  return BibliotecaRegistrada(clsid);
}

// The bindings of a class: made from its object `objeto` (of interface
// `itf`) on first use.
std::shared_ptr<const TLigacaoDaClasse> Ligar(IDispatch* objeto, REFCLSID clsid, TInterfaceId itf) {
  auto ligacoes = std::make_shared<TLigacaoDaClasse>();
  TRef<ITypeLib> lib = TRef<ITypeLib>::Adopt(BibliotecaDe(objeto, clsid));
  if (!lib) {
    // No type information at all: every interface by name.
    for (int i = 0; i < kQuantasInterfaces; ++i) {
      auto l = std::make_shared<TLigacao>();
      l->esperada = &kInterfaces[i];
      l->modo = TLigacao::TModo::PorNome;
      l->iid = kInterfaces[i].publicado != nullptr ? *kInterfaces[i].publicado : IID_NULL;
      ligacoes->interfaces[i] = l;
    }
    return ligacoes;
  }
  TRef<ITypeInfo> iteracao;
  ligacoes->interfaces[itf] = LigarNaBiblioteca(lib.get(), itf, itf == kIClienteCappta ? &iteracao : nullptr);
  if (itf == kIClienteCappta) {
    // The iteration interface is the type NextIteration names (when it
    // names one); the kinds are in the same type library.
    TRef<ITypeLib> libIteracao;
    UINT indice = 0;
    // When NextIteration's result names no interface, or its library cannot be found, the client's
    // own library is used.
    if (!iteracao || FAILED(iteracao->GetContainingTypeLib(libIteracao.Put(), &indice))) {
      lib->AddRef();
      *libIteracao.Put() = lib.get();
    }
    for (int i = kIProviderIteration; i <= kIProviderQuery; ++i)
      ligacoes->interfaces[i] = LigarNaBiblioteca(libIteracao.get(), static_cast<TInterfaceId>(i), nullptr);
  }
  return ligacoes;
}

struct TMenorGuid {
  // A byte-wise order, needed only to key the map by GUID.
  bool operator()(const GUID& a, const GUID& b) const { return memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// The bindings made, by class; kept for the life of the process.
SRWLOCK g_trava = SRWLOCK_INIT;
std::map<GUID, std::shared_ptr<const TLigacaoDaClasse>, TMenorGuid>* g_ligacoes = nullptr;

// Looks up under a shared lock and binds outside the lock, so ErroDeLigacao during Ligar leaves
// nothing cached. It inserts under an exclusive lock. The cache is keyed by CLSID alone, so the
// interface of the first object made for a class decides what gets bound. If two threads race,
// emplace keeps the first entry while each call returns its own bindings.
std::shared_ptr<const TLigacaoDaClasse> LigacoesDaClasse(IDispatch* objeto, REFCLSID clsid, TInterfaceId itf) {
  AcquireSRWLockShared(&g_trava);
  std::shared_ptr<const TLigacaoDaClasse> feitas;
  if (g_ligacoes != nullptr) {
    auto it = g_ligacoes->find(clsid);
    if (it != g_ligacoes->end()) feitas = it->second;
  }
  ReleaseSRWLockShared(&g_trava);
  if (feitas) return feitas;
  feitas = Ligar(objeto, clsid, itf);  // raises when the class cannot be bound: nothing is kept
  AcquireSRWLockExclusive(&g_trava);
  // The map is allocated on first insert, under the exclusive lock, and is never freed.
  if (g_ligacoes == nullptr) g_ligacoes = new std::map<GUID, std::shared_ptr<const TLigacaoDaClasse>, TMenorGuid>();
  g_ligacoes->emplace(clsid, feitas);
  ReleaseSRWLockExclusive(&g_trava);
  return feitas;
}

}  // namespace

// Both references are adopted: the caller's references become this object's without an extra
// AddRef.
TObjetoProvedor::TObjetoProvedor(std::shared_ptr<const TLigacao> ligacao, IDispatch* dispatch, IUnknown* vtable)
    : fLigacao(std::move(ligacao)),
      fDispatch(TRef<IDispatch>::Adopt(dispatch)),
      fVtable(TRef<IUnknown>::Adopt(vtable)) {}

TObjetoProvedor::~TObjetoProvedor() = default;

// fPorNome is sized to the member count on first use, and each name is resolved through
// GetIDsOfNames once and then cached. Every failure is reported with DISP_E_UNKNOWNNAME unless it
// already is that status, and the interface index is recovered from the entry's position in
// kInterfaces.
DISPID TObjetoProvedor::DispidPorNome(int membro) {
  if (fPorNome.empty()) fPorNome.assign(fLigacao->esperada->quantos, DISPID_UNKNOWN);
  DISPID& id = fPorNome[membro];
  if (id == DISPID_UNKNOWN) {
    LPOLESTR nome = const_cast<LPOLESTR>(fLigacao->esperada->membros[membro].nome);
    DISPID achado = DISPID_UNKNOWN;
    const HRESULT hr = fDispatch->GetIDsOfNames(IID_NULL, &nome, 1, LOCALE_USER_DEFAULT, &achado);
    if (FAILED(hr))
      ErroDeLigacao(hr == DISP_E_UNKNOWNNAME ? hr : DISP_E_UNKNOWNNAME,
                    static_cast<TInterfaceId>(fLigacao->esperada - kInterfaces), fLigacao->esperada->membros[membro].nome,
                    L"n\u00e3o \u00e9 reconhecido pelo objeto do provedor, que n\u00e3o tem informa\u00e7\u00e3o de "
                    L"tipos.");
    id = achado;
  }
  return id;
}

// Takes over the caller's reference to objeto and releases it on every path. Every mode requires
// IDispatch. Vtable mode also queries the bound IID: E_NOINTERFACE gives null and other failures
// throw. Despacho mode switches to the dispinterface's own IDispatch when the object answers it.
// PorNome mode only checks that a published IID is answered.
std::unique_ptr<TObjetoProvedor> Vincular(IUnknown* objeto, TInterfaceId itf,
                                          const std::shared_ptr<const TLigacaoDaClasse>& ligacoes) {
  TRef<IUnknown> dono = TRef<IUnknown>::Adopt(objeto);
  std::shared_ptr<const TLigacao> ligacao = ligacoes->interfaces[itf];
  if (!ligacao) ErroDeLigacao(TYPE_E_ELEMENTNOTFOUND, itf, nullptr, L"n\u00e3o foi ligada.");
  TRef<IDispatch> dispatch;
  HRESULT hr = objeto->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.Put()));
  if (FAILED(hr) || !dispatch)
    ErroDeLigacao(E_NOINTERFACE, itf, nullptr, L"n\u00e3o \u00e9 oferecida: o objeto do provedor n\u00e3o tem IDispatch.");
  TRef<IUnknown> vtable;
  switch (ligacao->modo) {
    case TLigacao::TModo::Vtable:
      hr = objeto->QueryInterface(ligacao->iid, reinterpret_cast<void**>(vtable.Put()));
      if (hr == E_NOINTERFACE) return nullptr;
      if (FAILED(hr) || !vtable) throw EComError(static_cast<std::int32_t>(FAILED(hr) ? hr : E_POINTER),
                                                  SystemErrorText(FAILED(hr) ? hr : E_POINTER));
      break;
    case TLigacao::TModo::Despacho: {
      // The dispinterface's own IDispatch when the object answers it.
      TRef<IDispatch> proprio;
      hr = objeto->QueryInterface(ligacao->iid, reinterpret_cast<void**>(proprio.Put()));
      if (hr == E_NOINTERFACE) return nullptr;
      if (SUCCEEDED(hr) && proprio) *dispatch.Put() = proprio.Detach();
      break;
    }
    case TLigacao::TModo::PorNome:
      if (!IsEqualGUID(ligacao->iid, IID_NULL)) {
        TRef<IUnknown> publicado;
        if (objeto->QueryInterface(ligacao->iid, reinterpret_cast<void**>(publicado.Put())) == E_NOINTERFACE)
          return nullptr;
      }
      break;
  }
  return std::make_unique<TObjetoProvedor>(ligacao, dispatch.Detach(), vtable.Detach());
}

std::unique_ptr<TObjetoProvedor> CriarObjeto(REFCLSID clsid, TInterfaceId itf,
                                             std::shared_ptr<const TLigacaoDaClasse>* ligacoes, bool* simulador) {
  // Error information left on the thread belongs to earlier calls.
  SetErrorInfo(0, nullptr);
  TRef<IUnknown> dono;
  // Only an in-process server is accepted, and the object is first asked for IUnknown so that the
  // marker and IDispatch queries below both start from it.
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, dono.PutVoid());
  if (FAILED(hr) || !dono) {
    dono.Reset();
    if (SUCCEEDED(hr)) hr = E_POINTER;
    throw EComError(static_cast<std::int32_t>(hr), ComFailureText(hr, nullptr, IID_IUnknown));
  }
  IUnknown* objeto = dono.get();
  if (simulador != nullptr) {
    TRef<IUnknown> marca;
    const HRESULT marcado = objeto->QueryInterface(__uuidof(platform::com::ISimulatedProviderMarker), marca.PutVoid());
    *simulador = SUCCEEDED(marcado) && marca;
  }
  TRef<IDispatch> dispatch;
  hr = objeto->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.Put()));
  if (FAILED(hr) || !dispatch)
    ErroDeLigacao(E_NOINTERFACE, itf, nullptr, L"n\u00e3o \u00e9 oferecida: o objeto do provedor n\u00e3o tem IDispatch.");
  // The IDispatch is used only to find the type library when the class is first bound; Vincular
  // queries its own.
  std::shared_ptr<const TLigacaoDaClasse> feitas = LigacoesDaClasse(dispatch.get(), clsid, itf);
  if (ligacoes != nullptr) *ligacoes = feitas;
  // dono's reference passes to Vincular, which owns it from here on.
  auto vinculado = Vincular(dono.Detach(), itf, feitas);
  if (!vinculado)
    ErroDeLigacao(E_NOINTERFACE, itf, nullptr,
                  L"n\u00e3o \u00e9 oferecida pelo objeto do provedor com a identidade da sua informa\u00e7\u00e3o de "
                  L"tipos (" + GuidText(feitas->interfaces[itf]->iid) + L").");
  return vinculado;
}

namespace chamada {

// Reverses args in place, because IDispatch::Invoke takes arguments last-first; the caller's array
// stays reversed afterwards. A read adds DISPATCH_PROPERTYGET so that dispinterface properties can
// be read as well as methods called. Thread error information is cleared first so that
// ComFailureText only sees what this call leaves.
void Invocar(IDispatch* objeto, DISPID id, bool leitura, VARIANT* args, UINT quantos, platform::com::Variant& resultado) {
  std::reverse(args, args + quantos);
  DISPPARAMS params = {quantos > 0 ? args : nullptr, nullptr, quantos, 0};
  platform::com::ExcepInfo excecao;
  UINT argErrado = 0;
  SetErrorInfo(0, nullptr);
  const WORD flags = leitura ? DISPATCH_METHOD | DISPATCH_PROPERTYGET : DISPATCH_METHOD;
  HRESULT hr = objeto->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, resultado.Put(), excecao.get(),
                              &argErrado);
  if (hr == DISP_E_EXCEPTION) {
    excecao.Complete();
    std::u16string descricao = FromBstr(excecao->bstrDescription);
    // An exception that carries no scode is reported as E_FAIL, with the system text of the status
    // when its description is empty.
    HRESULT status = excecao->scode != 0 ? excecao->scode : E_FAIL;
    resultado.Clear();
    throw EComError(static_cast<std::int32_t>(status), descricao.empty() ? SystemErrorText(status) : descricao);
  }
  if (FAILED(hr)) {
    resultado.Clear();
    throw EComError(static_cast<std::int32_t>(hr), ComFailureText(hr, objeto, IID_IDispatch));
  }
}

namespace {
// The conversion is done in place with the invariant locale, so a text such as "1.5" converts to a
// number the same way whatever the user's locale. A failed conversion raises with its HRESULT.
void Converter(VARIANT& v, VARTYPE vt) {
  if (V_VT(&v) == vt) return;
  const HRESULT hr = VariantChangeTypeEx(&v, &v, LOCALE_INVARIANT, 0, vt);
  if (FAILED(hr)) throw EComError(static_cast<std::int32_t>(hr), SystemErrorText(hr));
}
}  // namespace

// The pointer argument only selects the overload. The TTipo matters only for double, where Data
// reads VT_DATE instead of VT_R8.
std::int32_t DoVariant(VARIANT& v, TTipo, std::int32_t*) {
  Converter(v, VT_I4);
  return V_I4(&v);
}
double DoVariant(VARIANT& v, TTipo tipo, double*) {
  if (tipo == TTipo::Data) {
    Converter(v, VT_DATE);
    return V_DATE(&v);
  }
  Converter(v, VT_R8);
  return V_R8(&v);
}
std::u16string DoVariant(VARIANT& v, TTipo, std::u16string*) {
  Converter(v, VT_BSTR);
  return FromBstr(V_BSTR(&v));
}
IUnknown* DoVariant(VARIANT& v, TTipo, IUnknown**) {
  if (V_VT(&v) == VT_DISPATCH || V_VT(&v) == VT_UNKNOWN) {
    IUnknown* p = V_UNKNOWN(&v);  // the reference the variant held goes to the caller
    // Marking the variant empty keeps it from releasing the reference now owned by the caller. Any
    // other type, including VT_EMPTY, raises DISP_E_TYPEMISMATCH.
    V_VT(&v) = VT_EMPTY;
    return p;
  }
  throw EComError(static_cast<std::int32_t>(DISP_E_TYPEMISMATCH), SystemErrorText(DISP_E_TYPEMISMATCH));
}

}  // namespace chamada
}  // namespace vexa::provider::com::ligacao
