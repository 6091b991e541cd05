#include "tools/vexa-servidor/OperacoesDoMotor.h"

#include "common/TextUtils.h"
#include "engine/MensagemRetorno.h"
#include "receipts/zorTEFVias.h"

namespace vexa::servidor {

using nlohmann::json;

namespace {

// "code,reason" with a decimal (possibly negative) code.
bool LerNegacao(const std::u16string& texto, std::int32_t& codigo, std::u16string& motivo) {
  if (ContemVia(texto)) return false;
  std::size_t i = texto.empty() || texto[0] != u'-' ? 0 : 1;
  const std::size_t inicio = i;
  std::int64_t n = 0;
  while (i < texto.size() && texto[i] >= u'0' && texto[i] <= u'9' && i - inicio < 10) n = n * 10 + (texto[i++] - u'0');
  if (i == inicio || i >= texto.size() || texto[i] != u',') return false;
  codigo = static_cast<std::int32_t>(inicio == 1 ? -n : n);
  motivo = texto.substr(i + 1);
  return true;
}

// The provider's code behind an authentication message (-1: none matches).
std::int32_t CodigoDaMensagem(const std::u16string& mensagem) {
  for (std::int32_t c = 0; c <= 14; ++c)
    if (MensagemRetorno(c) == mensagem) return c;
  return -1;
}

}  // namespace

Resultado ResultadoDeTexto(const std::u16string& texto, const std::u16string& numeroControle) {
  Resultado r;
  std::int32_t codigo = 0;
  std::u16string motivo;
  if (LerNegacao(texto, codigo, motivo)) {
    r.estado = Estado::kNegada;
    r.campos["negacao"] = {{"codigo", codigo}, {"motivo", U8(motivo)}, {"texto", U8(texto)}};
    return r;
  }
  r.campos["comprovante"] = U8(texto);
  std::u16string controle = ExtrairNumeroControle(texto);
  r.campos["numeroControle"] = U8(controle.empty() ? numeroControle : controle);
  return r;
}

Resultado Autenticar(Motor& m) {
  m.Tef().Autenticar();
  const std::u16string mensagem = m.Tef().MensagemIteracao();
  Resultado r;
  r.campos["mensagem"] = U8(mensagem);
  if (mensagem != u"Sucesso") {
    r.estado = Estado::kNegada;
    const std::int32_t codigo = CodigoDaMensagem(mensagem);
    r.campos["negacao"] = {{"codigo", codigo < 0 ? json(nullptr) : json(codigo)}, {"motivo", U8(mensagem)}};
  }
  return r;
}

Resultado Pagar(Motor& m, const PedidoPagamento& p) {
  m.UsarCartao(p.cartao);
  const std::u16string texto = m.Tef().Pagar(p.valor, p.parcelas, p.forma);
  return ResultadoDeTexto(texto, m.Tef().UltimoNumeroControle());
}

Resultado Cancelar(Motor& m, const PedidoCancelamento& p) {
  m.UsarCartao(p.cartao);
  const std::u16string texto = m.Tef().Cancelar(p.senha, p.numeroControle);
  return ResultadoDeTexto(texto, m.Tef().UltimoNumeroControle());
}

Resultado Reimprimir(Motor& m, const PedidoReimpressao& p) {
  const std::u16string texto = m.Tef().Reimprimir(p.via, p.numeroControle);
  return ResultadoDeTexto(texto, m.Tef().UltimoNumeroControle());
}

Resultado Imprimir(Motor& m, const std::u16string& comprovante) {
  m.Tef().Imprimir(comprovante);
  return {};
}

Resultado Exportar(Motor& m, const PedidoExportacao& p) {
  TzorTEFImpressao& impressao = m.Tef().Impressao();
  const TModoExportacao anterior = impressao.ModoExportacao();
  impressao.SetModoExportacao(p.formato);
  try {
    m.Tef().Exportar(p.comprovante, p.nome);
  } catch (...) {
    impressao.SetModoExportacao(anterior);
    throw;
  }
  impressao.SetModoExportacao(anterior);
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

json LerRetorno(Motor& m, bool lojista, const std::u16string& comprovante) {
  auto campos = [](const auto& r) {
    return json{{"Bandeira", U8(r.Bandeira)},
                {"DataHora", U8(r.DataHora)},
                {"Valor", U8(r.Valor)},
                {"NumeroControle", U8(r.NumeroControle)}};
  };
  return lojista ? campos(m.Tef().GetRetornoLojista(comprovante)) : campos(m.Tef().GetRetornoCliente(comprovante));
}

}  // namespace vexa::servidor
