/*
 * Runs each engine operation as a worker job and turns its outcome into a Resultado: payment,
 * cancellation and reprint texts go through ResultadoDeTexto, which chooses between denial and
 * approval, and ComErroDeImpressao adds the printing outcome. Every function here reaches the
 * engine only through m.Tef(), so each one must run on the worker. ConferirInterrompidas is
 * different because it drives Motor::Chamar itself. It makes one call to read the engine's
 * interrupted records, keyed by reference. It then makes one call per record to acknowledge each
 * record that the central already holds with a provider state.
 */
#include "tools/vexa-servidor/OperacoesDoMotor.h"

#include <cstdio>

#include "common/TextUtils.h"
#include "engine/MensagemRetorno.h"
#include "engine/Negacao.h"
#include "receipts/zorTEFVias.h"

namespace vexa::servidor {

using nlohmann::json;

namespace {

// The provider's code behind an authentication message (-1: none matches).
std::int32_t CodigoDaMensagem(const std::u16string& mensagem) {
  // Tries codes 0 to 14 in order and returns the first one whose message equals `mensagem`
  // exactly; any other text gives -1, which Autenticar writes as a null code.
  for (std::int32_t c = 0; c <= 14; ++c)
    if (MensagemRetorno(c) == mensagem) return c;
  return -1;
}

// `r` with "erroImpressao": what became of the operation's automatic
// printing or export (empty: printed fine, or printed nothing).
Resultado ComErroDeImpressao(Motor& m, Resultado r) {
  // Read right after the engine call, as the printing outcome of that call.
  r.campos["erroImpressao"] = U8(m.Tef().Impressao().UltimoErro());
  return r;
}

}  // namespace

Resultado ResultadoDeTexto(const std::u16string& texto, const std::u16string& numeroControle) {
  Resultado r;
  // The denial check comes first, so a denial text never gets "comprovante" or "numeroControle".
  if (const std::optional<Negacao> negacao = LerNegacao(texto)) {
    r.estado = Estado::kNegada;
    r.campos["negacao"] = {{"codigo", negacao->codigo}, {"motivo", U8(negacao->motivo)}, {"texto", U8(texto)}};
    return r;
  }
  r.campos["comprovante"] = U8(texto);
  // The control number found in the receipt text wins; the engine's last control number is used
  // only when the text holds none.
  std::u16string controle = ExtrairNumeroControle(texto);
  r.campos["numeroControle"] = U8(controle.empty() ? numeroControle : controle);
  return r;
}

Resultado Autenticar(Motor& m) {
  m.Tef().Autenticar();
  const std::u16string mensagem = m.Tef().MensagemIteracao();
  Resultado r;
  r.campos["mensagem"] = U8(mensagem);
  // Any message other than exactly "Sucesso" counts as a denial, including an empty message.
  if (mensagem != u"Sucesso") {
    r.estado = Estado::kNegada;
    const std::int32_t codigo = CodigoDaMensagem(mensagem);
    r.campos["negacao"] = {{"codigo", codigo < 0 ? json(nullptr) : json(codigo)}, {"motivo", U8(mensagem)}};
  }
  return r;
}

Resultado Pagar(Motor& m, const PedidoPagamento& p) {
  // The card data is set before the engine call so that the payment uses it.
  m.UsarCartao(p.cartao);
  const std::u16string texto = m.Tef().Pagar(p.valor, p.parcelas, p.forma);
  return ComErroDeImpressao(m, ResultadoDeTexto(texto, m.Tef().UltimoNumeroControle()));
}

Resultado Cancelar(Motor& m, const PedidoCancelamento& p) {
  m.UsarCartao(p.cartao);
  const std::u16string texto = m.Tef().Cancelar(p.senha, p.numeroControle);
  return ComErroDeImpressao(m, ResultadoDeTexto(texto, m.Tef().UltimoNumeroControle()));
}

Resultado Reimprimir(Motor& m, const PedidoReimpressao& p) {
  const std::u16string texto = m.Tef().Reimprimir(p.via, p.numeroControle);
  return ComErroDeImpressao(m, ResultadoDeTexto(texto, m.Tef().UltimoNumeroControle()));
}

Resultado Imprimir(Motor& m, const std::u16string& comprovante) {
  m.Tef().Imprimir(comprovante);
  return {};
}

Resultado Exportar(Motor& m, const PedidoExportacao& p) {
  TzorTEFImpressao& impressao = m.Tef().Impressao();
  // The export mode is changed for this call only and is put back on both the success path and the
  // failure path, so automatic exports keep their own format.
  const TModoExportacao anterior = impressao.ModoExportacao();
  impressao.SetModoExportacao(p.formato);
  try {
    m.Tef().Exportar(p.comprovante, p.nome);
  } catch (...) {
    impressao.SetModoExportacao(anterior);
    throw;
  }
  impressao.SetModoExportacao(anterior);
  // An empty name makes the file take the receipt's control number as its name; for example, nome
  // "123" with PDF gives the print directory followed by "123.pdf", and any other format gives
  // ".txt".
  const std::u16string nome = p.nome.empty() ? ExtrairNumeroControle(p.comprovante) : p.nome;
  Resultado r;
  r.campos["arquivo"] = U8(impressao.DiretorioImpressao() + nome + (p.formato == mePDF ? u".pdf" : u".txt"));
  return r;
}

Resultado LerPinPad(Motor& m, TInformacaoPinPad dado) {
  Resultado r;
  r.campos["valor"] = U8(m.Tef().InformacaoPinPad(dado));
  return r;
}

Resultado IniciarMultiCartoes(Motor& m, std::int32_t cartoes) {
  m.Tef().MultiTef().Iniciar(cartoes);
  Resultado r;
  r.campos["cartoes"] = cartoes;
  return r;
}

Resultado ConfirmarMultiCartoes(Motor& m) {
  m.Tef().MultiTef().ConfirmarPagamentos();
  return {};
}

Resultado DesfazerMultiCartoes(Motor& m) {
  m.Tef().MultiTef().CancelarPagamentos();
  return {};
}

// For id 42 this gives "vexa-servidor:42"; InterrompidasDoMotor filters on this exact prefix and
// ConferirInterrompidas strips it to get the id back.
std::u16string ReferenciaDaOperacao(std::int64_t id) { return u"vexa-servidor:" + U16(std::to_string(id)); }

namespace {

// The engine's interrupted operations of this service, by reference:
// {"registro": engine id, "campos": what ConferirInterrompidas merges}.
json InterrompidasDoMotor(Motor& m) {
  json porReferencia = json::object();
  for (const TzorOperacaoRegistrada& r : m.Tef().OperacoesInterrompidas()) {
    // References that do not start with this service's prefix are skipped.
    if (r.Referencia.rfind(u"vexa-servidor:", 0) != 0) continue;
    json provedor = {{"estado", U8(r.EstadoNoProvedor)}, {"valor", r.Valor}, {"parcelas", r.Parcelas}};
    if (!r.NumeroControle.empty()) provedor["numeroControle"] = U8(r.NumeroControle);
    json campos = {{"provedor", provedor}};
    if (!r.Comprovante.empty()) {
      campos["comprovante"] = U8(r.Comprovante);
      const std::u16string controle = ExtrairNumeroControle(r.Comprovante);
      campos["numeroControle"] = U8(controle.empty() ? r.NumeroControle : controle);
    }
    // Keyed by reference, so when two engine records share a reference only the last one is kept.
    porReferencia[U8(r.Referencia)] = {{"registro", U8(r.Id)}, {"campos", campos}};
  }
  return porReferencia;
}

}  // namespace

void ConferirInterrompidas(CentralDeOperacoes& central, Motor& motor) {
  json doMotor;
  try {
    // If the read fails, nothing in the central is changed.
    doMotor = motor.Chamar([](Motor& m) { return InterrompidasDoMotor(m); });
  } catch (const FalhaDoMotor& e) {
    // Asked again at the next start; meanwhile they read as interrupted.
    std::fprintf(stderr, "Aviso: registro de operações do motor ilegível: %s\n", e.what());
    return;
  }
  for (std::int64_t id : central.InterrompidasSemProvedor()) {
    const auto it = doMotor.find(U8(ReferenciaDaOperacao(id)));
    // An operation with no matching engine record is completed with provider state "desconhecido"
    // alone.
    json campos = it == doMotor.end() ? json{{"provedor", {{"estado", "desconhecido"}}}} : (*it)["campos"];
    central.CompletarInterrompida(id, campos);
  }
  for (const auto& [referencia, registro] : doMotor.items()) {
    // The prefix is cut off and LerId parses what is left; a suffix that is not a valid id leaves
    // id empty, and the record is skipped.
    const std::optional<std::int64_t> id = LerId(referencia.substr(std::string("vexa-servidor:").size()));
    const std::optional<json> op = id ? central.Consultar(*id, std::chrono::milliseconds(0)) : std::nullopt;
    // Kept by the service with the provider's state: the engine's record may go.
    if (!op || (*op)["estado"] != "interrompida" || !op->contains("provedor")) continue;
    const std::u16string registroId = U16(registro["registro"].get<std::string>());
    // When one acknowledgement fails it is only logged, and the loop goes on with the other
    // records.
    try {
      motor.Chamar([registroId](Motor& m) {
        m.Tef().ReconhecerOperacaoInterrompida(registroId);
        return json();
      });
    } catch (const FalhaDoMotor& e) {
      std::fprintf(stderr, "Aviso: %s\n", e.what());  // acknowledged at a later start
    }
  }
}

json LerRetorno(Motor& m, bool lojista, const std::u16string& comprovante) {
  auto campos = [](const auto& r) {
    return json{{"Bandeira", U8(r.Bandeira)},
                {"DataHora", U8(r.DataHora)},
                {"Valor", U8(r.Valor)},
                {"NumeroControle", U8(r.NumeroControle)}};
  };
  // Only the copy asked for is read: the merchant's copy when `lojista` is true, the customer's
  // copy otherwise.
  return lojista ? campos(m.Tef().GetRetornoLojista(comprovante)) : campos(m.Tef().GetRetornoCliente(comprovante));
}

}  // namespace vexa::servidor
