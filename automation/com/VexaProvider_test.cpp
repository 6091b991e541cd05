// Vexa.dll over the provider's classes, as a COM client of the control
// zorVexa sees it. CTest runs this program's suites under Wine in turns:
//   - ProviderAbsent.*: before VexaSimulador.dll is registered, so that no
//     class of the provider exists;
//   - ProviderSimulator*: with VexaSimulador.dll registered under the
//     provider's CLSIDs (realistic mode from "vexa-simulador.json", scripted
//     mode from "vexa-simulador-roteiro.json", both written beside this
//     executable by the tests and removed afterwards).
#include <windows.h>
// windows.h first: the headers below rely on its types.
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "CapptaInterno_h.h"
#include "Vexa_h.h"
#include "vexa/VexaIds.h"
#include "automation/com/ComIds.h"
#include "testsupport/automation/com/ComTestSupport.h"

namespace vexa::automation {
namespace {

using com::TBstrArg;
using namespace com::testing;

void WriteFile(const std::wstring& path, const std::string& text) {
  ASSERT_TRUE(WriteBytes(path, text)) << Utf8(path);
}

const std::wstring kPrefixoAutenticacao =
    L"O TEF cappta n\u00e3o foi inicializado corretamente ou n\u00e3o est\u00e1 instalado. "
    L"Por favor, entre em contato com o Suporte: ";

std::wstring Take(BSTR b) { return com::TakeBstr(b); }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// One control, set up as a POS program does: the settings file loaded, the
// card data given in advance, receipts exported as text to its own directory.
class VexaProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    dir_ = MakeTempDir(L"vexa-provider-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (vexa_ != nullptr) vexa_->Release();
    vexa_ = nullptr;
    for (const std::wstring& f : removeAfter_) DeleteFileW(f.c_str());
    CoUninitialize();
    RemoveDir(dir_);
  }

  // Creates the control and loads `ini` (the TEF section's keys) from a file.
  void NovoControle(const std::string& tef, bool impressaoAutomatica) {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(L"Vexa.zorVexa", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, com::ToGuid(IID_IzorVexa),
                               reinterpret_cast<void**>(&vexa_)),
              S_OK);
    const std::wstring ini = dir_ + L"tefConfig.ini";
    WriteFile(ini, "[TEF]\r\n" + tef + "DiretorioLog=" + Utf8(dir_) + "Log\r\nTempoEspera=0\r\n[IMPRESSAO]\r\n" +
                       "DiretorioImpressao=" + Utf8(dir_) + "\r\nImpressaoAutomatica=" +
                       (impressaoAutomatica ? "1" : "0") + "\r\n");
    ASSERT_EQ(vexa_->LoadConfig(TBstrArg(ini)), S_OK) << Utf8(ErrorDescription());
    ::IzorTefImpressao* impressao = nullptr;
    ASSERT_EQ(vexa_->get_Impressao(&impressao), S_OK);
    EXPECT_EQ(impressao->put_ModoImpressao(miExportar), S_OK);
    EXPECT_EQ(impressao->put_ModoExportacao(meTXT), S_OK);
    impressao->Release();
  }
  static std::string TefValido() {
    return "CNPJ=12345678000199\r\nNumeroPDV=7\r\nChaveAutenticacao=chave-de-teste\r\n";
  }

  // Gives the card data in advance, through the control's card object.
  void Cartao(const wchar_t* numero, const wchar_t* vencimento, const wchar_t* codigo) {
    ::IzorTefCartao* cartao = nullptr;
    ASSERT_EQ(vexa_->get_Cartao(&cartao), S_OK);
    EXPECT_EQ(cartao->put_NumeroCartao(TBstrArg(numero)), S_OK);
    EXPECT_EQ(cartao->put_CreditoDataVencimento(TBstrArg(vencimento)), S_OK);
    EXPECT_EQ(cartao->put_CreditoCodigoSeguranca(TBstrArg(codigo)), S_OK);
    EXPECT_EQ(cartao->put_CreditoTipoParcelamento(pLoja), S_OK);
    cartao->Release();
  }

  // Calls returning a text: `out` is the text, the result the HRESULT.
  HRESULT Pagar(double valor, long parcelas, TPagamento tipo, std::wstring& out) {
    BSTR r = nullptr;
    HRESULT hr = vexa_->Pagar(valor, parcelas, tipo, &r);
    out = Take(r);
    return hr;
  }
  std::wstring Texto(HRESULT (STDMETHODCALLTYPE ::IzorVexa::*get)(BSTR*)) {
    BSTR r = nullptr;
    EXPECT_EQ((vexa_->*get)(&r), S_OK);
    return Take(r);
  }
  std::wstring NumeroControleDoCliente(const std::wstring& recibo) {
    ::IRetornoCliente* retorno = nullptr;
    EXPECT_EQ(vexa_->GetRetornoCliente(TBstrArg(recibo), &retorno), S_OK);
    if (retorno == nullptr) return {};
    BSTR r = nullptr;
    EXPECT_EQ(retorno->get_NumeroControle(&r), S_OK);
    retorno->Release();
    return Take(r);
  }

  std::wstring dir_;
  ::IzorVexa* vexa_ = nullptr;
  std::vector<std::wstring> removeAfter_;
};

// --- no provider registered ------------------------------------------------------

using ProviderAbsent = VexaProviderTest;

TEST_F(ProviderAbsent, AuthenticationFailsWithThePlatformsClassNotRegisteredText) {
  // The precondition of this group: no class of the provider exists.
  IUnknown* client = nullptr;
  ASSERT_EQ(CoCreateInstance(__uuidof(ClienteCappta), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&client)),
            REGDB_E_CLASSNOTREG);
  NovoControle(TefValido(), false);
  const HRESULT hr = vexa_->Autenticar();
  EXPECT_TRUE(FAILED(hr));
  // The library's Portuguese text, whatever the system's language.
  const std::wstring classNotRegistered = L"Classe n\u00e3o registrada";
  EXPECT_EQ(ErrorDescription(), kPrefixoAutenticacao + classNotRegistered);
  // A payment without the provider fails with the same platform text, unwrapped.
  std::wstring r;
  EXPECT_TRUE(FAILED(Pagar(10.0, 1, pgCredito, r)));
  EXPECT_EQ(ErrorDescription(), classNotRegistered);
}

// --- the realistic simulator ----------------------------------------------------

class ProviderSimulatorRealistic : public VexaProviderTest {
 protected:
  void SetUp() override {
    VexaProviderTest::SetUp();
    // The simulator's settings beside the host executable: its journal in
    // this test's directory and an administrator password of its own.
    const std::wstring settings = ExeDir() + L"vexa-simulador.json";
    removeAfter_.push_back(settings);
    WriteFile(settings, "{\"arquivoDiario\": " + JsonString(dir_ + L"simulador.diario") +
                            ", \"senhaAdministrador\": \"4321\"}");
    NovoControle(TefValido(), true);
    Cartao(L"4111111111111111", L"1249", L"123");
    ASSERT_EQ(vexa_->Autenticar(), S_OK) << Utf8(ErrorDescription());
    EXPECT_EQ(Texto(&::IzorVexa::get_MensagemIteracao), L"Sucesso");
  }
};

TEST_F(ProviderSimulatorRealistic, CreditSaleReprintCancellationAndPinPad) {
  std::wstring recibo;
  ASSERT_EQ(Pagar(150.0, 3, pgCredito, recibo), S_OK) << Utf8(ErrorDescription());
  for (const wchar_t* part : {L"VIA CLIENTE", L"VIA LOJISTA", L"CAPPTA CARTOES", L"VISA", L"CREDITO PARCELADO LOJA 3X",
                              L"************1111", L"VALOR= 150,00"}) {
    EXPECT_TRUE(Contains(recibo, part)) << Utf8(part) << " in " << Utf8(recibo);
  }
  const std::wstring controle = NumeroControleDoCliente(recibo);
  ASSERT_EQ(controle.size(), 11u) << Utf8(recibo);
  EXPECT_EQ(Texto(&::IzorVexa::get_UltimoNumeroControle), controle);
  // Approved and confirmed: the journal says so, and the receipt was exported.
  EXPECT_NE(ReadBytes(dir_ + L"simulador.diario").find("CONFIRMACAO;controle=" + Utf8(controle)), std::string::npos);
  EXPECT_TRUE(Exists(dir_ + controle + L".txt"));

  // The approved response as the provider gave it.
  ::IzorRespostaOperacaoAprovada* resposta = nullptr;
  ASSERT_EQ(vexa_->get_RespostaOperacaoAprovada(&resposta), S_OK);
  BSTR b = nullptr;
  ASSERT_EQ(resposta->get_NumeroControle(&b), S_OK);
  EXPECT_EQ(Take(b), controle);
  ASSERT_EQ(resposta->get_NomeBandeiraCartao(&b), S_OK);
  EXPECT_EQ(Take(b), L"VISA");
  ASSERT_EQ(resposta->get_NomeAdquirente(&b), S_OK);
  EXPECT_EQ(Take(b), L"ADQUIRENTE SIMULADO");
  ASSERT_EQ(resposta->get_NumeroAfiliacao(&b), S_OK);
  EXPECT_EQ(Take(b), L"0001234567");
  ASSERT_EQ(resposta->get_NumeroCartaoCliente(&b), S_OK);
  EXPECT_EQ(Take(b), L"************1111");
  ASSERT_EQ(resposta->get_CodigoAutorizacaoAdquirente(&b), S_OK);
  const std::wstring autorizacao = Take(b);
  EXPECT_EQ(autorizacao.size(), 6u);
  EXPECT_TRUE(Contains(recibo, L"AUTORIZACAO " + autorizacao));
  ASSERT_EQ(resposta->get_CupomCliente(&b), S_OK);
  const std::wstring cupomCliente = Take(b);
  ASSERT_EQ(resposta->get_CupomLojista(&b), S_OK);
  EXPECT_EQ(recibo, cupomCliente + L"\r\n" + Take(b));
  ASSERT_EQ(resposta->get_CupomReduzido(&b), S_OK);
  EXPECT_TRUE(Contains(Take(b), controle));
  ASSERT_EQ(resposta->get_DataHoraAutorizacao(&b), S_OK);
  EXPECT_FALSE(Take(b).empty());
  long codigoBandeira = 0;
  ASSERT_EQ(resposta->get_CodigoBandeiraCartao(&codigoBandeira), S_OK);
  EXPECT_NE(codigoBandeira, 0);
  resposta->Release();

  // Reprint of both copies.
  BSTR r = nullptr;
  ASSERT_EQ(vexa_->Reimprimir(vTodasVias, TBstrArg(controle), &r), S_OK) << Utf8(ErrorDescription());
  const std::wstring reimpresso = Take(r);
  EXPECT_TRUE(Contains(reimpresso, L"REIMPRESSAO")) << Utf8(reimpresso);
  EXPECT_EQ(NumeroControleDoCliente(reimpresso), controle);

  // Cancellation: the default password is not this simulator's.
  ASSERT_EQ(vexa_->Cancelar(TBstrArg(L"1234"), TBstrArg(controle), &r), S_OK) << Utf8(ErrorDescription());
  EXPECT_EQ(Take(r), L"1,Senha do administrador inv\u00e1lida");
  ASSERT_EQ(vexa_->Cancelar(TBstrArg(L"4321"), TBstrArg(controle), &r), S_OK) << Utf8(ErrorDescription());
  const std::wstring estorno = Take(r);
  EXPECT_TRUE(Contains(estorno, L"ESTORNO")) << Utf8(estorno);
  EXPECT_TRUE(Contains(estorno, L"VALOR= 150,00"));
  EXPECT_GT(NumeroControleDoCliente(estorno), controle);
  ASSERT_EQ(vexa_->Cancelar(TBstrArg(L"4321"), TBstrArg(controle), &r), S_OK);
  EXPECT_EQ(Take(r), L"6,Transa\u00e7\u00e3o j\u00e1 cancelada");

  // Data typed on the simulated PIN pad.
  struct {
    TInformacaoPinPad dado;
    const wchar_t* esperado;
  } pinpad[] = {{inCPF, L"12345678909"}, {inTelefone, L"11987654321"}, {inSenha, L"1234"}};
  for (const auto& c : pinpad) {
    ASSERT_EQ(vexa_->InformacaoPinPad(c.dado, &r), S_OK) << Utf8(ErrorDescription());
    EXPECT_EQ(Take(r), c.esperado);
  }
}

TEST_F(ProviderSimulatorRealistic, DenialReachesTheClientWithItsReason) {
  std::wstring aprovado;
  ASSERT_EQ(Pagar(20.0, 1, pgCredito, aprovado), S_OK) << Utf8(ErrorDescription());
  const std::wstring controle = Texto(&::IzorVexa::get_UltimoNumeroControle);
  std::wstring negado;
  ASSERT_EQ(Pagar(10.51, 1, pgCredito, negado), S_OK) << Utf8(ErrorDescription());
  EXPECT_EQ(negado, L"6,Transa\u00e7\u00e3o negada pela rede adquirente");
  EXPECT_EQ(Texto(&::IzorVexa::get_UltimoNumeroControle), controle);
  // More instalments than the simulator accepts: its own code and reason.
  ASSERT_EQ(Pagar(30.0, 13, pgCredito, negado), S_OK) << Utf8(ErrorDescription());
  EXPECT_EQ(negado, L"3,Quantidade de parcelas inv\u00e1lida");
}

// --- the scripted simulator -------------------------------------------------------

// The calls named in a transcript, in order.
std::vector<std::string> Chamadas(const std::string& transcript) {
  std::vector<std::string> names;
  std::regex call("^\\{\"chamada\":\"([A-Za-z]+)\"");
  std::istringstream lines(transcript);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, call)) names.push_back(m[1]);
  }
  return names;
}

using ProviderSimulatorScripted = VexaProviderTest;

TEST_F(ProviderSimulatorScripted, PlaysTheScenarioBesideTheProgramExactly) {
  const std::wstring scenario = ExeDir() + L"vexa-simulador-roteiro.json";
  const std::wstring transcript = ExeDir() + L"vexa-simulador-transcricao.jsonl";
  DeleteFileW(transcript.c_str());
  removeAfter_ = {scenario, transcript};
  WriteFile(scenario, R"({
    "descricao": "venda aprovada, venda negada, falha do provedor",
    "autenticacao": 0,
    "operacoes": [
      {"passos": [
        {"mensagem": "AGUARDE"},
        {"pergunta": "Cartao Credito Digite o Cartao"},
        {"aprovacao": {"CupomCliente": ["VIA CLIENTE", "CONTROLE= 00000000042", "CAPPTA CARTOES"],
                       "CupomLojista": ["VIA LOJISTA", "CONTROLE= 00000000042", "CAPPTA CARTOES"],
                       "NumeroControle": "00000000042", "NomeBandeiraCartao": "ELO"}}]},
      {"passos": [{"negacao": {"codigo": 5, "motivo": "Pagamento pendente"}}]},
      {"passos": [{"mensagem": "NUNCA ENTREGUE"}]}
    ],
    "falhas": [{"chamada": "NextIteration", "ocorrencia": 5, "status": "0x80004005",
                "descricao": "Falha simulada do provedor"}]
  })");
  NovoControle(TefValido(), false);
  Cartao(L"5555666677778884", L"1249", L"123");
  ASSERT_EQ(vexa_->Autenticar(), S_OK) << Utf8(ErrorDescription());
  EXPECT_EQ(Texto(&::IzorVexa::get_MensagemIteracao), L"Sucesso");

  std::wstring r;
  ASSERT_EQ(Pagar(10.0, 1, pgCredito, r), S_OK) << Utf8(ErrorDescription());
  EXPECT_EQ(r, L"VIA CLIENTE\r\nCONTROLE= 00000000042\r\nCAPPTA CARTOES\r\n"
               L"VIA LOJISTA\r\nCONTROLE= 00000000042\r\nCAPPTA CARTOES");
  EXPECT_EQ(Texto(&::IzorVexa::get_UltimoNumeroControle), L"00000000042");
  ASSERT_EQ(Pagar(20.0, 1, pgDebito, r), S_OK) << Utf8(ErrorDescription());
  EXPECT_EQ(r, L"5,Pagamento pendente");
  // The provider's failure reaches the client with the provider's text.
  EXPECT_TRUE(FAILED(Pagar(30.0, 1, pgCredito, r)));
  EXPECT_EQ(ErrorDescription(), L"Falha simulada do provedor");
  vexa_->Release();
  vexa_ = nullptr;

  const std::string lines = ReadBytes(transcript);
  EXPECT_EQ(Chamadas(lines), (std::vector<std::string>{"Authenticate", "ApplySettings", "StartCreditPayment",
                                                      "NextIteration", "NextIteration", "SendAnswer",
                                                      "NextIteration", "ConfirmPayments", "StartDebitPayment",
                                                      "NextIteration", "StartCreditPayment", "NextIteration"}))
      << lines;
  // The card number answered from the card data given in advance (masked).
  EXPECT_NE(lines.find("{\"chamada\":\"SendAnswer\",\"resposta\":\"************8884\",\"acao\":1}"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("\"descricao\":\"Falha simulada do provedor\""), std::string::npos) << lines;
}

// Every authentication code the provider answers reaches the POS as
// Autenticar reports it: the codes of the table as MensagemIteracao (then the
// settings are applied), any other code as the wrapped failure, with the
// settings never applied.
TEST_F(ProviderSimulatorScripted, EveryAuthenticationCodeReachesThePos) {
  const std::wstring scenario = ExeDir() + L"vexa-simulador-roteiro.json";
  const std::wstring transcript = ExeDir() + L"vexa-simulador-transcricao.jsonl";
  removeAfter_ = {scenario, transcript};
  const struct {
    long code;
    const wchar_t* mensagem;  // null: the code is not in the table
  } casos[] = {
      {0, L"Sucesso"},
      {1, L"N\u00e3o autenticado/Alguma das informa\u00e7\u00f5es fornecidas para autentica\u00e7\u00e3o n\u00e3o "
          L"\u00e9 v\u00e1lida"},
      {2, L"CapptaGpPlus est\u00e1 sendo inicializado, tente novamente em alguns instantes."},
      {3, L"Formato da requisi\u00e7\u00e3o recebida pelo CapptaGpPlus \u00e9 inv\u00e1lido"},
      {4, L"Opera\u00e7\u00e3o cancelada pelo operador"},
      {5, L"Pagamento n\u00e3o autorizado/pendente/n\u00e3o encontrado"},
      {6, L"Pagamento ou cancelamento negados pela rede adquirente ou falta de conex\u00e3o com internet"},
      {7, L"Erro interno no CapptaGpPlus"},
      {8, L"Erro na comunica\u00e7\u00e3o entre a CappAPI e o CapptaGpPlus"},
      {9, L"Ocorre quando qualquer opera\u00e7\u00e3o \u00e9 realizada sem que se tenha finalizado o \u00faltimo "
          L"pagamento"},
      {10, L"Uma reimpress\u00e3o ou cancelamento foi executada dentro de uma sess\u00e3o multi-cart\u00f5es"},
      {11, L""},
      {12, L"Alguma das informa\u00e7\u00f5es fornecidas para o m\u00e9todo Configurar n\u00e3o \u00e9 v\u00e1lida"},
      {13, L"Erro ao tentar obter as informa\u00e7\u00f5es do cart\u00e3o"},
      {14, L"Valor digitado no pinpad \u00e9 inv\u00e1lido"},
      {15, nullptr},
      {-3, nullptr},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    DeleteFileW(transcript.c_str());
    WriteFile(scenario, "{\"autenticacao\": " + std::to_string(c.code) + ", \"operacoes\": []}");
    NovoControle(TefValido(), false);
    const HRESULT hr = vexa_->Autenticar();
    const std::wstring erro = ErrorDescription();
    if (c.mensagem != nullptr) {
      EXPECT_EQ(hr, S_OK) << Utf8(erro);
      EXPECT_EQ(Texto(&::IzorVexa::get_MensagemIteracao), c.mensagem);
    } else {
      EXPECT_EQ(hr, static_cast<HRESULT>(0x8000FFFF));
      EXPECT_EQ(erro, kPrefixoAutenticacao +
                          L"Retorno n\u00e3o esperado pelo componente, favor entrar em contado com o Suporte. "
                          L"Retorno: " +
                          std::to_wstring(c.code));
    }
    vexa_->Release();
    vexa_ = nullptr;
    const std::string lines = ReadBytes(transcript);
    const std::vector<std::string> esperadas =
        c.mensagem != nullptr ? std::vector<std::string>{"Authenticate", "ApplySettings"}
                              : std::vector<std::string>{"Authenticate"};
    EXPECT_EQ(Chamadas(lines), esperadas) << lines;
  }
}

// --- a provider that does not match the expected layout ----------------------------

// Run under Wine with a build of the simulator whose type library
// moves a member of IClienteCappta (VEXA_TEST_RECUSA=fora-de-lugar) or lacks
// one (VEXA_TEST_RECUSA=incompleto). Authentication and payment fail with the
// text that names the member, and the provider receives no call at all.
using ProviderRefused = VexaProviderTest;

TEST_F(ProviderRefused, NothingIsCalledAndThePosIsToldWhatDoesNotMatch) {
  wchar_t caso[64];
  const DWORD n = GetEnvironmentVariableW(L"VEXA_TEST_RECUSA", caso, 64);
  ASSERT_TRUE(n > 0 && n < 64) << "VEXA_TEST_RECUSA is not set";
  const std::wstring qual(caso, n);
  const std::wstring esperado =
      qual == L"fora-de-lugar"
          ? L"membro IClienteCappta.Authenticate est\u00e1 na posi\u00e7\u00e3o 18 da tabela de m\u00e9todos, esperada 17."
      : qual == L"incompleto"
          ? L"membro IClienteCappta.UndoPayments n\u00e3o existe na informa\u00e7\u00e3o de tipos do provedor."
          : L"";
  ASSERT_FALSE(esperado.empty()) << Utf8(qual);
  const std::wstring motivo =
      L"O cliente do provedor instalado n\u00e3o corresponde ao que o Vexa espera: " + esperado;
  const std::wstring scenario = ExeDir() + L"vexa-simulador-roteiro.json";
  const std::wstring transcript = ExeDir() + L"vexa-simulador-transcricao.jsonl";
  DeleteFileW(transcript.c_str());
  removeAfter_ = {scenario, transcript};
  WriteFile(scenario, R"({"autenticacao": 0, "operacoes": [{"passos": [{"mensagem": "NUNCA ENTREGUE"}]}]})");
  NovoControle(TefValido(), false);
  EXPECT_EQ(vexa_->Autenticar(), static_cast<HRESULT>(0x8000FFFF));
  EXPECT_EQ(ErrorDescription(), kPrefixoAutenticacao + motivo);
  std::wstring r;
  EXPECT_TRUE(FAILED(Pagar(10.0, 1, pgDebito, r)));
  EXPECT_EQ(ErrorDescription(), motivo);
  EXPECT_EQ(r, L"");
  vexa_->Release();
  vexa_ = nullptr;
  EXPECT_EQ(Chamadas(ReadBytes(transcript)), std::vector<std::string>{});
}

// --- the provider's type library, as VexaSimulador.dll publishes it --------------

// The type named `name` in `lib` (AddRef'd), or null.
ITypeInfo* TypeNamed(ITypeLib* lib, const wchar_t* name) {
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    BSTR b = nullptr;
    lib->GetDocumentation(static_cast<INT>(i), &b, nullptr, nullptr, nullptr);
    ITypeInfo* info = nullptr;
    if (Take(b) == name && SUCCEEDED(lib->GetTypeInfo(i, &info))) return info;
  }
  return nullptr;
}

// The identity VexaSimulador.dll publishes for the interface `name`.
IID PublishedIid(const wchar_t* name) {
  IID iid = IID_NULL;
  ITypeLib* lib = nullptr;
  if (FAILED(LoadTypeLibEx((ExeDir() + L"VexaSimulador.dll").c_str(), REGKIND_NONE, &lib))) return iid;
  if (ITypeInfo* info = TypeNamed(lib, name)) {
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attr))) {
      iid = attr->guid;
      info->ReleaseTypeAttr(attr);
    }
    info->Release();
  }
  lib->Release();
  return iid;
}

// The vtable slot of every member the engine calls, by name and kind, read
// from the published type library (the vtable view of each dual interface),
// and the identifiers the provider publishes.
TEST(ProviderSimulatorTypeLibrary, MembersSitOnTheProvidersSlotsUnderItsIdentifiers) {
  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadTypeLibEx((ExeDir() + L"VexaSimulador.dll").c_str(), REGKIND_NONE, &lib), S_OK);
  struct Member {
    const wchar_t* name;
    INVOKEKIND kind;
    int slot;
  };
  const INVOKEKIND F = INVOKE_FUNC, G = INVOKE_PROPERTYGET;
  // The provider's own IIDs, where it publishes them.
  const IID denial = {0xfce2a076, 0xa595, 0x41f9, {0xbb, 0xe9, 0x50, 0xae, 0xc4, 0x91, 0xbc, 0x94}};
  const IID message = {0xc4410200, 0xf363, 0x4ffa, {0x8d, 0x50, 0xc3, 0x47, 0x5c, 0xba, 0xb4, 0xa6}};
  const IID question = {0xdbab4b16, 0xd117, 0x4c3d, {0xb8, 0xe2, 0xab, 0x3e, 0x11, 0x64, 0x0a, 0xea}};
  const IID query = {0x013b67b2, 0x5369, 0x4d45, {0xb3, 0xd1, 0xbe, 0x6d, 0xfc, 0x9b, 0x96, 0x9a}};
  struct Interface {
    const wchar_t* name;
    const IID* published;
    std::vector<Member> members;
  } interfaces[] = {
      {L"IClienteCappta",
       nullptr,
       {{L"StartCancellation", F, 7}, {L"StartDebitPayment", F, 8}, {L"StartStoreCreditPayment", F, 9},
        {L"StartCreditPayment", F, 10}, {L"StartReprint", F, 11}, {L"StartReprintLast", F, 12},
        {L"StartMultiCardSession", F, 13}, {L"ConfirmPayments", F, 14}, {L"UndoPayments", F, 15},
        {L"SendAnswer", F, 16}, {L"Authenticate", F, 17}, {L"NextIteration", F, 18}, {L"ReadPinPad", F, 19},
        {L"ApplySettings", F, 20}}},
      {L"IDetalhesCredito",
       nullptr,
       {{L"SetInstallmentsEnabled", F, 8}, {L"SetFinancingType", F, 10}, {L"SetInstallmentCount", F, 12}}},
      {L"IDetalhesCrediario", nullptr, {{L"SetInstallmentCount", F, 8}}},
      {L"IConfiguracoes", nullptr, {{L"SetShowOwnMessages", F, 8}}},
      {L"IRequisicaoInformacaoPinpad", nullptr, {{L"SetDataKind", F, 8}}},
      {L"IProviderIteration", nullptr, {{L"Kind", G, 7}}},
      {L"IRespostaOperacaoAprovada",
       nullptr,
       {{L"CodigoAutorizacaoAdquirente", G, 7}, {L"CupomCliente", G, 8}, {L"CupomLojista", G, 9},
        {L"CupomReduzido", G, 10}, {L"DataHoraAutorizacao", G, 11}, {L"NomeAdquirente", G, 12},
        {L"NomeBandeiraCartao", G, 13}, {L"NumeroControle", G, 16}, {L"CodigoBandeiraCartao", G, 17},
        {L"NumeroCartaoCliente", G, 18}, {L"NumeroAfiliacao", G, 19}}},
      {L"IProviderDenial", &denial, {{L"Code", G, 7}, {L"Reason", G, 8}}},
      {L"IProviderMessage", &message, {{L"Text", G, 7}}},
      {L"IProviderQuestion", &question, {{L"Text", G, 7}}},
      {L"IProviderQuery", &query, {{L"Text", G, 9}}},
  };
  for (const Interface& itf : interfaces) {
    SCOPED_TRACE(Utf8(itf.name));
    ITypeInfo* dispatch = TypeNamed(lib, itf.name);
    ASSERT_NE(dispatch, nullptr);
    if (itf.published != nullptr) {
      TYPEATTR* attr = nullptr;
      ASSERT_EQ(dispatch->GetTypeAttr(&attr), S_OK);
      EXPECT_TRUE(IsEqualGUID(attr->guid, *itf.published));
      dispatch->ReleaseTypeAttr(attr);
    }
    HREFTYPE ref = 0;
    ITypeInfo* vtable = nullptr;
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK) << "not dual";
    ASSERT_EQ(dispatch->GetRefTypeInfo(ref, &vtable), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
    // IDispatch's seven slots come first.
    EXPECT_EQ(attr->cbSizeVft / sizeof(void*), 7u + attr->cFuncs);
    std::vector<std::pair<std::wstring, std::pair<INVOKEKIND, int>>> found;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
      FUNCDESC* f = nullptr;
      ASSERT_EQ(vtable->GetFuncDesc(i, &f), S_OK);
      BSTR name = nullptr;
      vtable->GetDocumentation(f->memid, &name, nullptr, nullptr, nullptr);
      found.push_back({Take(name), {f->invkind, static_cast<int>(f->oVft / sizeof(void*))}});
      vtable->ReleaseFuncDesc(f);
    }
    for (const Member& m : itf.members) {
      bool present = false;
      for (const auto& [name, where] : found) {
        if (name == m.name && where.first == m.kind) {
          present = true;
          EXPECT_EQ(where.second, m.slot) << Utf8(m.name);
        }
      }
      EXPECT_TRUE(present) << Utf8(m.name);
    }
    vtable->ReleaseTypeAttr(attr);
    vtable->Release();
    dispatch->Release();
  }
  // The creatable classes under the provider's CLSIDs.
  const CLSID classes[] = {
      {0x558c9fb7, 0x207a, 0x4f17, {0x87, 0xba, 0xca, 0xc7, 0x33, 0xd2, 0x5b, 0xc3}},
      {0x0b40cbad, 0x5e0e, 0x4f3d, {0xb1, 0x17, 0x54, 0x12, 0x32, 0xe9, 0xaf, 0x64}},
      {0xa9cb4e2f, 0x8b2c, 0x4379, {0x9d, 0xbf, 0x7a, 0x36, 0x42, 0xe6, 0x1a, 0xa9}},
      {0xba468712, 0x754c, 0x42a3, {0x86, 0x09, 0x8a, 0x6b, 0xe4, 0xae, 0x39, 0xe9}},
      {0xc2dba4ec, 0xa426, 0x4e21, {0x91, 0x90, 0xe7, 0x78, 0x5d, 0xda, 0x64, 0x22}},
  };
  for (const CLSID& clsid : classes) {
    ITypeInfo* coclass = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(clsid, &coclass), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    coclass->ReleaseTypeAttr(attr);
    coclass->Release();
  }
  EXPECT_TRUE(IsEqualCLSID(classes[0], __uuidof(ClienteCappta)));
  lib->Release();
}

// Vexa.dll holds no identity of the interfaces whose identities the
// provider does not publish: neither those the simulator publishes nor those
// of its own view. It finds them in the provider's type information.
TEST(ProviderSimulatorTypeLibrary, VexaDllHoldsNoneOfTheSimulatorsIdentities) {
  const std::string dll = ReadBytes(ExeDir() + L"Vexa.dll");
  ASSERT_GT(dll.size(), 100000u);
  std::vector<IID> identities = {__uuidof(IClienteCappta), __uuidof(IConfiguracoes), __uuidof(IDetalhesCredito),
                                 __uuidof(IDetalhesCrediario), __uuidof(IRequisicaoInformacaoPinpad),
                                 __uuidof(IProviderIteration), __uuidof(IRespostaOperacaoAprovada)};
  for (const wchar_t* name : {L"IClienteCappta", L"IConfiguracoes", L"IDetalhesCredito", L"IDetalhesCrediario",
                              L"IRequisicaoInformacaoPinpad", L"IProviderIteration", L"IRespostaOperacaoAprovada"}) {
    const IID published = PublishedIid(name);
    ASSERT_FALSE(IsEqualGUID(published, IID_NULL)) << Utf8(name);
    identities.push_back(published);
  }
  for (const IID& iid : identities) {
    const std::string bytes(reinterpret_cast<const char*>(&iid), sizeof(IID));
    EXPECT_EQ(dll.find(bytes), std::string::npos) << Utf8(com::GuidText(iid));
  }
  // The identities the provider publishes are there (the search would find them).
  const IID denial = {0xfce2a076, 0xa595, 0x41f9, {0xbb, 0xe9, 0x50, 0xae, 0xc4, 0x91, 0xbc, 0x94}};
  EXPECT_NE(dll.find(std::string(reinterpret_cast<const char*>(&denial), sizeof(IID))), std::string::npos);
}

// A client of the simulator's objects as a script sees them (late bound),
// and the server's unload answer.
TEST(ProviderSimulatorLateBound, DispatchAndUnloadCount) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  {
    IDispatch* detalhes = nullptr;
    ASSERT_EQ(CoCreateInstance(__uuidof(DetalhesCredito), nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&detalhes)),
              S_OK);
    HMODULE server = GetModuleHandleW(L"VexaSimulador.dll");
    ASSERT_NE(server, nullptr);
    auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(server, "DllCanUnloadNow")));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_FALSE);
    // SetInstallmentCount(3) through IDispatch, read back through the vtable.
    LPOLESTR name[] = {const_cast<LPOLESTR>(L"SetInstallmentCount")};
    DISPID id = 0;
    ASSERT_EQ(detalhes->GetIDsOfNames(IID_NULL, name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    VARIANT arg;
    VariantInit(&arg);
    V_VT(&arg) = VT_I4;
    V_I4(&arg) = 3;
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    ASSERT_EQ(detalhes->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    IDetalhesCredito* vtable = nullptr;
    ASSERT_EQ(detalhes->QueryInterface(PublishedIid(L"IDetalhesCredito"), reinterpret_cast<void**>(&vtable)), S_OK);
    long count = 0;
    EXPECT_EQ(vtable->get_InstallmentCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    // The client refuses an object the server did not make, with its reason.
    IClienteCappta* cliente = nullptr;
    ASSERT_EQ(CoCreateInstance(__uuidof(ClienteCappta), nullptr, CLSCTX_INPROC_SERVER, PublishedIid(L"IClienteCappta"),
                               reinterpret_cast<void**>(&cliente)),
              S_OK);
    long result = 0;
    EXPECT_EQ(cliente->StartCreditPayment(10.0, nullptr, &result), E_INVALIDARG);
    EXPECT_EQ(ErrorDescription(), L"Os detalhes do cr\u00e9dito n\u00e3o foram criados por este provedor");
    // NextIteration with no operation running: the simulator's failure.
    IDispatch* it = nullptr;
    EXPECT_TRUE(FAILED(cliente->NextIteration(&it)));
    EXPECT_EQ(it, nullptr);
    EXPECT_FALSE(ErrorDescription().empty());
    cliente->Release();
    vtable->Release();
    detalhes->Release();
    EXPECT_EQ(canUnload(), S_OK);
  }
  CoUninitialize();
}

}  // namespace
}  // namespace vexa::automation
