// Vexa.dll over the provider's classes, as a COM client of the control
// zorVexa sees it. scripts/test-wine runs this program twice:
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
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Cappta_h.h"
#include "Vexa_h.h"
#include "automation/VexaIds.h"
#include "automation/com/ComText.h"

namespace vexa::automation {
namespace {

const std::wstring kPrefixoAutenticacao =
    L"O TEF cappta n\u00e3o foi inicializado corretamente ou n\u00e3o est\u00e1 instalado. "
    L"Por favor, entre em contato com o Suporte: ";

std::wstring Take(BSTR b) { return com::TakeBstr(b); }

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// A BSTR argument for one call.
class Arg {
 public:
  explicit Arg(const std::wstring& s) : b_(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
  ~Arg() { SysFreeString(b_); }
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;
  operator BSTR() const { return b_; }

 private:
  BSTR b_;
};

// The description of the thread's error information (empty when none).
std::wstring ErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  BSTR text = nullptr;
  info->GetDescription(&text);
  info->Release();
  return Take(text);
}

// The system's message text of `hr`, without its line end.
std::wstring SystemText(HRESULT hr) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  return text;
}

// The directory of this executable, with a trailing backslash.
std::wstring ExeDir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

void WriteFile(const std::wstring& path, const std::string& text) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << Utf8(path);
}

std::string ReadFile(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A JSON string literal of a Windows path.
std::string JsonPath(const std::wstring& path) {
  std::string out = "\"";
  for (char c : Utf8(path)) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// One control, set up as a POS program does: the settings file loaded, the
// card data given in advance, receipts exported as text to its own directory.
class VexaProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    dir_ = std::wstring(base) + L"vexa-provider-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount()) + L"\\";
    ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr));
  }
  void TearDown() override {
    if (vexa_ != nullptr) vexa_->Release();
    vexa_ = nullptr;
    for (const std::wstring& f : removeAfter_) DeleteFileW(f.c_str());
    CoUninitialize();
    std::wstring command = L"cmd /c rmdir /s /q \"" + dir_ + L"\"";
    _wsystem(command.c_str());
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
    ASSERT_EQ(vexa_->LoadConfig(Arg(ini)), S_OK) << Utf8(ErrorDescription());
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
    EXPECT_EQ(cartao->put_NumeroCartao(Arg(numero)), S_OK);
    EXPECT_EQ(cartao->put_CreditoDataVencimento(Arg(vencimento)), S_OK);
    EXPECT_EQ(cartao->put_CreditoCodigoSeguranca(Arg(codigo)), S_OK);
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
    EXPECT_EQ(vexa_->GetRetornoCliente(Arg(recibo), &retorno), S_OK);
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
  // The system's text, or the library's own when the system has none (Wine).
  std::wstring classNotRegistered = SystemText(REGDB_E_CLASSNOTREG);
  if (classNotRegistered.empty()) classNotRegistered = L"Classe n\u00e3o registrada";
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
    WriteFile(settings, "{\"arquivoDiario\": " + JsonPath(dir_ + L"simulador.diario") +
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
  EXPECT_NE(ReadFile(dir_ + L"simulador.diario").find("CONFIRMACAO;controle=" + Utf8(controle)), std::string::npos);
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
  ASSERT_EQ(vexa_->Reimprimir(vTodasVias, Arg(controle), &r), S_OK) << Utf8(ErrorDescription());
  const std::wstring reimpresso = Take(r);
  EXPECT_TRUE(Contains(reimpresso, L"REIMPRESSAO")) << Utf8(reimpresso);
  EXPECT_EQ(NumeroControleDoCliente(reimpresso), controle);

  // Cancellation: the default password is not this simulator's.
  ASSERT_EQ(vexa_->Cancelar(Arg(L"1234"), Arg(controle), &r), S_OK) << Utf8(ErrorDescription());
  EXPECT_EQ(Take(r), L"1,Senha do administrador inv\u00e1lida");
  ASSERT_EQ(vexa_->Cancelar(Arg(L"4321"), Arg(controle), &r), S_OK) << Utf8(ErrorDescription());
  const std::wstring estorno = Take(r);
  EXPECT_TRUE(Contains(estorno, L"ESTORNO")) << Utf8(estorno);
  EXPECT_TRUE(Contains(estorno, L"VALOR= 150,00"));
  EXPECT_GT(NumeroControleDoCliente(estorno), controle);
  ASSERT_EQ(vexa_->Cancelar(Arg(L"4321"), Arg(controle), &r), S_OK);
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

  const std::string lines = ReadFile(transcript);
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

}  // namespace
}  // namespace vexa::automation
