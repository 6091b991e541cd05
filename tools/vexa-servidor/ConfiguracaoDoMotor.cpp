/*
 * Maps the engine's settings to and from a JSON object with the sections TEF, IMPRESSAO and
 * CARTAO, using a static table whose entries carry a reader and a writer on TzorTEF.
 * LerConfiguracao reads every entry and masks the secret ones. LerAlteracoes checks a request body
 * against the table and turns it into table indexes with values. AplicarAlteracoes writes them,
 * saves the settings file and returns a fresh reading. A masked secret that is sent back unchanged
 * is skipped, so it never overwrites the real value.
 */
#include "tools/vexa-servidor/ConfiguracaoDoMotor.h"

#include <functional>

#include "common/Mascara.h"
#include "common/TextUtils.h"
#include "tools/vexa-servidor/Ocultacao.h"
#include "tools/vexa-servidor/Pedidos.h"

namespace vexa::servidor {

using nlohmann::json;

namespace {

// Selects the check ConferirTipo applies to an incoming value.
enum class Tipo { kTexto, kInteiro, kBooleano, kParcelamento };
// kNao values are shown as they are; kFinal and kTodo go through MascararSegredo, which gets true
// for kFinal and false for kTodo.
enum class Segredo { kNao, kFinal, kTodo };

// One setting: secao and nome are its JSON keys. For text entries, ler returns a JSON string,
// which Mostrar and AplicarAlteracoes depend on.
struct Chave {
  const char* secao;
  const char* nome;
  Tipo tipo;
  Segredo segredo;
  std::function<json(TzorTEF&)> ler;
  std::function<void(TzorTEF&, const json&)> gravar;
};

// Requires a JSON string, since get<std::string> throws otherwise; ConferirTipo checks this before
// any writer runs.
std::u16string T(const json& v) { return U16(v.get<std::string>()); }

const std::vector<Chave>& Chaves() {
  // Built once on first use as a function-local static. Alteracao refers to entries by their index
  // in this vector.
  static const std::vector<Chave> chaves = {
      {"TEF", "CNPJ", Tipo::kTexto, Segredo::kNao, [](TzorTEF& t) { return json(U8(t.Config().CNPJ())); },
       [](TzorTEF& t, const json& v) { t.Config().SetCNPJ(T(v)); }},
      {"TEF", "NumeroPDV", Tipo::kInteiro, Segredo::kNao, [](TzorTEF& t) { return json(t.Config().NumeroPDV()); },
       [](TzorTEF& t, const json& v) { t.Config().SetNumeroPDV(v.get<std::int32_t>()); }},
      {"TEF", "ChaveAutenticacao", Tipo::kTexto, Segredo::kFinal,
       [](TzorTEF& t) { return json(U8(t.Config().ChaveAutenticacao())); },
       [](TzorTEF& t, const json& v) { t.Config().SetChaveAutenticacao(T(v)); }},
      {"TEF", "DiretorioLog", Tipo::kTexto, Segredo::kNao, [](TzorTEF& t) { return json(U8(t.Config().DiretorioLog())); },
       [](TzorTEF& t, const json& v) { t.Config().SetDiretorioLog(T(v)); }},
      {"TEF", "TempoEspera", Tipo::kInteiro, Segredo::kNao, [](TzorTEF& t) { return json(t.Config().TempoEspera()); },
       [](TzorTEF& t, const json& v) { t.Config().SetTempoEspera(v.get<std::int32_t>()); }},
      {"TEF", "AbrirPopUpNativo", Tipo::kBooleano, Segredo::kNao,
       [](TzorTEF& t) { return json(t.Config().AbrirPopUpNativo()); },
       [](TzorTEF& t, const json& v) { t.Config().SetAbrirPopUpNativo(v.get<bool>()); }},
      {"TEF", "ExibirMensagemGpplus", Tipo::kBooleano, Segredo::kNao,
       [](TzorTEF& t) { return json(t.Config().ExibirMensagemGpplus()); },
       [](TzorTEF& t, const json& v) { t.Config().SetExibirMensagemGpplus(v.get<bool>()); }},
      {"IMPRESSAO", "ModeloRtm", Tipo::kTexto, Segredo::kNao,
       [](TzorTEF& t) { return json(U8(t.Impressao().ModeloRtm())); },
       [](TzorTEF& t, const json& v) { t.Impressao().SetModeloRtm(T(v)); }},
      {"IMPRESSAO", "NomeImpressora", Tipo::kTexto, Segredo::kNao,
       [](TzorTEF& t) { return json(U8(t.Impressao().NomeImpressora())); },
       [](TzorTEF& t, const json& v) { t.Impressao().SetNomeImpressora(T(v)); }},
      {"IMPRESSAO", "DiretorioImpressao", Tipo::kTexto, Segredo::kNao,
       [](TzorTEF& t) { return json(U8(t.Impressao().DiretorioImpressao())); },
       [](TzorTEF& t, const json& v) { t.Impressao().SetDiretorioImpressao(T(v)); }},
      {"IMPRESSAO", "ImpressaoAutomatica", Tipo::kBooleano, Segredo::kNao,
       [](TzorTEF& t) { return json(t.Impressao().ImpressaoAutomatica()); },
       [](TzorTEF& t, const json& v) { t.Impressao().SetImpressaoAutomatica(v.get<bool>()); }},
      {"CARTAO", "CreditoDataVencimento", Tipo::kTexto, Segredo::kNao,
       [](TzorTEF& t) { return json(U8(t.Cartao().CreditoDataVencimento())); },
       [](TzorTEF& t, const json& v) { t.Cartao().SetCreditoDataVencimento(T(v)); }},
      {"CARTAO", "NumeroCartao", Tipo::kTexto, Segredo::kFinal,
       [](TzorTEF& t) { return json(U8(t.Cartao().NumeroCartao())); },
       [](TzorTEF& t, const json& v) { t.Cartao().SetNumeroCartao(T(v)); }},
      {"CARTAO", "CreditoTipoParcelamento", Tipo::kParcelamento, Segredo::kNao,
       [](TzorTEF& t) { return json(U8(ParcelamentoToStr(t.Cartao().CreditoTipoParcelamento()))); },
       [](TzorTEF& t, const json& v) {
         const std::string s = v.get<std::string>();
         // ConferirTipo allows only "Admin", "Loja" or ""; the empty string is written as 0 and
         // the others go through StrToParcelamento.
         t.Cartao().SetCreditoTipoParcelamento(s.empty() ? 0 : static_cast<std::uint8_t>(StrToParcelamento(U16(s))));
       }},
      {"CARTAO", "CrediarioDataVencimento", Tipo::kTexto, Segredo::kNao,
       [](TzorTEF& t) { return json(U8(t.Cartao().CrediarioDataVencimento())); },
       [](TzorTEF& t, const json& v) { t.Cartao().SetCrediarioDataVencimento(T(v)); }},
      {"CARTAO", "CrediarioDiaParcela", Tipo::kInteiro, Segredo::kNao,
       [](TzorTEF& t) { return json(t.Cartao().CrediarioDiaParcela()); },
       [](TzorTEF& t, const json& v) { t.Cartao().SetCrediarioDiaParcela(v.get<std::int32_t>()); }},
      {"CARTAO", "CreditoCodigoSeguranca", Tipo::kTexto, Segredo::kTodo,
       [](TzorTEF& t) { return json(U8(t.Cartao().CreditoCodigoSeguranca())); },
       [](TzorTEF& t, const json& v) { t.Cartao().SetCreditoCodigoSeguranca(T(v)); }},
  };
  return chaves;
}

std::string Mostrar(const Chave& c, const std::string& valor) {
  return c.segredo == Segredo::kNao ? valor : U8(MascararSegredo(U16(valor), c.segredo == Segredo::kFinal));
}

void ConferirTipo(const Chave& c, const json& v) {
  const std::string nome = std::string("\"") + c.secao + "." + c.nome + "\"";
  switch (c.tipo) {
    case Tipo::kTexto:
      if (!v.is_string()) throw ErroDePedido("O valor de " + nome + " deve ser um texto.");
      // The length is counted in UTF-16 units after conversion, not in UTF-8 bytes.
      if (U16(v.get<std::string>()).size() > kMaxTexto)
        throw ErroDePedido("O valor de " + nome + " passa de " + std::to_string(kMaxTexto) + " caracteres.");
      return;
    case Tipo::kInteiro:
      // The unsigned test is needed because a value such as 18446744073709551615 reads as -1
      // through get<std::int64_t> and would pass the signed range check.
      if (!v.is_number_integer() || v.get<std::int64_t>() < INT32_MIN || v.get<std::int64_t>() > INT32_MAX ||
          (v.is_number_unsigned() && v.get<std::uint64_t>() > INT32_MAX))
        throw ErroDePedido("O valor de " + nome + " deve ser um número inteiro (32 bits).");
      return;
    case Tipo::kBooleano:
      if (!v.is_boolean()) throw ErroDePedido("O valor de " + nome + " deve ser true ou false.");
      return;
    case Tipo::kParcelamento:
      if (!v.is_string() || (v != "Admin" && v != "Loja" && v != ""))
        throw ErroDePedido("O valor de " + nome + " deve ser \"Admin\", \"Loja\" ou \"\".");
      return;
  }
}

}  // namespace

json LerConfiguracao(Motor& m) {
  // All three sections are created up front, so each appears in the reply.
  json r = {{"TEF", json::object()}, {"IMPRESSAO", json::object()}, {"CARTAO", json::object()}};
  for (const Chave& c : Chaves()) {
    json v = c.ler(m.Tef());
    // Only string values go through Mostrar; numbers and booleans are returned as read.
    r[c.secao][c.nome] = v.is_string() ? json(Mostrar(c, v.get<std::string>())) : v;
  }
  return r;
}

std::vector<Alteracao> LerAlteracoes(const json& corpo) {
  // Every field is checked before anything is returned, so one bad field throws and leaves no
  // change applied.
  ConferirCampos(corpo, {"TEF", "IMPRESSAO", "CARTAO"});
  std::vector<Alteracao> r;
  for (const auto& [secao, chaves] : corpo.items()) {
    if (!chaves.is_object()) throw ErroDePedido("A seção \"" + secao + "\" deve ser um objeto.");
    for (const auto& [nome, valor] : chaves.items()) {
      std::size_t i = 0;
      while (i < Chaves().size() && !(Chaves()[i].secao == secao && Chaves()[i].nome == nome)) ++i;
      if (i == Chaves().size()) throw ErroDePedido("Campo desconhecido: \"" + secao + "." + nome + "\".");
      ConferirTipo(Chaves()[i], valor);
      r.push_back({i, valor});
    }
  }
  return r;
}

json AplicarAlteracoes(Motor& m, const std::vector<Alteracao>& alteracoes) {
  for (const Alteracao& a : alteracoes) {
    const Chave& c = Chaves()[a.chave];
    // For a secret, a value equal to the masked form of the current non-empty secret is skipped.
    // This way, a body read from LerConfiguracao and sent back unchanged keeps the stored card
    // number or key.
    if (c.segredo != Segredo::kNao) {
      const std::string atual = c.ler(m.Tef()).get<std::string>();
      if (!atual.empty() && a.valor.get<std::string>() == Mostrar(c, atual)) continue;
    }
    c.gravar(m.Tef(), a.valor);
  }
  // The changes are saved to the configured file, then the model is ensured, and the settings are
  // read again so the reply shows what was stored.
  m.Tef().SaveConfig(U16(m.Ajustes().arquivoIni));
  m.GarantirModelo();
  return LerConfiguracao(m);
}

json VerificarConfiguracao(Motor& m) {
  // Any value CheckConfig returns is ignored; the reply is {"valida": true} whenever the call
  // returns.
  m.Tef().CheckConfig();
  return {{"valida", true}};
}

}  // namespace vexa::servidor
