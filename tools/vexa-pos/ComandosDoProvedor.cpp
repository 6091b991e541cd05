// The commands that talk to the provider: each loads the configuration and
// authenticates first, as a POS does at start-up.
#include <cstdio>

#include "common/TextUtils.h"
#include "tools/vexa-pos/Comandos.h"
#include "tools/vexa-pos/Resultado.h"
#include "tools/vexa-pos/Saida.h"
#include "tools/vexa-pos/Texto.h"

namespace vexa::pos {

using namespace automation;

// Runs only the configuration load and the authentication. Sessao::Autenticar already throws
// ErroFalha unless the iteration message it reads is "Sucesso", so this line re-reads that message
// and prints it after a space when it is not empty.
int CmdAutenticar(Contexto& c) {
  Sessao& s = c.sessao;
  s.CarregarConfiguracao();
  s.Autenticar();
  std::u16string msg;
  s.Checar(s.Controle().get_MensagemIteracao(msg));
  std::printf("Terminal autenticado.%s%s\n", msg.empty() ? "" : " ", ParaTerminal(msg).c_str());
  return kSaidaOk;
}

int CmdPagar(Contexto& c) {
  Sessao& s = c.sessao;
  // Reads only the first amount with no size check: the amounts are parsed into valores before the
  // command runs, and this command needs at least one.
  const double valor = c.opcoes.valores[0];
  const int parcelas = c.opcoes.numeroParcelas;
  s.CarregarConfiguracao();
  // When the library points at the default template under the program directory and that file is
  // missing, the template is copied there before any payment is attempted.
  s.GarantirModelo();
  s.Autenticar();
  std::fprintf(stderr, "Pagamento de R$ %s no %s em %d parcela(s)...\n", TextoValor(valor).c_str(),
               NomePagamento(Pagamento(c.opcoes)), parcelas);
  std::u16string texto;
  s.Checar(s.Controle().Pagar(valor, parcelas, Pagamento(c.opcoes), texto));
  // The exit code comes from the result text, not from the call status: a denial gives
  // kSaidaNegada (1) even though Pagar itself succeeded.
  int rc = MostrarResultado(texto);
  if (rc == kSaidaOk) {
    std::u16string controle;
    // The control number and the export notice are reported only for an approved payment.
    s.Checar(s.Controle().get_UltimoNumeroControle(controle));
    if (!controle.empty()) std::fprintf(stderr, "Número de controle: %s\n", U8(controle).c_str());
    s.InformarExportacaoAutomatica(texto);
  }
  return rc;
}

int CmdCancelar(Contexto& c) {
  Sessao& s = c.sessao;
  const std::vector<std::string>& args = c.opcoes.argumentos;
  s.CarregarConfiguracao();
  s.GarantirModelo();
  s.Autenticar();
  // args[0] is the command; args[1] is the password and args[2] is the payment's control number,
  // matching the form "vexa-pos cancelar SENHA CONTROLE".
  std::fprintf(stderr, "Cancelando o pagamento %s...\n", args[2].c_str());
  std::u16string texto;
  s.Checar(s.Controle().Cancelar(U16(args[1]), U16(args[2]), texto));
  int rc = MostrarResultado(texto);
  if (rc == kSaidaOk) s.InformarExportacaoAutomatica(texto);
  return rc;
}

namespace {

// An absent --via means all copies. Any text other than the three names is ErroUso, which ends the
// run with exit status 64.
TVia LerVia(const std::optional<std::string>& via) {
  if (!via || *via == "todas") return vTodasVias;
  if (*via == "cliente") return vCliente;
  if (*via == "loja") return vLoja;
  throw ErroUso{"Valor inválido para --via: \"" + *via + "\" (use todas, cliente ou loja)."};
}

TInformacaoPinPad LerDadoDoPinPad(const std::string& dado) {
  if (dado == "cpf") return inCPF;
  if (dado == "telefone") return inTelefone;
  if (dado == "senha") return inSenha;
  throw ErroUso{"Dado do PIN pad inválido: \"" + dado + "\" (use cpf, telefone ou senha)."};
}

}  // namespace

int CmdReimprimir(Contexto& c) {
  Sessao& s = c.sessao;
  const TVia via = LerVia(c.opcoes.via);
  // Without a second argument the control number stays empty, and the message below then speaks of
  // the last receipt.
  std::u16string controle = c.opcoes.argumentos.size() > 1 ? U16(c.opcoes.argumentos[1]) : u"";
  s.CarregarConfiguracao();
  s.GarantirModelo();
  s.Autenticar();
  std::fprintf(stderr, "Reimprimindo %s...\n",
               controle.empty() ? "o último comprovante" : ("o comprovante " + U8(controle)).c_str());
  std::u16string texto;
  s.Checar(s.Controle().Reimprimir(via, controle, texto));
  return MostrarResultado(texto);
}

int CmdPinPad(Contexto& c) {
  Sessao& s = c.sessao;
  // The data name is checked before the configuration is loaded, so a bad name fails as a usage
  // error before the provider is touched.
  const TInformacaoPinPad tipo = LerDadoDoPinPad(c.opcoes.argumentos[1]);
  s.CarregarConfiguracao();
  s.Autenticar();
  std::fprintf(stderr, "Aguardando o cliente digitar no PIN pad...\n");
  std::u16string valor;
  s.Checar(s.Controle().InformacaoPinPad(tipo, valor));
  // Only the typed value goes to standard output; the progress messages go to standard error.
  std::printf("%s\n", U8(valor).c_str());
  return kSaidaOk;
}

namespace {

// Ends the multi-card session undoing what was approved, when a card did
// not go through.
void DesfazerPagamentos(Sessao& s) {
  // A failure here is only printed, not thrown, so the error or denial that led here stays the one
  // the caller reports.
  std::fprintf(stderr, "Desfazendo os pagamentos aprovados da venda...\n");
  HResult st = s.Multi().CancelarPagamentos();
  if (Failed(st)) {
    TErrorRecord erro;
    GetErrorRecord(erro);
    std::fprintf(stderr, "Erro ao desfazer os pagamentos: %s\n", U8(erro.Description).c_str());
  }
}

// Pays card `i` of the sale; false when it was denied (the sale undone).
bool PagarCartao(Contexto& c, std::size_t i) {
  Sessao& s = c.sessao;
  const std::vector<double>& valores = c.opcoes.valores;
  std::fprintf(stderr, "Cartão %zu de %zu: R$ %s\n", i + 1, valores.size(), TextoValor(valores[i]).c_str());
  std::u16string texto;
  // The status is not handed straight to Checar. On a failed call, the approved cards are undone
  // only when the multi-card confirmation has not been asked yet, and the ErroFalha is then
  // rethrown.
  HResult st = s.Controle().Pagar(valores[i], c.opcoes.numeroParcelas, Pagamento(c.opcoes), texto);
  if (Failed(st)) {
    try {
      s.Checar(st);
    } catch (const ErroFalha&) {
      if (!c.operador.PerguntouConfirmacao()) DesfazerPagamentos(s);
      throw;
    }
  }
  std::printf("== Cartão %zu de %zu\n", i + 1, valores.size());
  // A denied card undoes the whole sale and returns false, which makes CmdMultiCartoes stop with
  // kSaidaNegada and skip the remaining cards.
  if (MostrarResultado(texto) == kSaidaOk) return true;
  DesfazerPagamentos(s);
  std::printf("Venda multicartões desfeita: o cartão %zu foi negado.\n", i + 1);
  return false;
}

}  // namespace

int CmdMultiCartoes(Contexto& c) {
  Sessao& s = c.sessao;
  const std::vector<double>& valores = c.opcoes.valores;
  s.CarregarConfiguracao();
  s.GarantirModelo();
  s.Autenticar();
  std::fprintf(stderr, "Venda multicartões com %zu cartões...\n", valores.size());
  // The multi-card session is opened with the card count. For example, amounts 50 and 30 give
  // Iniciar(2), followed by two Pagar calls in order.
  s.Checar(s.Multi().Iniciar(static_cast<std::int32_t>(valores.size())));
  for (std::size_t i = 0; i < valores.size(); ++i)
    if (!PagarCartao(c, i)) return kSaidaNegada;
  // Confirmou holds the answer the operator gave to the "Transações Aprovadas." question that
  // Operador::Perguntar caught during the payments. Only "1" confirms; any other answer, or a
  // question never asked, gives kSaidaNegada.
  if (c.operador.Confirmou()) {
    std::printf("Pagamentos confirmados.\n");
    return kSaidaOk;
  }
  std::printf("Pagamentos desfeitos.\n");
  return kSaidaNegada;
}

}  // namespace vexa::pos
