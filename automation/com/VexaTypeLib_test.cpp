// Checks the compiled type library Vexa.tlb (found beside this program)
// through the platform's ITypeLib/ITypeInfo: identifiers, flags, member
// order, DISPIDs and argument names as POS programs see them.
#include <windows.h>
// windows.h first: the headers below rely on its types.
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vexa/VexaIds.h"
#include "testsupport/automation/com/ComTestSupport.h"
#include "automation/com/ComIds.h"

namespace vexa::automation {
namespace {

// Turns the library's own TGuid into the platform GUID that the type-library calls and IsEqualGUID
// take. Every GUID comparison in this file goes through it.
GUID G(const TGuid& g) { return com::ToGuid(g); }
// Every BSTR handed back by the type library in this file is read into a std::wstring through this
// helper.
std::wstring Str(BSTR b) { return com::TakeBstr(b); }

// Loads the library once per suite, not per test. Every test reads the same static lib_, and the
// byte-level check reads the file again through path_.
class TypeLib : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The library is looked up beside the test executable, not through the registry.
    path_ = com::testing::ExeDir() + L"Vexa.tlb";
    // REGKIND_NONE loads the file without registering it, so these checks do not need the regsvr32
    // fixture that the server tests use.
    HRESULT hr = LoadTypeLibEx(path_.c_str(), REGKIND_NONE, &lib_);
    ASSERT_EQ(hr, S_OK) << "cannot load Vexa.tlb";
  }
  static void TearDownTestSuite() {
    // Suite teardown may run after a failed load, so a null lib_ is skipped.
    if (lib_ != nullptr) lib_->Release();
    lib_ = nullptr;
  }

  // The number of types of kind `kind` in the library.
  static int CountOfKind(TYPEKIND kind) {
    // Scans every type in the library by index. A type whose kind cannot be read is not counted,
    // so the totals checked against 6 enums and 10 coclasses count only types that report that
    // kind.
    int count = 0;
    for (UINT i = 0; i < lib_->GetTypeInfoCount(); ++i) {
      TYPEKIND k;
      if (lib_->GetTypeInfoType(i, &k) == S_OK && k == kind) ++count;
    }
    return count;
  }

  // Uses EXPECT rather than ASSERT so that it can still return. A failed lookup returns null, and
  // each caller then stops with its own ASSERT_NE and the type's name.
  static ITypeInfo* Info(const TGuid& g) {
    ITypeInfo* info = nullptr;
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(G(g), &info), S_OK);
    return info;
  }

  static ITypeLib* lib_;
  static std::wstring path_;
};
// Storage for the suite-wide statics. They stay null or empty until SetUpTestSuite runs.
ITypeLib* TypeLib::lib_ = nullptr;
std::wstring TypeLib::path_;

TEST_F(TypeLib, LibraryAttributes) {
  TLIBATTR* a = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&a), S_OK);
  EXPECT_TRUE(IsEqualGUID(a->guid, G(LIBID_Vexa)));
  // The library's major and minor version must match the constants the server is built from, or
  // clients bound to one would not find the other.
  EXPECT_EQ(a->wMajorVerNum, kVexaMajorVersion);
  EXPECT_EQ(a->wMinorVerNum, kVexaMinorVersion);
  EXPECT_EQ(a->lcid, 0x409u);
  // The layout of the bitness of the program that reads it.
  EXPECT_EQ(a->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
  // The library must carry the control flag, not merely hold a control coclass.
  EXPECT_TRUE(a->wLibFlags & LIBFLAG_FCONTROL);
  lib_->ReleaseTLibAttr(a);
  BSTR name = nullptr, doc = nullptr;
  ASSERT_EQ(lib_->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Str(name), L"Vexa");
  // The library has a name but no help string: an absent string reads as empty.
  EXPECT_EQ(Str(doc), L"");
}

// One member as the vtable interface lists it: name, kind, DISPID and the
// names of its arguments (none for a property put).
struct Member {
  // Reported by GetNames at index 0, and the same for a property's get and put.
  std::wstring name;
  INVOKEKIND kind;
  // A get and a put of one property share this value.
  TDispId dispid;
  // For a method, the trailing retval argument is listed as Value, as in Cancelar's aSenha,
  // aNumeroControle, Value.
  std::vector<std::wstring> args;
};

// G_ has a trailing underscore because G is already the GUID conversion above. M, G_ and P keep
// the expected-member tables below to one short line each.
constexpr INVOKEKIND M = INVOKE_FUNC, G_ = INVOKE_PROPERTYGET, P = INVOKE_PROPERTYPUT;

// Expands each named property into a get then a put with the same DISPID, in that order. For
// example, {CNPJ, c::CNPJ} becomes a get with argument Value and a put with no argument names. The
// test therefore relies on every such interface declaring each get directly before its put.
std::vector<Member> Props(const std::vector<std::pair<std::wstring, TDispId>>& props) {
  std::vector<Member> out;
  for (const auto& [name, id] : props) {
    out.push_back({name, G_, id, {L"Value"}});
    out.push_back({name, P, id, {}});
  }
  return out;
}

// The members of the vtable interface behind the dual interface `g`, in slot
// order after IDispatch's.
std::vector<Member> VtableMembers(ITypeInfo* dispatch) {
  // Left empty when the dispatch view has no vtable half, so ExpectMembers then fails on the size.
  std::vector<Member> out;
  HREFTYPE ref = 0;
  ITypeInfo* vtable = nullptr;
  // On a dual interface's dispatch view, impl type -1 is the vtable interface. Any other interface
  // fails here.
  if (dispatch->GetRefTypeOfImplType(-1, &ref) != S_OK || dispatch->GetRefTypeInfo(ref, &vtable) != S_OK) {
    ADD_FAILURE() << "not a dual interface";
    return out;
  }
  TYPEATTR* a = nullptr;
  vtable->GetTypeAttr(&a);
  EXPECT_EQ(a->typekind, TKIND_INTERFACE);
  // A dual interface is one record in the library file, flagged dual,
  // oleautomation and dispatchable; the platform reports oleautomation on
  // this (vtable) view only, as "oleautomation" does not apply to dispatch.
  const WORD dual = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
  // The three flags are compared as a set, so a missing one shows which bits differ.
  EXPECT_EQ(a->wTypeFlags & dual, dual);
  for (UINT i = 0; i < a->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    vtable->GetFuncDesc(i, &f);
    // The first seven slots hold IUnknown's three and IDispatch's four methods, so member i sits
    // at slot 7+i. For example, on a 64-bit build member 0 is at offset 56 and member 2 at offset
    // 72.
    EXPECT_EQ(f->oVft, static_cast<SHORT>((7 + i) * sizeof(void*))) << "slot of member " << i;
    // Sixteen slots hold the name plus up to fifteen argument names; the widest member here,
    // Pagar, needs five.
    BSTR names[16] = {};
    UINT count = 0;
    vtable->GetNames(f->memid, names, 16, &count);
    // GetNames by id gives the get's names for a property: a put's own (none)
    // are checked in the file itself (PropertyPutArgumentsCarryNoName).
    Member m{Str(names[0]), f->invkind, f->memid, {}};
    // Index 0 is the member's own name, so argument names start at 1.
    for (UINT k = 1; k < count; ++k) m.args.push_back(Str(names[k]));
    // Without this, a put would inherit its get's Value, because GetNames was asked by DISPID.
    if (f->invkind == INVOKE_PROPERTYPUT) m.args.clear();
    // Every member of a dual interface returns HRESULT; results travel as the retval argument.
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT) << "member " << i;
    out.push_back(m);
    vtable->ReleaseFuncDesc(f);
  }
  vtable->ReleaseTypeAttr(a);
  vtable->Release();
  return out;
}

void ExpectMembers(const std::vector<Member>& got, const std::vector<Member>& want, const char* what) {
  // Sizes are compared first with ASSERT, so the loop below never indexes past either vector.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << what << " #" << i;
    EXPECT_EQ(got[i].kind, want[i].kind) << what << " #" << i;
    EXPECT_EQ(got[i].dispid, want[i].dispid) << what << " #" << i;
    EXPECT_EQ(got[i].args, want[i].args) << what << " #" << i;
  }
}

TEST_F(TypeLib, DualInterfacesFlagsMembersAndDispids) {
  namespace v = dispid_IzorVexa;
  // Listed in slot order, not DISPID order: UltimoNumeroControle's get and put sit between Cartao
  // and Impressao. Any reordering of the interface moves the slots and fails here.
  std::vector<Member> vexa = {
      {L"LoadConfig", M, v::LoadConfig, {L"aConfigFile"}},
      {L"SaveConfig", M, v::SaveConfig, {L"aConfigFile"}},
      {L"CheckConfig", M, v::CheckConfig, {}},
      {L"Cancelar", M, v::Cancelar, {L"aSenha", L"aNumeroControle", L"Value"}},
      {L"Pagar", M, v::Pagar, {L"aValor", L"aParcelas", L"aPagamento", L"Value"}},
      {L"Reimprimir", M, v::Reimprimir, {L"aVia", L"aNumeroControle", L"Value"}},
      {L"Exportar", M, v::Exportar, {L"aConteudoTef", L"aNomeArquivo"}},
      {L"InformacaoPinPad", M, v::InformacaoPinPad, {L"aDado", L"Value"}},
      {L"GetRetornoLojista", M, v::GetRetornoLojista, {L"aRetornoTxt", L"Value"}},
      {L"GetRetornoCliente", M, v::GetRetornoCliente, {L"aRetornoTxt", L"Value"}},
      {L"Config", G_, v::Config, {L"Value"}},
      {L"MultiTef", G_, v::MultiTef, {L"Value"}},
      {L"Cartao", G_, v::Cartao, {L"Value"}},
      {L"UltimoNumeroControle", G_, v::UltimoNumeroControle, {L"Value"}},
      {L"UltimoNumeroControle", P, v::UltimoNumeroControle, {}},
      {L"Impressao", G_, v::Impressao, {L"Value"}},
      {L"Versao", G_, v::Versao, {L"Value"}},
      {L"Autenticar", M, v::Autenticar, {}},
      {L"MensagemIteracao", G_, v::MensagemIteracao, {L"Value"}},
      {L"RespostaOperacaoAprovada", G_, v::RespostaOperacaoAprovada, {L"Value"}},
      {L"Imprimir", M, v::Imprimir, {L"aConteudoTef"}},
  };
  namespace c = dispid_IzorTefConfig;
  // Seven properties, so seven puts: the 7 in PropertyPutArgumentsCarryNoName's total.
  std::vector<Member> config = Props({{L"CNPJ", c::CNPJ},
                                      {L"NumeroPDV", c::NumeroPDV},
                                      {L"ChaveAutenticacao", c::ChaveAutenticacao},
                                      {L"DiretorioLog", c::DiretorioLog},
                                      {L"TempoEspera", c::TempoEspera},
                                      {L"AbrirPopUpNativo", c::AbrirPopUpNativo},
                                      {L"ExibirMensagemGpplus", c::ExibirMensagemGpplus}});
  namespace mt = dispid_IzorTefMultiTef;
  std::vector<Member> multi = {{L"Iniciar", M, mt::Iniciar, {L"aQtdCartoes"}},
                               {L"ConfirmarPagamentos", M, mt::ConfirmarPagamentos, {}},
                               {L"CancelarPagamentos", M, mt::CancelarPagamentos, {}}};
  namespace ca = dispid_IzorTefCartao;
  std::vector<Member> cartao = Props({{L"CreditoDataVencimento", ca::CreditoDataVencimento},
                                      {L"NumeroCartao", ca::NumeroCartao},
                                      {L"CreditoTipoParcelamento", ca::CreditoTipoParcelamento},
                                      {L"CrediarioDataVencimento", ca::CrediarioDataVencimento},
                                      {L"CrediarioDiaParcela", ca::CrediarioDiaParcela},
                                      {L"CreditoCodigoSeguranca", ca::CreditoCodigoSeguranca}});
  // Literal DISPIDs 201 to 206. The extension's own member continues at 207, which
  // PrintingStateInterfaceExtendsThePrintingInterface checks.
  std::vector<Member> impressao = Props({{L"NomeImpressora", 201},
                                         {L"ModeloRtm", 202},
                                         {L"DiretorioImpressao", 203},
                                         {L"ModoExportacao", 204},
                                         {L"ModoImpressao", 205},
                                         {L"ImpressaoAutomatica", 206}});
  // Shared by both receipt-copy interfaces, whose DISPIDs 201 to 204 the server test uses through
  // IDispatch.
  std::vector<Member> retorno =
      Props({{L"Bandeira", 201}, {L"DataHora", 202}, {L"Valor", 203}, {L"NumeroControle", 204}});
  std::vector<Member> resposta;
  // Read-only properties numbered from 201 in list order. CodigoAutorizacaoAdquirente is 201,
  // CodigoBandeiraCartao 209 (the ID the server test expects) and NumeroAfiliacao 211.
  TDispId id = 201;
  for (const wchar_t* name :
       {L"CodigoAutorizacaoAdquirente", L"CupomCliente", L"CupomLojista", L"CupomReduzido", L"NomeAdquirente",
        L"NomeBandeiraCartao", L"NumeroControle", L"DataHoraAutorizacao", L"CodigoBandeiraCartao",
        L"NumeroCartaoCliente", L"NumeroAfiliacao"})
    resposta.push_back({name, G_, id++, {L"Value"}});
  namespace o = dispid_IzorVexaOperacoes;
  std::vector<Member> operacoes = {
      {L"Vincular", M, o::Vincular, {L"aControle"}},
      {L"ReferenciaOperacao", G_, o::ReferenciaOperacao, {L"Value"}},
      {L"ReferenciaOperacao", P, o::ReferenciaOperacao, {}},
      {L"OperacoesInterrompidas", M, o::OperacoesInterrompidas, {L"Value"}},
      {L"ReconhecerOperacaoInterrompida", M, o::ReconhecerOperacaoInterrompida, {L"aId"}},
  };
  namespace oi = dispid_IzorOperacaoInterrompida;
  std::vector<Member> interrompida;
  // Like the approved-operation list, this interface has gets only: no puts and no argument
  // besides Value.
  for (const auto& [name, dispid] : std::vector<std::pair<const wchar_t*, TDispId>>{
           {L"Id", oi::Id},
           {L"Tipo", oi::Tipo},
           {L"Valor", oi::Valor},
           {L"Parcelas", oi::Parcelas},
           {L"Forma", oi::Forma},
           {L"Inicio", oi::Inicio},
           {L"Processo", oi::Processo},
           {L"Referencia", oi::Referencia},
           {L"NumeroControle", oi::NumeroControle},
           {L"Original", oi::Original},
           {L"EstadoNoProvedor", oi::EstadoNoProvedor},
           {L"Comprovante", oi::Comprovante}})
    interrompida.push_back({name, G_, dispid, {L"Value"}});

  // Whether each dispatch view carries TYPEFLAG_FHIDDEN. The four companions reached through the
  // control are hidden; the others are not.
  struct Case {
    const char* name;
    TGuid iid;
    bool hidden;
    const std::vector<Member>* members;
  } cases[] = {
      {"IzorVexa", IID_IzorVexa, false, &vexa},
      {"IzorTefConfig", IID_IzorTefConfig, true, &config},
      {"IzorTefMultiTef", IID_IzorTefMultiTef, true, &multi},
      {"IzorTefCartao", IID_IzorTefCartao, true, &cartao},
      {"IzorTefImpressao", IID_IzorTefImpressao, true, &impressao},
      {"IRetornoLojista", IID_IRetornoLojista, false, &retorno},
      {"IRetornoCliente", IID_IRetornoCliente, false, &retorno},
      {"IzorRespostaOperacaoAprovada", IID_IzorRespostaOperacaoAprovada, false, &resposta},
      {"IzorVexaOperacoes", IID_IzorVexaOperacoes, false, &operacoes},
      {"IzorOperacaoInterrompida", IID_IzorOperacaoInterrompida, false, &interrompida},
  };
  for (const auto& c : cases) {
    ITypeInfo* info = Info(c.iid);
    ASSERT_NE(info, nullptr) << c.name;
    BSTR name = nullptr;
    info->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
    // Widens the ASCII name one char per wchar_t, which holds because every name in the table is
    // plain ASCII.
    EXPECT_EQ(Str(name), std::wstring(c.name, c.name + strlen(c.name)));
    TYPEATTR* a = nullptr;
    info->GetTypeAttr(&a);
    EXPECT_EQ(a->typekind, TKIND_DISPATCH) << c.name;
    // The dispatch view of a dual interface: dual and dispatchable (its
    // oleautomation flag is checked on the vtable view, VtableMembers).
    EXPECT_EQ(a->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE), TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE)
        << c.name;
    // Compared both ways, so a type hidden by mistake fails just as one left visible would.
    EXPECT_EQ((a->wTypeFlags & TYPEFLAG_FHIDDEN) != 0, c.hidden) << c.name;
    info->ReleaseTypeAttr(a);
    // The vtable view gives the slot order the table is written in; the dispatch view would list
    // IDispatch's functions first.
    ExpectMembers(VtableMembers(info), *c.members, c.name);
    info->Release();
  }
}

// IzorTefImpressao2 extends IzorTefImpressao, which keeps every slot: its
// own member follows the base's twelve, with a DISPID of its own, and its
// dispatch view lists the base's members first.
TEST_F(TypeLib, PrintingStateInterfaceExtendsThePrintingInterface) {
  ITypeInfo* info = Info(IID_IzorTefImpressao2);
  ASSERT_NE(info, nullptr);
  BSTR name = nullptr;
  info->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
  EXPECT_EQ(Str(name), L"IzorTefImpressao2");
  TYPEATTR* a = nullptr;
  info->GetTypeAttr(&a);
  EXPECT_EQ(a->typekind, TKIND_DISPATCH);
  const WORD flags = TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FHIDDEN;
  // The printing extension is hidden like its base.
  EXPECT_EQ(a->wTypeFlags & flags, flags);
  // The dispatch view: IDispatch's 7 functions, the base's 12, this one.
  EXPECT_EQ(a->cFuncs, 7 + 12 + 1);
  info->ReleaseTypeAttr(a);
  MEMBERID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"UltimoErro")};
  ASSERT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK);
  EXPECT_EQ(id, dispid_IzorTefImpressao2::UltimoErro);
  // Also checks the literal 207, so the shared constant and the library cannot move together
  // unnoticed.
  EXPECT_EQ(id, 207);

  HREFTYPE ref = 0;
  ITypeInfo* vtable = nullptr;
  ASSERT_EQ(info->GetRefTypeOfImplType(-1, &ref), S_OK);
  ASSERT_EQ(info->GetRefTypeInfo(ref, &vtable), S_OK);
  info->Release();
  // From here on only the vtable view is read; the dispatch view was released above.
  vtable->GetTypeAttr(&a);
  EXPECT_EQ(a->typekind, TKIND_INTERFACE);
  EXPECT_EQ(a->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION), TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION);
  // The vtable view counts only its own function; the base's twelve are reached through its single
  // impl type.
  ASSERT_EQ(a->cFuncs, 1);
  ASSERT_EQ(a->cImplTypes, 1);
  vtable->ReleaseTypeAttr(a);
  // Its base is IzorTefImpressao, unchanged.
  ITypeInfo* base = nullptr;
  ASSERT_EQ(vtable->GetRefTypeOfImplType(0, &ref), S_OK);
  ASSERT_EQ(vtable->GetRefTypeInfo(ref, &base), S_OK);
  base->GetTypeAttr(&a);
  // The base must be the same interface that earlier clients bind to, with all twelve of its
  // functions still present.
  EXPECT_TRUE(IsEqualGUID(a->guid, G(IID_IzorTefImpressao)));
  EXPECT_EQ(a->cFuncs, 12);
  base->ReleaseTypeAttr(a);
  base->Release();
  FUNCDESC* f = nullptr;
  ASSERT_EQ(vtable->GetFuncDesc(0, &f), S_OK);
  EXPECT_EQ(f->memid, 207);
  EXPECT_EQ(f->invkind, INVOKE_PROPERTYGET);
  // The slot follows IDispatch's seven and the base's twelve: offset 152 on a 64-bit build and 76
  // on a 32-bit one.
  EXPECT_EQ(f->oVft, static_cast<SHORT>((7 + 12) * sizeof(void*))) << "after the base's slots";
  EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
  ASSERT_EQ(f->cParams, 1);
  // The getter's single argument is a BSTR pointer marked out and retval, so script clients see it
  // as the property's value.
  EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_PTR);
  EXPECT_EQ(f->lprgelemdescParam[0].tdesc.lptdesc->vt, VT_BSTR);
  EXPECT_EQ(f->lprgelemdescParam[0].paramdesc.wParamFlags & (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL),
            PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  vtable->ReleaseFuncDesc(f);
  vtable->Release();
}

// The argument names of a type's functions as the library file stores them
// (the platform's GetNames finds a property put's names only through the get
// of the same DISPID). Reads the file's type-information table: per function
// record its invoke kind and, per argument, whether it has a name.
struct StoredFunction {
  // Compared against the platform's INVOKEKIND values (1, 2, 4, 8), so it holds the same encoding.
  int invkind;
  // One entry per argument, true when the file stores a name for it.
  std::vector<bool> named;
};
std::vector<StoredFunction> StoredFunctions(const std::wstring& path, UINT typeIndex) {
  std::vector<unsigned char> file;
  // A file that cannot be opened leaves the buffer empty, which the header check below reports as
  // a failure.
  if (FILE* in = _wfopen(path.c_str(), L"rb")) {
    unsigned char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;) file.insert(file.end(), buffer, buffer + n);
    fclose(in);
  }
  // Reads a little-endian 32-bit value. An offset past the end yields 0, so a short or damaged
  // file gives wrong counts instead of reading beyond the buffer.
  auto i32 = [&](size_t at) {
    std::int32_t v = 0;
    if (at + 4 <= file.size()) std::memcpy(&v, &file[at], 4);
    return v;
  };
  auto u16 = [&](size_t at) {
    std::uint16_t v = 0;
    if (at + 2 <= file.size()) std::memcpy(&v, &file[at], 2);
    return v;
  };
  std::vector<StoredFunction> out;
  // Anything shorter than the fixed header, or not starting with the MSFT tag, is rejected before
  // any offset is followed.
  if (file.size() < 0x54 || std::memcmp(file.data(), "MSFT", 4) != 0) {
    ADD_FAILURE() << "Vexa.tlb is not a type library file";
    return out;
  }
  const std::int32_t count = i32(0x20);
  // The offset table starts at 0x54, four bytes later when bit 0x100 of the word at 0x14 is set.
  // For example, with a count of 10 and the bit clear, the offsets start at 0x54 and the next
  // table at 0x54 + 40 = 0x7C.
  const size_t offsets = 0x54 + ((i32(0x14) & 0x100) != 0 ? 4 : 0);
  const size_t directory = offsets + 4 * static_cast<size_t>(count);
  // The type's own entry is found by adding its per-index offset to the base read at the start of
  // that next table.
  const size_t info = static_cast<size_t>(i32(directory)) + static_cast<size_t>(i32(offsets + 4 * typeIndex));
  size_t record = static_cast<size_t>(i32(info + 4)) + 4;
  const int functions = u16(info + 0x18);
  // Also stops once a record would start past the end of the file, so a bad size cannot run the
  // walk on.
  for (int f = 0; f < functions && record < file.size(); ++f) {
    // The low 16 bits of a record's first word give its length, which is how far the loop advances
    // to the next record.
    const size_t size = static_cast<size_t>(i32(record) & 0xffff);
    const int args = u16(record + 20);
    // The invoke kind is taken from bits 3 to 6 of the word at offset 16.
    StoredFunction fn{(i32(record + 16) >> 3) & 0xf, {}};
    // Each argument has a 12-byte entry packed at the end of the record. With two arguments,
    // argument 0's entry starts 24 bytes before the record's end; a value of -1 in its second word
    // counts as no name.
    for (int a = 0; a < args; ++a) fn.named.push_back(i32(record + size - 12 * (args - a) + 4) != -1);
    out.push_back(fn);
    record += size;
  }
  return out;
}

TEST_F(TypeLib, PropertyPutArgumentsCarryNoName) {
  // Only interfaces with members are listed; IzorTefImpressao2's single getter has no put.
  const TGuid duals[] = {IID_IzorVexa,        IID_IzorTefConfig,   IID_IzorTefMultiTef, IID_IzorTefCartao,
                         IID_IzorTefImpressao, IID_IRetornoLojista, IID_IRetornoCliente,
                         IID_IzorRespostaOperacaoAprovada, IID_IzorVexaOperacoes};
  int puts = 0;
  for (const TGuid& iid : duals) {
    ITypeInfo* info = Info(iid);
    ASSERT_NE(info, nullptr);
    ITypeLib* lib = nullptr;
    UINT index = 0;
    // The index is taken from the dispatch view before info is replaced. The comparisons below
    // confirm that the record read there holds the vtable view's functions.
    ASSERT_EQ(info->GetContainingTypeLib(&lib, &index), S_OK);
    // Only the index is needed, so the library reference is dropped at once.
    lib->Release();
    BSTR name = nullptr;
    info->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
    const std::wstring wname = Str(name);
    SCOPED_TRACE(com::testing::Utf8(wname));
    // The functions as the vtable view lists them (own members only).
    HREFTYPE ref = 0;
    ITypeInfo* vtable = nullptr;
    ASSERT_EQ(info->GetRefTypeOfImplType(-1, &ref), S_OK);
    ASSERT_EQ(info->GetRefTypeInfo(ref, &vtable), S_OK);
    info->Release();
    info = vtable;
    TYPEATTR* a = nullptr;
    info->GetTypeAttr(&a);
    const std::vector<StoredFunction> stored = StoredFunctions(path_, index);
    // The records read are this type's functions: same count, same kinds
    // and argument counts as the platform reports.
    ASSERT_EQ(stored.size(), a->cFuncs);
    for (UINT f = 0; f < a->cFuncs; ++f) {
      FUNCDESC* d = nullptr;
      info->GetFuncDesc(f, &d);
      EXPECT_EQ(stored[f].invkind, d->invkind) << "function " << f;
      EXPECT_EQ(stored[f].named.size(), static_cast<size_t>(d->cParams)) << "function " << f;
      for (size_t k = 0; k < stored[f].named.size(); ++k) {
        // A put's argument has no name; every other argument has one.
        EXPECT_EQ(stored[f].named[k], d->invkind != INVOKE_PROPERTYPUT) << "function " << f << " argument " << k;
      }
      if (d->invkind == INVOKE_PROPERTYPUT) ++puts;
      info->ReleaseFuncDesc(d);
    }
    info->ReleaseTypeAttr(a);
    info->Release();
  }
  // Puts per interface in list order: IzorVexa 1, config 7, MultiTef 0, card 6, printing 6, each
  // receipt copy 4, approved operation 0, operations 1, for 29 in all.
  EXPECT_EQ(puts, 1 + 7 + 6 + 6 + 4 + 4 + 1);
}

TEST_F(TypeLib, EventDispinterface) {
  ITypeInfo* info = Info(DIID_IzorVexaEvents);
  ASSERT_NE(info, nullptr);
  BSTR name = nullptr, doc = nullptr;
  info->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
  EXPECT_EQ(Str(name), L"IzorVexaEvents");
  EXPECT_EQ(Str(doc), L"Events interface for zorVexa Control");
  TYPEATTR* a = nullptr;
  info->GetTypeAttr(&a);
  EXPECT_EQ(a->typekind, TKIND_DISPATCH);
  // The event interface is a pure dispinterface, not dual, so clients sink it through Invoke only.
  EXPECT_EQ(a->wTypeFlags & TYPEFLAG_FDUAL, 0);
  ASSERT_EQ(a->cFuncs, 2);
  info->ReleaseTypeAttr(a);
  struct Want {
    std::wstring name;
    TDispId id;
    std::vector<std::wstring> args;
  } want[] = {{L"OnProgress", dispid_IzorVexaEvents::OnProgress, {L"aMessage"}},
              {L"OnParametrosRequisitados", dispid_IzorVexaEvents::OnParametrosRequisitados,
               {L"aMensagem", L"aParametro"}}};
  // Fixed at two, which the ASSERT on cFuncs above makes a valid index range.
  for (UINT i = 0; i < 2; ++i) {
    FUNCDESC* f = nullptr;
    info->GetFuncDesc(i, &f);
    BSTR names[4] = {};
    UINT count = 0;
    info->GetNames(f->memid, names, 4, &count);
    std::vector<std::wstring> args;
    std::wstring fname = Str(names[0]);
    for (UINT k = 1; k < count; ++k) args.push_back(Str(names[k]));
    EXPECT_EQ(fname, want[i].name);
    EXPECT_EQ(f->memid, want[i].id);
    EXPECT_EQ(args, want[i].args);
    // Both events take a BSTR first argument by value.
    EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_BSTR);
    if (i == 1) {
      // aParametro: a BSTR by reference, in and out.
      EXPECT_EQ(f->lprgelemdescParam[1].tdesc.vt, VT_PTR);
      EXPECT_EQ(f->lprgelemdescParam[1].tdesc.lptdesc->vt, VT_BSTR);
      EXPECT_EQ(f->lprgelemdescParam[1].paramdesc.wParamFlags & (PARAMFLAG_FIN | PARAMFLAG_FOUT),
                PARAMFLAG_FIN | PARAMFLAG_FOUT);
    }
    info->ReleaseFuncDesc(f);
  }
  info->Release();
}

TEST_F(TypeLib, EnumerationsWithTheirSpellings) {
  struct Case {
    std::wstring type;
    std::vector<std::pair<std::wstring, LONG>> members;
  } cases[] = {
      {L"TPagamento", {{L"pgCredito", 0}, {L"pgDebito", 1}, {L"pgCrediario", 2}}},
      {L"TVia", {{L"vTodasVias", 1}, {L"vCliente", 2}, {L"vLoja", 3}}},
      {L"TInformacaoPinPad", {{L"inCPF", 0}, {L"inTelefone", 1}, {L"inSenha", 2}}},
      {L"TmodoExportacao", {{L"meTXT", 0}, {L"mePDF", 1}}},
      {L"TModoImpressao", {{L"miImprimir", 0}, {L"miExportar", 1}}},
      {L"TParcelamento", {{L"pAdmin", 1}, {L"pLoja", 2}}},
  };
  // The count also catches an extra enumeration that the table below does not list.
  EXPECT_EQ(CountOfKind(TKIND_ENUM), 6);
  for (const auto& c : cases) {
    ITypeInfo* info = nullptr;
    MEMBERID id = 0;
    // On input, the most matches to return (one); on output, how many were found.
    USHORT found = 1;
    // A mutable copy, since FindName takes a non-const name buffer.
    std::wstring name = c.type;
    // Case-sensitive lookup: FindName matches case-insensitively, so compare
    // the spelling it returns.
    ASSERT_EQ(lib_->FindName(name.data(), 0, &info, &id, &found), S_OK);
    // Exactly one match, so the spelling comparison below is made against that type.
    ASSERT_EQ(found, 1) << com::testing::Utf8(c.type);
    BSTR spelled = nullptr;
    info->GetDocumentation(-1, &spelled, nullptr, nullptr, nullptr);
    EXPECT_EQ(Str(spelled), c.type);
    TYPEATTR* a = nullptr;
    info->GetTypeAttr(&a);
    EXPECT_EQ(a->typekind, TKIND_ENUM);
    ASSERT_EQ(a->cVars, c.members.size());
    for (UINT k = 0; k < a->cVars; ++k) {
      VARDESC* v = nullptr;
      info->GetVarDesc(k, &v);
      BSTR member = nullptr;
      info->GetDocumentation(v->memid, &member, nullptr, nullptr, nullptr);
      EXPECT_EQ(Str(member), c.members[k].first);
      // Each constant's value is read as VT_I4, the type these enumerations' constants are
      // expected to carry.
      EXPECT_EQ(V_I4(v->lpvarValue), c.members[k].second);
      info->ReleaseVarDesc(v);
    }
    info->ReleaseTypeAttr(a);
    info->Release();
  }
}

TEST_F(TypeLib, Coclasses) {
  struct Case {
    TGuid clsid;
    std::wstring name;
    WORD flags;
    TGuid iid;
  } cases[] = {
      {CLSID_zorVexa, L"zorVexa", TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL, IID_IzorVexa},
      {CLSID_zorTefConfigX, L"zorTefConfigX", TYPEFLAG_FCANCREATE | TYPEFLAG_FHIDDEN, IID_IzorTefConfig},
      {CLSID_zorTefMultVexa, L"zorTefMultVexa", TYPEFLAG_FCANCREATE | TYPEFLAG_FHIDDEN, IID_IzorTefMultiTef},
      {CLSID_zorTefCartaoX, L"zorTefCartaoX", TYPEFLAG_FCANCREATE | TYPEFLAG_FHIDDEN, IID_IzorTefCartao},
      {CLSID_zorTefImpressaoX, L"zorTefImpressaoX", TYPEFLAG_FCANCREATE | TYPEFLAG_FHIDDEN, IID_IzorTefImpressao},
      {CLSID_zorRetornoLojistaX, L"zorRetornoLojistaX", TYPEFLAG_FCANCREATE, IID_IRetornoLojista},
      {CLSID_zorRetornoClienteX, L"zorRetornoClienteX", TYPEFLAG_FCANCREATE, IID_IRetornoCliente},
      {CLSID_zorRespostaOperacaoAprovadaX, L"zorRespostaOperacaoAprovadaX", TYPEFLAG_FCANCREATE,
       IID_IzorRespostaOperacaoAprovada},
      {CLSID_zorVexaOperacoes, L"zorVexaOperacoes", TYPEFLAG_FCANCREATE, IID_IzorVexaOperacoes},
      {CLSID_zorOperacaoInterrompidaX, L"zorOperacaoInterrompidaX", 0, IID_IzorOperacaoInterrompida},
  };
  // Ten coclasses, so the table below accounts for every one.
  EXPECT_EQ(CountOfKind(TKIND_COCLASS), 10);
  for (const auto& c : cases) {
    ITypeInfo* info = Info(c.clsid);
    ASSERT_NE(info, nullptr);
    BSTR name = nullptr;
    info->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
    EXPECT_EQ(Str(name), c.name);
    TYPEATTR* a = nullptr;
    info->GetTypeAttr(&a);
    EXPECT_EQ(a->typekind, TKIND_COCLASS);
    // Only these three flags are compared; other bits in wTypeFlags do not affect the test.
    const WORD relevant = TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL | TYPEFLAG_FHIDDEN;
    EXPECT_EQ(a->wTypeFlags & relevant, c.flags) << com::testing::Utf8(c.name);
    const bool control = c.name == L"zorVexa";
    // The control alone implements two types: its interface and the event source.
    ASSERT_EQ(a->cImplTypes, control ? 2 : 1);
    info->ReleaseTypeAttr(a);
    for (UINT k = 0; k < (control ? 2u : 1u); ++k) {
      HREFTYPE ref = 0;
      ITypeInfo* impl = nullptr;
      INT flags = 0;
      info->GetRefTypeOfImplType(k, &ref);
      info->GetRefTypeInfo(ref, &impl);
      info->GetImplTypeFlags(k, &flags);
      TYPEATTR* ia = nullptr;
      impl->GetTypeAttr(&ia);
      EXPECT_TRUE(IsEqualGUID(ia->guid, G(k == 0 ? c.iid : DIID_IzorVexaEvents)));
      // Impl 0 is the default interface. The control's impl 1 is also default but marked as
      // source, making IzorVexaEvents its default event interface.
      EXPECT_EQ(flags, k == 0 ? IMPLTYPEFLAG_FDEFAULT : (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE));
      impl->ReleaseTypeAttr(ia);
      impl->Release();
    }
    info->Release();
  }
}

}  // namespace
}  // namespace vexa::automation
