/*
 * Lists operations that were started but never returned to the POS, and tells the operator what to
 * do about each. AvisarInterrompidas and CmdInterrompidas both fetch the list through
 * Sessao::Operacoes and print each entry with MostrarInterrompida. Each entry shows a one-line
 * description, its identifiers, the provider's state and the advice built by OQueFazer. The
 * warning goes to standard error and the command's listing to standard output. With --ciente, the
 * command instead acknowledges the one operation whose Id the listing shows on its last line.
 */
#include "tools/vexa-pos/Interrompidas.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/TextUtils.h"
#include "tools/vexa-pos/Comandos.h"
#include "tools/vexa-pos/Resultado.h"
#include "tools/vexa-pos/Saida.h"
#include "tools/vexa-pos/Texto.h"

namespace vexa::pos {

using namespace automation;

namespace {

// The description is chosen by op.Tipo. A kind not matched here still prints, under its raw name
// in quotes.
std::string DescreverOperacao(const TOperacaoInterrompida& op) {
  std::string oque;
  if (op.Tipo == u"pagamento")
    oque = "Pagamento de R$ " + TextoValor(op.Valor) + " no " + NomePagamento(static_cast<TPagamento>(op.Forma)) +
           " em " + std::to_string(op.Parcelas) + " parcela(s)";
  else if (op.Tipo == u"cancelamento") oque = "Cancelamento do pagamento " + U8(op.Original);
  else if (op.Tipo == u"multicartoes") oque = "Venda multicartões (aprovados: R$ " + TextoValor(op.Valor) + ")";
  else if (op.Tipo == u"reimpressao") oque = "Reimpressão de comprovante";
  else if (op.Tipo == u"pinpad") oque = "Leitura do PIN pad";
  else oque = "Operação \"" + U8(op.Tipo) + "\"";
  // Every description ends with the start time and the process number.
  return oque + ", iniciada em " + U8(op.Inicio) + " (processo " + std::to_string(op.Processo) + ")";
}

// What the provider's state means and what the operator should do, with
// the exact commands.
std::string OQueFazer(const TOperacaoInterrompida& op) {
  // Without a control number, the advice shows the placeholder CONTROLE for the operator to fill
  // in.
  const std::string controle = op.NumeroControle.empty() ? "CONTROLE" : U8(op.NumeroControle);
  const std::string& e = U8(op.EstadoNoProvedor);
  // Reprints and PIN-pad reads charge nothing, so the provider's state is not looked at for them.
  if (op.Tipo == u"reimpressao" || op.Tipo == u"pinpad")
    return "Nada foi cobrado por esta operação; repita-a se ainda for necessária.";
  if (op.Tipo == u"cancelamento") {
    if (e == "confirmada")
      return "O provedor fez o cancelamento (estorno " + controle + "): o valor foi devolvido. Para o comprovante: "
             "vexa-pos reimprimir " + controle;
    if (e == "nao-encontrada")
      return "O provedor não fez o cancelamento: o pagamento continua cobrado. Para cancelar: "
             "vexa-pos cancelar SENHA " + U8(op.Original);
    // Any cancellation state other than "confirmada" or "nao-encontrada" leads to reprinting the
    // last receipt to find out whether the cancellation was made.
    return "Reimprima o último comprovante (vexa-pos reimprimir) para saber se o cancelamento foi feito; se não foi: "
           "vexa-pos cancelar SENHA " + U8(op.Original);
  }
  if (e == "confirmada")
    return "O provedor confirmou: o valor FOI cobrado. Reimprima o comprovante (vexa-pos reimprimir " + controle +
           ") e mantenha a venda, ou cancele-a (vexa-pos cancelar SENHA " + controle + ").";
  // In the "pendente" state the payment was approved but not yet confirmed, so the advice explains
  // the confirm (1) or undo (2) question that the next operation will ask.
  if (e == "pendente")
    return "Aprovado, mas ainda não confirmado: a próxima operação com o provedor perguntará se deve confirmá-lo (1) "
           "ou desfazê-lo (2). Para manter a venda, responda 1 e reimprima o comprovante (vexa-pos reimprimir " +
           controle + "); para não cobrar, responda 2.";
  if (e == "desfeita") return "O provedor desfez o pagamento: nada foi cobrado. Refaça a venda se ainda for necessária.";
  if (e == "cancelada") return "O pagamento foi cobrado e depois cancelado: nada foi cobrado no fim.";
  if (e == "nao-encontrada")
    return "O provedor não tem este pagamento: nada foi cobrado. Refaça a venda se ainda for necessária.";
  // Any state not matched above is treated as a provider that could not be consulted.
  return "O provedor não pôde ser consultado. Reimprima o último comprovante (vexa-pos reimprimir) para saber se foi "
         "aprovado; se foi, mantenha a venda ou cancele-a (vexa-pos cancelar SENHA CONTROLE).";
}

void MostrarInterrompida(std::FILE* saida, const TOperacaoInterrompida& op) {
  std::fprintf(saida, "- %s\n", DescreverOperacao(op).c_str());
  std::fprintf(saida, "  Id: %s\n", U8(op.Id).c_str());
  if (!op.Referencia.empty()) std::fprintf(saida, "  Referência: %s\n", U8(op.Referencia).c_str());
  if (!op.NumeroControle.empty()) std::fprintf(saida, "  Número de controle: %s\n", U8(op.NumeroControle).c_str());
  std::fprintf(saida, "  No provedor: %s\n", U8(op.EstadoNoProvedor).c_str());
  std::fprintf(saida, "  O que fazer: %s\n", OQueFazer(op).c_str());
  // Each entry ends with the acknowledgement command for its own Id.
  std::fprintf(saida, "  Depois: vexa-pos interrompidas --ciente %s\n", U8(op.Id).c_str());
}

}  // namespace

void AvisarInterrompidas(Sessao& s) {
  std::vector<TOperacaoInterrompida> ops;
  s.Checar(s.Operacoes().OperacoesInterrompidas(ops));
  // With nothing interrupted nothing is printed, so the command that follows runs without a
  // warning.
  if (ops.empty()) return;
  std::fprintf(stderr, "ATENÇÃO: %zu operação(ões) não retornaram ao PDV (o programa foi encerrado no meio):\n",
               ops.size());
  for (const auto& op : ops) MostrarInterrompida(stderr, op);
  std::fflush(stderr);
}

int CmdInterrompidas(Contexto& c) {
  Sessao& s = c.sessao;
  const Opcoes& o = c.opcoes;
  if (o.ciente) {
    // --ciente takes precedence: the operation is acknowledged and the command returns without
    // listing anything.
    s.Checar(s.Operacoes().ReconhecerOperacaoInterrompida(U16(*o.ciente)));
    std::printf("Operação %s registrada como ciente.\n", o.ciente->c_str());
    return kSaidaOk;
  }
  std::vector<TOperacaoInterrompida> ops;
  s.Checar(s.Operacoes().OperacoesInterrompidas(ops));
  if (ops.empty()) std::printf("Nenhuma operação interrompida.\n");
  for (const auto& op : ops) MostrarInterrompida(stdout, op);
  return kSaidaOk;
}

}  // namespace vexa::pos
