// `demo`: a whole sale on the simulator in a fresh directory: configuration,
// authentication, a credit sale in 3 instalments, its receipt as a PDF and
// its fields, and its cancellation.
#include <array>
#include <cstdio>

#include "common/CaminhosDoPrograma.h"
#include "common/TextUtils.h"
#include "engine/Negacao.h"
#include "platform/Env.h"
#include "tools/vexa-pos/Comandos.h"
#include "tools/vexa-pos/Resultado.h"
#include "tools/vexa-pos/Saida.h"
#include "tools/vexa-pos/Texto.h"

namespace vexa::pos {

using namespace automation;

namespace {

// 1. A demo configuration for the simulator: any 14-digit CNPJ, a terminal
// from 1 to 999 and a key authenticate; the card data answers the
// provider's questions so the sale needs no operator.
void GravarConfiguracao(Sessao& s, int espera, const std::string& arquivoConfig) {
  auto& c = s.Config();
  auto& k = s.Cartao();
  auto& i = s.Impressao();
  s.Checar(c.put_CNPJ(u"12345678000190"));
  s.Checar(c.put_NumeroPDV(1));
  s.Checar(c.put_ChaveAutenticacao(u"DEMO-VEXA-SIMULADOR-0001"));
  s.Checar(c.put_TempoEspera(espera));
  s.Checar(i.put_ImpressaoAutomatica(kVariantFalse));
  s.Checar(i.put_DiretorioImpressao(u"Comprovantes"));
  // The default template place; GarantirModelo puts the shipped one there.
  s.Checar(i.put_ModeloRtm(U16(s.Dir() + "/Impressao/tef.rtm")));
  s.Checar(k.put_NumeroCartao(u"4111111111111111"));
  // An expiry in December three years from now.
  const std::int64_t ano = platform::CurrentEnv()->Now().year;
  s.Checar(k.put_CreditoDataVencimento(Format(u"12%.2d", {(ano + 3) % 100})));
  s.Checar(k.put_CreditoCodigoSeguranca(u"123"));
  s.Checar(k.put_CreditoTipoParcelamento(pLoja));
  s.Checar(s.Controle().SaveConfig(U16(arquivoConfig)));
  std::printf("1. Configuração de demonstração gravada em %s\n", arquivoConfig.c_str());
}

// 2. As a POS at start-up: load and authenticate.
void Iniciar(Sessao& s) {
  s.CarregarConfiguracao();
  s.GarantirModelo();
  s.Autenticar();
  std::u16string msg;
  s.Checar(s.Controle().get_MensagemIteracao(msg));
  std::printf("2. Terminal autenticado: %s\n", ParaTerminal(msg).c_str());
}

// 3. A credit sale in 3 instalments; false when it was denied.
bool Vender(Sessao& s, std::u16string& recibo, std::u16string& controle) {
  const double valor = 150.00;
  std::printf("3. Venda no crédito de R$ %s em 3 parcelas (cartão VISA de teste ************1111)\n",
              TextoValor(valor).c_str());
  std::fflush(stdout);
  s.Checar(s.Controle().Pagar(valor, 3, pgCredito, recibo));
  if (LerNegacao(recibo)) {
    std::printf("Pagamento negado: %s\n", ParaTerminal(recibo).c_str());
    return false;
  }
  s.Checar(s.Controle().get_UltimoNumeroControle(controle));
  std::printf("   Aprovada, número de controle %s. Comprovante:\n\n%s\n\n", U8(controle).c_str(),
              ParaTerminal(recibo).c_str());
  return true;
}

// 4. The receipt as a PDF; 5. its fields.
void MostrarComprovante(Sessao& s, const std::u16string& recibo) {
  s.Checar(s.Impressao().put_ModoExportacao(mePDF));
  s.Checar(s.Controle().Exportar(recibo, u"demo-venda"));
  std::string pdf = s.CaminhoExportado(recibo, u"demo-venda", mePDF);
  std::printf("4. Comprovante exportado em PDF: %s\n", pdf.c_str());
  std::shared_ptr<IRetornoCliente> cliente;
  s.Checar(s.Controle().GetRetornoCliente(recibo, cliente));
  const std::array<std::string, 4> campos = CamposDaVia(s, *cliente);
  std::printf("5. Campos lidos da via do cliente:\n   Bandeira=%s\n   DataHora=%s\n   Valor=%s\n   NumeroControle=%s\n",
              campos[0].c_str(), campos[1].c_str(), campos[2].c_str(), campos[3].c_str());
}

// 6. The payment cancelled with the simulator's administrator password;
// false when it was denied.
bool Cancelar(Sessao& s, const std::u16string& controle) {
  std::printf("6. Cancelamento do pagamento %s (senha do administrador do simulador: 1234)\n", U8(controle).c_str());
  std::fflush(stdout);
  std::u16string estorno;
  s.Checar(s.Controle().Cancelar(u"1234", controle, estorno));
  if (LerNegacao(estorno)) {
    std::printf("Cancelamento negado: %s\n", ParaTerminal(estorno).c_str());
    return false;
  }
  std::printf("   Cancelado. Comprovante do estorno:\n\n%s\n\n", ParaTerminal(estorno).c_str());
  return true;
}

}  // namespace

int CmdDemo(Contexto& c) {
  Sessao& s = c.sessao;
  const std::string arquivoConfig = s.Dir() + "/tefConfig.ini";
  if (ArquivoExiste(arquivoConfig))
    throw ErroUso{"O diretório " + s.Dir() +
                  " já tem um tefConfig.ini; a demonstração precisa de um diretório novo (use --dir DIR)."};
  std::printf("== Demonstração da Vexa no simulador do provedor\n");
  std::printf("Diretório do programa: %s\n\n", s.Dir().c_str());
  GravarConfiguracao(s, c.opcoes.esperaMs, arquivoConfig);
  Iniciar(s);
  std::u16string recibo, controle;
  if (!Vender(s, recibo, controle)) return kSaidaNegada;
  MostrarComprovante(s, recibo);
  if (!Cancelar(s, controle)) return kSaidaNegada;
  std::printf("Demonstração concluída. Configuração, logs, comprovantes e o diário do simulador estão em %s\n",
              s.Dir().c_str());
  std::printf("Experimente: vexa-pos --dir %s pagar 10,50 --parcelas 2\n", s.Dir().c_str());
  return kSaidaOk;
}

}  // namespace vexa::pos
