// A POS sale with Vexa: configure the control, authenticate, pay by credit
// card, print the receipt and the approved operation's details.
//
// Without the provider's client (Linux), the sale runs against the scripted
// provider stand-in: the script below plays the provider's side of a sale
// that is approved after one message for the operator.
//
// Exit code 0 when the sale was approved and its receipt printed.
#include <cstdio>
#include <memory>
#include <string>

#include <vexa/vexa.h>

#include "simulator/ScriptedProvider.h"

namespace {

using namespace vexa::automation;

std::string U8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Shows the operator's messages; answers questions from the terminal.
class Operador : public IzorVexaEvents {
 public:
  HResult OnProgress(const std::u16string& aMessage) override {
    std::printf("[TEF] %s\n", U8(aMessage).c_str());
    return kS_OK;
  }
  HResult OnParametrosRequisitados(const std::u16string& aMensagem, std::u16string& aParametro) override {
    std::printf("[TEF] %s\n> ", U8(aMensagem).c_str());
    char linha[256];
    if (std::fgets(linha, sizeof linha, stdin) != nullptr) {
      std::string s(linha);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      aParametro.assign(s.begin(), s.end());  // ASCII answers
    }
    return kS_OK;
  }
};

// Prints what a failed call left in the thread's error record; returns false
// when `status` is a failure.
bool Ok(HResult status, const char* what) {
  if (Succeeded(status)) return true;
  TErrorRecord erro;
  GetErrorRecord(erro);
  std::fprintf(stderr, "%s falhou (0x%08X): %s\n", what, static_cast<unsigned>(status), U8(erro.Description).c_str());
  return false;
}

std::u16string Via(const std::u16string& marcador) {
  return marcador +
         u"\r\nLOJA EXEMPLO\r\nVISA\r\nCREDITO A VISTA\r\nTERMINAL 0001\r\n02/01/2020 10:15\r\n"
         u"AUTORIZACAO 1234\r\nVALOR= 12,34\r\nCONTROLE= 00000000042\r\nCAPPTA CARTOES";
}

}  // namespace

int main() {
  // The provider's side of the sale.
  vexa::sim::ScriptedProvider provedor;
  vexa::sim::ScopedProvider instalado(&provedor);
  provedor.SetAuthenticateResult(0);
  vexa::sim::Aprovacao aprovacao;
  aprovacao.CupomCliente = Via(u"VIA CLIENTE");
  aprovacao.CupomLojista = Via(u"VIA LOJISTA");
  aprovacao.NumeroControle = u"00000000042";
  aprovacao.NomeBandeiraCartao = u"VISA";
  aprovacao.DataHoraAutorizacao = 43832.4270833333;  // 02/01/2020 10:15
  provedor.AddMensagem(u"APROXIME, INSIRA OU PASSE O CARTAO").AddAprovacao(aprovacao);

  std::shared_ptr<IzorVexaControl> vexa;
  if (!Ok(CozorVexa::Create(vexa), "CozorVexa::Create")) return 1;
  if (!Ok(vexa->Advise(std::make_shared<Operador>()), "Advise")) return 1;

  std::shared_ptr<IzorTefConfig> config;
  if (!Ok(vexa->get_Config(config), "Config")) return 1;
  if (!Ok(config->put_CNPJ(u"12345678000199"), "CNPJ") || !Ok(config->put_NumeroPDV(1), "NumeroPDV") ||
      !Ok(config->put_ChaveAutenticacao(u"chave-de-exemplo"), "ChaveAutenticacao") ||
      !Ok(config->put_TempoEspera(0), "TempoEspera"))
    return 1;
  if (!Ok(vexa->Autenticar(), "Autenticar")) return 1;

  std::u16string recibo;
  if (!Ok(vexa->Pagar(12.34, 1, pgCredito, recibo), "Pagar")) return 1;
  std::printf("\n%s\n\n", U8(recibo).c_str());

  std::shared_ptr<IzorRespostaOperacaoAprovada> resposta;
  std::u16string controle, bandeira, dataHora;
  if (!Ok(vexa->get_RespostaOperacaoAprovada(resposta), "RespostaOperacaoAprovada") ||
      !Ok(resposta->get_NumeroControle(controle), "NumeroControle") ||
      !Ok(resposta->get_NomeBandeiraCartao(bandeira), "NomeBandeiraCartao") ||
      !Ok(resposta->get_DataHoraAutorizacao(dataHora), "DataHoraAutorizacao"))
    return 1;
  std::printf("Aprovado: controle %s, bandeira %s, em %s\n", U8(controle).c_str(), U8(bandeira).c_str(),
              U8(dataHora).c_str());

  std::shared_ptr<IRetornoCliente> cliente;
  std::u16string valor;
  if (!Ok(vexa->GetRetornoCliente(recibo, cliente), "GetRetornoCliente") ||
      !Ok(cliente->get_Valor(valor), "Valor"))
    return 1;
  std::printf("Valor na via do cliente: %s\n", U8(valor).c_str());
  return 0;
}
