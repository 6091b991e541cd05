/*
 * Reads two JSON texts, a script that drives a ScriptedProvider and the simulator settings, and
 * checks each value against the shape the code expects. Leitor holds the source name and performs
 * every check. It refuses unknown keys, wrong types and out-of-range numbers by throwing
 * ERoteiroInvalido with a path such as operacoes[0].passos[2].tipo, built by Em. AplicarRoteiro
 * sends each top-level setting to the provider as soon as it is read, but adds steps only after
 * all of them parse. AplicarConfiguracaoSimulador overlays the given keys on the settings it
 * receives. CarregarRoteiro and LerConfiguracaoSimulador first read the file through the platform
 * environment.
 */
#include "simulator/Scenario.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <nlohmann/json.hpp>

#include "common/TextUtils.h"
#include "platform/Env.h"

namespace vexa::sim {
namespace {

using nlohmann::json;

// Its only state is the source name, so one const instance serves a whole parse, and the readers
// below take it by const reference.
class Leitor {
 public:
  explicit Leitor(std::u16string origem) : origem_(std::move(origem)) {}

  // The message has the form Roteiro "<origem>" inválido em <onde>: <oque>. An empty onde drops
  // the " em " part, which is what the top-level checks pass.
  [[noreturn]] void Falhar(const std::u16string& onde, const std::u16string& oque) const {
    throw ERoteiroInvalido(u"Roteiro \"" + origem_ + u"\" inválido" + (onde.empty() ? u"" : u" em " + onde) +
                           u": " + oque);
  }

  // Both parser errors become ERoteiroInvalido through Falhar, so callers see one exception type
  // for bad content.
  json Analisar(const std::string& texto) const {
    try {
      return json::parse(texto);
    } catch (const json::parse_error& e) {
      Falhar({}, u"o conteúdo não é JSON válido (" + U16(e.what()) + u")");
    } catch (const json::out_of_range& e) {
      // A number no double holds (1e400): the parser names it between quotes.
      const std::string m = e.what();
      // The number is taken from between the first and last single quotes of the parser message.
      // With fewer than two quotes (a == b, or both npos) no number is shown.
      const size_t a = m.find('\''), b = m.rfind('\'');
      const std::u16string numero = a < b && b != std::string::npos ? U16(m.substr(a + 1, b - a - 1)) : u"";
      Falhar({}, u"o conteúdo tem um número fora do intervalo representável" +
                     (numero.empty() ? std::u16string() : u" (" + numero + u")"));
    }
  }

  // Refuses keys outside `permitidas`.
  void Chaves(const json& objeto, const std::u16string& onde, std::initializer_list<const char*> permitidas) const {
    // Non-objects fail here, so every caller can index the value as an object once this returns.
    // Key matching is exact and case sensitive.
    if (!objeto.is_object()) Falhar(onde, u"esperava um objeto JSON");
    for (auto it = objeto.begin(); it != objeto.end(); ++it) {
      bool ok = std::any_of(permitidas.begin(), permitidas.end(), [&](const char* k) { return it.key() == k; });
      if (!ok) Falhar(onde, u"chave desconhecida \"" + U16(it.key()) + u"\"");
    }
  }

  std::u16string Texto(const json& v, const std::u16string& onde) const {
    if (v.is_string()) return U16(v.get<std::string>());
    // A receipt may be given as an array of lines, joined with CR LF.
    if (v.is_array()) {
      std::u16string out;
      // An empty array gives an empty text. ["A","B"] gives A CR LF B with no trailing separator,
      // and any non-string element fails the whole value.
      for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_string()) Falhar(onde, u"as linhas devem ser textos");
        if (i > 0) out += u"\r\n";
        out += U16(v[i].get<std::string>());
      }
      return out;
    }
    Falhar(onde, u"esperava um texto");
  }

  // A count or a setting: an integer from `minimo` to `maximo` (a signed
  // 32-bit value at most), written as a number or as "0x..." text.
  std::int32_t Inteiro(const json& v, const std::u16string& onde,
                       std::int32_t minimo = std::numeric_limits<std::int32_t>::min(),
                       std::int32_t maximo = std::numeric_limits<std::int32_t>::max()) const {
    // Exato has already enforced minimo..maximo, and both bounds fit 32 bits, so the narrowing
    // keeps the value.
    const std::int64_t n = Exato(v, onde, minimo, maximo);
    return static_cast<std::int32_t>(n);
  }

  // A status or code: a signed 32-bit value, also written as the unsigned
  // 32-bit value of the same bits (4294967295 or "0xFFFFFFFF" is -1).
  std::int32_t Codigo(const json& v, const std::u16string& onde) const {
    // Accepts from INT32_MIN up to 0xFFFFFFFF. Going through uint32 maps the upper half onto
    // negatives: 0x80004005 (2147500037) becomes -2147467259. A negative input such as -5 comes
    // back unchanged.
    const std::int64_t n = Exato(v, onde, std::numeric_limits<std::int32_t>::min(), 0xFFFFFFFFLL);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
  }

  bool Logico(const json& v, const std::u16string& onde) const {
    if (!v.is_boolean()) Falhar(onde, u"esperava true ou false");
    return v.get<bool>();
  }

 private:
  // The integer `v` holds, refused unless it lies from `minimo` to `maximo`.
  // Unsigned values above the signed 64-bit range and integral doubles (an
  // integer too long for 64 bits is read as one) are refused as out of range,
  // never wrapped around.
  std::int64_t Exato(const json& v, const std::u16string& onde, std::int64_t minimo, std::int64_t maximo) const {
    auto foraDoIntervalo = [&](const std::string& numero) {
      Falhar(onde, u"o número " + U16(numero) + u" está fora do intervalo aceito (" + IntToStr(minimo) + u" a " +
                       IntToStr(maximo) + u")");
    };
    std::int64_t n = 0;
    // The comparison is done as uint64 before the cast, so 18446744073709551615 is reported as out
    // of range rather than turning negative. Every caller in this file passes a non-negative
    // maximo, so the cast of the bound is exact.
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(maximo)) foraDoIntervalo(v.dump());
      n = static_cast<std::int64_t>(u);
    } else if (v.is_number_integer()) {
      n = v.get<std::int64_t>();
    } else if (v.is_number_float()) {
      const double d = v.get<double>();
      // Floats are refused in every case; this test only picks the message. An integral value of
      // magnitude 9.2e18 or more is reported as out of range, while 1.5 or 2.0 get the "expected
      // integer" message.
      if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) >= 9.2e18) foraDoIntervalo(v.dump());
      Falhar(onde, u"esperava um número inteiro de 32 bits");
    } else if (v.is_string()) {  // "0x80004005"
      const std::string s = v.get<std::string>();
      // One to eight hex digits after 0x or 0X, so the value fits 32 bits and stoull cannot throw.
      // A bare "0x", signs, spaces and longer text get the type message.
      if (!(s.size() > 2 && s.size() <= 10 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
            s.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos))
        Falhar(onde, u"esperava um número inteiro de 32 bits");
      n = static_cast<std::int64_t>(std::stoull(s.substr(2), nullptr, 16));
    } else {
      Falhar(onde, u"esperava um número inteiro de 32 bits");
    }
    // This applies to every accepted form. Hex text is never negative, so "0x80000000" and above
    // pass only through Codigo, whose maximum is 0xFFFFFFFF.
    if (n < minimo || n > maximo) foraDoIntervalo(std::to_string(n));
    return n;
  }

 public:

 private:
  // The name used in every message. CarregarRoteiro and LerConfiguracaoSimulador pass the file
  // path.
  std::u16string origem_;
};

// These build the location path used in messages: Em(u"falhas", 2) gives falhas[2], and applying
// Em to that with "status" gives falhas[2].status.
std::u16string Em(const std::u16string& base, const std::string& chave) { return base + u"." + U16(chave); }
std::u16string Em(const std::u16string& base, size_t i) { return base + u"[" + IntToStr(static_cast<std::int64_t>(i)) + u"]"; }

// Every field is optional, and absent ones keep Aprovacao's defaults. Receipt fields may be a
// string or an array of lines, through Texto.
Aprovacao LerAprovacao(const Leitor& l, const json& a, const std::u16string& onde) {
  l.Chaves(a, onde,
           {"CodigoAutorizacaoAdquirente", "CupomCliente", "CupomLojista", "CupomReduzido", "DataHoraAutorizacao",
            "NomeAdquirente", "NomeBandeiraCartao", "NumeroControle", "CodigoBandeiraCartao", "NumeroCartaoCliente",
            "NumeroAfiliacao"});
  Aprovacao r;
  auto texto = [&](const char* k, std::u16string& campo) {
    if (a.contains(k)) campo = l.Texto(a[k], Em(onde, k));
  };
  texto("CodigoAutorizacaoAdquirente", r.CodigoAutorizacaoAdquirente);
  texto("CupomCliente", r.CupomCliente);
  texto("CupomLojista", r.CupomLojista);
  texto("CupomReduzido", r.CupomReduzido);
  texto("NomeAdquirente", r.NomeAdquirente);
  texto("NomeBandeiraCartao", r.NomeBandeiraCartao);
  texto("NumeroControle", r.NumeroControle);
  texto("NumeroCartaoCliente", r.NumeroCartaoCliente);
  texto("NumeroAfiliacao", r.NumeroAfiliacao);
  if (a.contains("CodigoBandeiraCartao"))
    r.CodigoBandeiraCartao = l.Codigo(a["CodigoBandeiraCartao"], Em(onde, "CodigoBandeiraCartao"));
  if (a.contains("DataHoraAutorizacao")) {
    const json& d = a["DataHoraAutorizacao"];
    // Integer and fractional JSON numbers are both accepted and read as double. Strings, booleans
    // and null are refused.
    if (!d.is_number() || !std::isfinite(d.get<double>()))
      l.Falhar(Em(onde, "DataHoraAutorizacao"), u"esperava um número (dias desde 30/12/1899)");
    r.DataHoraAutorizacao = d.get<double>();
  }
  return r;
}

Passo LerPasso(const Leitor& l, const json& p, const std::u16string& onde) {
  l.Chaves(p, onde,
           {"mensagem", "pergunta", "consulta", "negacao", "aprovacao", "tipo", "texto", "semInterface", "pausaMs",
            "semFim"});
  Passo r;
  // tipos counts the keys that set the kind. The check below requires exactly one, so a step with
  // both mensagem and aprovacao fails even though the later assignment would otherwise win.
  int tipos = 0;
  const std::pair<const char*, std::int32_t> comTexto[] = {
      {"mensagem", cappta::kIteracaoMensagem}, {"pergunta", cappta::kIteracaoPergunta},
      {"consulta", cappta::kIteracaoConsulta}};
  for (const auto& [chave, kind] : comTexto) {
    if (!p.contains(chave)) continue;
    ++tipos;
    r.kind = kind;
    r.texto = l.Texto(p[chave], Em(onde, chave));
  }
  if (p.contains("negacao")) {
    ++tipos;
    const std::u16string o = Em(onde, "negacao");
    const json& n = p["negacao"];
    // codigo is required and motivo is optional. Any other key inside negacao is refused.
    l.Chaves(n, o, {"codigo", "motivo"});
    if (!n.contains("codigo")) l.Falhar(o, u"falta \"codigo\"");
    r.kind = cappta::kIteracaoNegada;
    r.code = l.Codigo(n["codigo"], Em(o, "codigo"));
    if (n.contains("motivo")) r.reason = l.Texto(n["motivo"], Em(o, "motivo"));
  }
  if (p.contains("aprovacao")) {
    ++tipos;
    r.kind = cappta::kIteracaoAprovada;
    r.aprovacao = LerAprovacao(l, p["aprovacao"], Em(onde, "aprovacao"));
  }
  if (p.contains("tipo")) {
    ++tipos;
    // tipo sets the interaction kind directly as a code, taking hex or unsigned forms like any
    // status. Only in this case may texto accompany it.
    r.kind = l.Codigo(p["tipo"], Em(onde, "tipo"));
    if (p.contains("texto")) r.texto = l.Texto(p["texto"], Em(onde, "texto"));
  } else if (p.contains("texto")) {
    l.Falhar(onde, u"\"texto\" só vale junto com \"tipo\"");
  }
  if (tipos != 1)
    l.Falhar(onde, u"cada passo deve ter exatamente um de \"mensagem\", \"pergunta\", \"consulta\", \"negacao\", "
                   u"\"aprovacao\" ou \"tipo\"");
  if (p.contains("semInterface")) r.semInterface = l.Logico(p["semInterface"], Em(onde, "semInterface"));
  // semFim true is allowed only on a mensagem step, while false is accepted on any step. True sets
  // a default pause of 1000 ms.
  if (p.contains("semFim")) {
    r.semFim = l.Logico(p["semFim"], Em(onde, "semFim"));
    if (r.semFim && !p.contains("mensagem")) l.Falhar(onde, u"\"semFim\" só vale com \"mensagem\"");
    if (r.semFim) r.pausaMs = 1000;
  }
  // Read after semFim so an explicit pausaMs, down to 0, overrides that 1000 ms default.
  if (p.contains("pausaMs")) r.pausaMs = l.Inteiro(p["pausaMs"], Em(onde, "pausaMs"), 0);
  return r;
}

// The list `falhas`; with `comEfeito`, each may also have "efeito"
// ("falha" or "queda") and "momento" ("antes" or "depois").
std::vector<FalhaInjetada> LerFalhas(const Leitor& l, const json& fs, bool comEfeito) {
  // comEfeito is false for scripts and true for the simulator settings. Without it, efeito and
  // momento are refused as unknown keys.
  if (!fs.is_array()) l.Falhar(u"falhas", u"esperava uma lista de falhas");
  std::vector<FalhaInjetada> out;
  for (size_t i = 0; i < fs.size(); ++i) {
    const std::u16string onde = Em(u"falhas", i);
    const json& f = fs[i];
    if (comEfeito) l.Chaves(f, onde, {"chamada", "ocorrencia", "status", "descricao", "efeito", "momento"});
    else l.Chaves(f, onde, {"chamada", "ocorrencia", "status", "descricao"});
    if (!f.contains("chamada") || !f["chamada"].is_string()) l.Falhar(onde, u"falta \"chamada\" (texto)");
    FalhaInjetada r;
    r.chamada = f["chamada"].get<std::string>();
    // The name must match an entry of ChamadasConhecidas exactly. The error lists every valid
    // name, comma separated.
    const auto& nomes = ChamadasConhecidas();
    if (std::find(nomes.begin(), nomes.end(), r.chamada) == nomes.end()) {
      std::string lista;
      for (const auto& n : nomes) lista += (lista.empty() ? "" : ", ") + n;
      l.Falhar(onde, u"chamada desconhecida \"" + U16(r.chamada) + u"\"; as chamadas válidas são " + U16(lista));
    }
    if (f.contains("ocorrencia")) r.ocorrencia = l.Inteiro(f["ocorrencia"], Em(onde, "ocorrencia"));
    // This check runs whether or not the key was given, so it also covers FalhaInjetada's default.
    // Occurrences count from 1.
    if (r.ocorrencia < 1) l.Falhar(Em(onde, "ocorrencia"), u"a ocorrência conta a partir de 1");
    if (f.contains("status")) r.status = l.Codigo(f["status"], Em(onde, "status"));
    if (f.contains("descricao")) r.descricao = l.Texto(f["descricao"], Em(onde, "descricao"));
    // Returns true only for the second option. An absent key or the first value gives false, so
    // efeito defaults to falha and momento to antes; any other value fails.
    auto umDe = [&](const char* chave, const char* a, const char* b) {
      if (!f.contains(chave)) return false;
      const json& v = f[chave];
      if (!v.is_string() || (v != a && v != b))
        l.Falhar(Em(onde, chave), u"esperava \"" + U16(a) + u"\" ou \"" + U16(b) + u"\"");
      return v == b;
    };
    r.queda = umDe("efeito", "falha", "queda");
    r.depois = umDe("momento", "antes", "depois");
    out.push_back(std::move(r));
  }
  return out;
}

// The list `regrasPorCentavos` of the realistic mode.
std::vector<RegraDeCentavos> LerRegrasPorCentavos(const Leitor& l, const json& rs) {
  if (!rs.is_array()) l.Falhar(u"regrasPorCentavos", u"esperava uma lista de regras");
  std::vector<RegraDeCentavos> out;
  for (size_t i = 0; i < rs.size(); ++i) {
    const std::u16string onde = Em(u"regrasPorCentavos", i);
    const json& j = rs[i];
    l.Chaves(j, onde, {"centavos", "codigo", "motivo", "efeito", "pausaMs"});
    if (!j.contains("centavos")) l.Falhar(onde, u"falta \"centavos\"");
    RegraDeCentavos r;
    // Only the cents part of an amount is matched, so the value must be 0 to 99.
    r.centavos = l.Inteiro(j["centavos"], Em(onde, "centavos"), 0, 99);
    // A rule denies exactly when codigo is present, and motivo is accepted only alongside it.
    r.negar = j.contains("codigo");
    if (r.negar) r.codigo = l.Codigo(j["codigo"], Em(onde, "codigo"));
    if (j.contains("motivo")) {
      if (!r.negar) l.Falhar(Em(onde, "motivo"), u"\"motivo\" só vale junto com \"codigo\"");
      r.motivo = l.Texto(j["motivo"], Em(onde, "motivo"));
    }
    if (j.contains("efeito")) {
      // The only accepted effect is the exact string "cancelamentoPinPad". Non-strings also fail
      // this comparison.
      if (j["efeito"] != "cancelamentoPinPad")
        l.Falhar(Em(onde, "efeito"), u"esperava \"cancelamentoPinPad\"");
      r.cancelamentoPinPad = true;
    }
    if (j.contains("pausaMs")) r.pausaMs = l.Inteiro(j["pausaMs"], Em(onde, "pausaMs"), 0);
    // A rule must deny, cancel on the PIN pad or pause. An explicit "pausaMs": 0 on its own counts
    // as doing nothing and is refused.
    if (!r.negar && !r.cancelamentoPinPad && r.pausaMs == 0)
      l.Falhar(onde, u"a regra precisa de \"codigo\", \"efeito\" ou \"pausaMs\"");
    out.push_back(std::move(r));
  }
  return out;
}

std::string LerArquivo(const std::u16string& arquivo, const char16_t* oque) {
  try {
    // The platform's EnvError becomes ERoteiroInvalido naming what was being read, so an
    // unreadable file is reported the same way as bad content.
    return platform::CurrentEnv()->ReadFile(arquivo);
  } catch (const platform::EnvError&) {
    throw ERoteiroInvalido(u"Não foi possível ler o " + std::u16string(oque) + u" \"" + arquivo + u"\"");
  }
}

}  // namespace

// utf8_ is built from message_, not from the moved-from parameter, so this relies on message_
// being initialized first.
ERoteiroInvalido::ERoteiroInvalido(std::u16string message) : message_(std::move(message)), utf8_(U8(message_)) {}

const std::vector<std::string>& ChamadasConhecidas() {
  // This function-local static is built once on first use. LerFalhas both validates against it and
  // prints it in errors.
  static const std::vector<std::string> nomes = {
      "StartCancellation", "StartDebitPayment", "StartStoreCreditPayment", "StartCreditPayment",
      "StartReprint",      "StartReprintLast",  "StartMultiCardSession",   "ConfirmPayments",
      "UndoPayments",      "SendAnswer",        "Authenticate",            "NextIteration",
      "ReadPinPad",        "ApplySettings"};
  return nomes;
}

void AplicarRoteiro(const std::string& texto, ScriptedProvider& provider, const std::u16string& origem) {
  const Leitor l(origem);
  const json r = l.Analisar(texto);
  l.Chaves(r, u"", {"descricao", "autenticacao", "instalado", "pinpad", "operacoes", "falhas"});

  // The top-level settings are applied to the provider immediately, so a later parse failure
  // leaves them in place.
  if (r.contains("autenticacao")) provider.SetAuthenticateResult(l.Codigo(r["autenticacao"], u"autenticacao"));
  if (r.contains("instalado")) provider.SetInstalado(l.Logico(r["instalado"], u"instalado"));
  // A plain text sets a single PIN pad result. An object sends cpf, telefone and senha to slots 1,
  // 2 and 3.
  if (r.contains("pinpad")) {
    const json& p = r["pinpad"];
    if (p.is_string()) {
      provider.SetPinPadResult(l.Texto(p, u"pinpad"));
    } else {
      l.Chaves(p, u"pinpad", {"cpf", "telefone", "senha"});
      if (p.contains("cpf")) provider.SetPinPadResult(1, l.Texto(p["cpf"], u"pinpad.cpf"));
      if (p.contains("telefone")) provider.SetPinPadResult(2, l.Texto(p["telefone"], u"pinpad.telefone"));
      if (p.contains("senha")) provider.SetPinPadResult(3, l.Texto(p["senha"], u"pinpad.senha"));
    }
  }
  if (r.contains("operacoes")) {
    const json& ops = r["operacoes"];
    if (!ops.is_array()) l.Falhar(u"operacoes", u"esperava uma lista de operações");
    std::vector<Passo> passos;  // added only once the whole list is read
    for (size_t i = 0; i < ops.size(); ++i) {
      const std::u16string onde = Em(u"operacoes", i);
      l.Chaves(ops[i], onde, {"descricao", "passos"});
      if (!ops[i].contains("passos") || !ops[i]["passos"].is_array())
        l.Falhar(onde, u"esperava \"passos\" com uma lista de passos");
      const json& ps = ops[i]["passos"];
      // The steps of all operations are flattened into one list in order. Neither the operation
      // grouping nor its descricao is kept.
      for (size_t j = 0; j < ps.size(); ++j) passos.push_back(LerPasso(l, ps[j], Em(Em(onde, "passos"), j)));
    }
    for (const Passo& p : passos) provider.AddPasso(p);
  }
  // Script faults carry no efeito or momento. Each one reaches FailOn with its call name,
  // occurrence, status and description.
  if (r.contains("falhas"))
    for (const FalhaInjetada& f : LerFalhas(l, r["falhas"], false))
      provider.FailOn(f.chamada, f.ocorrencia, f.status, f.descricao);
}

void CarregarRoteiro(const std::u16string& arquivo, ScriptedProvider& provider) {
  AplicarRoteiro(LerArquivo(arquivo, u"roteiro"), provider, arquivo);
}

// c is taken by value and only keys present in the text replace its fields.
// LerConfiguracaoSimulador starts it from a default-constructed value.
ConfiguracaoSimulador AplicarConfiguracaoSimulador(const std::string& texto, ConfiguracaoSimulador c,
                                                   const std::u16string& origem) {
  const Leitor l(origem);
  const json r = l.Analisar(texto);
  l.Chaves(r, u"", {"cnpj", "terminal", "chave", "senhaAdministrador", "cartaoPinPad", "cpfPinPad", "telefonePinPad",
                    "senhaPinPad", "latenciaMs", "maxParcelas", "nomeLoja", "numeroAfiliacao", "nomeAdquirente",
                    "arquivoDiario", "falhas", "regrasPorCentavos"});
  auto texto16 = [&](const char* k, std::u16string& campo) {
    if (r.contains(k)) campo = l.Texto(r[k], U16(k));
  };
  texto16("cnpj", c.cnpj);
  texto16("chave", c.chave);
  texto16("senhaAdministrador", c.senhaAdministrador);
  texto16("cartaoPinPad", c.cartaoPinPad);
  texto16("cpfPinPad", c.cpfPinPad);
  texto16("telefonePinPad", c.telefonePinPad);
  texto16("senhaPinPad", c.senhaPinPad);
  texto16("nomeLoja", c.nomeLoja);
  texto16("numeroAfiliacao", c.numeroAfiliacao);
  texto16("nomeAdquirente", c.nomeAdquirente);
  texto16("arquivoDiario", c.arquivoDiario);
  if (r.contains("terminal")) c.terminal = l.Inteiro(r["terminal"], u"terminal");
  if (r.contains("latenciaMs")) c.latenciaMs = l.Inteiro(r["latenciaMs"], u"latenciaMs");
  if (r.contains("maxParcelas")) c.maxParcelas = l.Inteiro(r["maxParcelas"], u"maxParcelas");
  // These checks run on the merged result, so an invalid value already in the incoming c fails
  // even when the key is absent from the text.
  if (c.latenciaMs < 0) l.Falhar(u"latenciaMs", u"a latência não pode ser negativa");
  if (c.maxParcelas < 1) l.Falhar(u"maxParcelas", u"o máximo de parcelas deve ser ao menos 1");
  // These lists replace the ones in c instead of being appended. Here faults may also carry efeito
  // and momento.
  if (r.contains("falhas")) c.falhas = LerFalhas(l, r["falhas"], true);
  if (r.contains("regrasPorCentavos")) c.regrasPorCentavos = LerRegrasPorCentavos(l, r["regrasPorCentavos"]);
  return c;
}

ConfiguracaoSimulador LerConfiguracaoSimulador(const std::u16string& arquivo) {
  return AplicarConfiguracaoSimulador(LerArquivo(arquivo, u"arquivo de configuração do simulador"), {}, arquivo);
}

}  // namespace vexa::sim
