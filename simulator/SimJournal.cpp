/*
 * Implements the journal: turns operations into ';'-separated record lines, appends them to the
 * file, and rebuilds its state by parsing the file from the last offset read. Carregar reads the
 * new bytes, Ler splits them into lines, and Aplicar or AplicarResolucao update indice_ (control
 * number and file offset, sorted), pendentes_ (full copies of unsettled payments), ultimoControle_
 * and ultimaFinal_. Buscar reads a settled record back from its offset and, for a cancellation,
 * joins it with the cancelled payment. Every write goes through Anexar, which reloads, so this
 * process's records and other processes' records are applied in file order.
 */
#include "simulator/SimJournal.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/TextUtils.h"

namespace vexa::sim {
namespace {

// Splits on every ';' and keeps empty fields: "a;;b" gives {"a", "", "b"} and "" gives {""}.
std::vector<std::string> Campos(const std::string& linha) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = linha.find(';', start);
    out.push_back(linha.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

// Removes the characters that would break the line format.
std::string Limpo(const std::u16string& texto) {
  // Free text could otherwise open a new field, a key or a line: "A;B" becomes "A B".
  std::string s = U8(texto);
  for (char& c : s)
    if (c == ';' || c == '=' || c == '\r' || c == '\n') c = ' ';
  return s;
}

// Accepts only ASCII digits with a length in [minimo, maximo]; an empty string fails whenever
// minimo is at least 1.
bool Digitos(const std::string& s, size_t minimo, size_t maximo) {
  if (s.size() < minimo || s.size() > maximo) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Accepts an optional leading '-' and 1 to 15 digits, so stoll cannot overflow: "-12" gives -12,
// while "", "-" and "+5" are rejected.
bool Inteiro(const std::string& s, std::int64_t& out) {
  std::string d = s;
  bool negativo = !d.empty() && d[0] == '-';
  if (negativo) d.erase(0, 1);
  if (!Digitos(d, 1, 15)) return false;
  out = std::stoll(d);
  if (negativo) out = -out;
  return true;
}

std::string Data(const platform::LocalDateTime& d) {
  char buffer[32];
  // Each field is reduced to its width so the result has 14 digits, the length LerData requires: 2
  // Jan 2025 10:15:30 gives "20250102101530".
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", d.year % 10000, d.month % 100, d.day % 100,
                d.hour % 100, d.minute % 100, d.second % 100);
  return buffer;
}

bool LerData(const std::string& s, platform::LocalDateTime& d) {
  if (!Digitos(s, 14, 14)) return false;
  d.year = std::stoi(s.substr(0, 4));
  d.month = std::stoi(s.substr(4, 2));
  d.day = std::stoi(s.substr(6, 2));
  d.hour = std::stoi(s.substr(8, 2));
  d.minute = std::stoi(s.substr(10, 2));
  d.second = std::stoi(s.substr(12, 2));
  // Only ranges are checked; the day is not compared with the month's length.
  return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31 && d.hour < 24 && d.minute < 60 &&
         d.second < 60;
}

const char* NomeTipo(TipoTransacao t) {
  switch (t) {
    case TipoTransacao::kCredito: return "credito";
    case TipoTransacao::kDebito: return "debito";
    case TipoTransacao::kCrediario: return "crediario";
    case TipoTransacao::kEstorno: return "estorno";
  }
  // An unlisted value writes an empty type, which LerOperacao rejects when the line is read back.
  return "";
}

}  // namespace

std::u16string FormatarControle(std::int64_t numero) {
  char buffer[32];
  // 42 gives "00000000042"; a number above 11 digits prints longer and then fails the 11-digit
  // checks on reading.
  std::snprintf(buffer, sizeof buffer, "%011lld", static_cast<long long>(numero));
  return U16(buffer);
}

// Control numbers are written unfiltered; the free-text fields pass through Limpo.
std::string Diario::LinhaPagamento(const Transacao& t) {
  return "PAGAMENTO;controle=" + U8(t.controle) + ";tipo=" + NomeTipo(t.tipo) +
         ";centavos=" + std::to_string(t.centavos) + ";parcelas=" + std::to_string(t.parcelas) +
         ";financiamento=" + std::to_string(t.financiamento) + ";bandeira=" + Limpo(t.bandeira) +
         ";codigoBandeira=" + std::to_string(t.codigoBandeira) + ";final=" + Limpo(t.finalCartao) +
         ";data=" + Data(t.data) + ";autorizacao=" + Limpo(t.autorizacao) + ";detalhe=" + Limpo(t.detalhe) + ";fim";
}

// A cancellation stores only its own fields; Buscar takes amount, instalments and card data from
// the cancelled payment.
std::string Diario::LinhaEstorno(const Transacao& t) {
  return "ESTORNO;controle=" + U8(t.controle) + ";original=" + U8(t.original) + ";data=" + Data(t.data) +
         ";autorizacao=" + Limpo(t.autorizacao) + ";fim";
}

namespace {

// A whole record line: its kind and its "chave=valor" fields.
struct Registro {
  std::string tipo;
  std::map<std::string, std::string> v;
};

// std::nullopt when the line is not a whole record: no closing "fim", a
// field without '=', or a key given twice (two records run together).
std::optional<Registro> LerRegistro(std::string_view linha) {
  std::vector<std::string> campos = Campos(std::string(linha));
  // At least the type, one pair and "fim": "CONFIRMACAO;fim" is rejected.
  if (campos.size() < 3 || campos.back() != "fim") return std::nullopt;
  Registro r;
  r.tipo = campos[0];
  for (size_t i = 1; i + 1 < campos.size(); ++i) {
    size_t eq = campos[i].find('=');
    if (eq == std::string::npos) return std::nullopt;
    // emplace fails on a repeated key, which rejects the whole line.
    if (!r.v.emplace(campos[i].substr(0, eq), campos[i].substr(eq + 1)).second) return std::nullopt;
  }
  return r;
}

// The operation a PAGAMENTO or ESTORNO record holds; of a cancellation only
// its own fields (the rest is the cancelled payment's). False when a field
// is missing or malformed.
bool LerOperacao(Registro& r, Transacao& t) {
  if (r.tipo != "PAGAMENTO" && r.tipo != "ESTORNO") return false;
  // operator[] inserts an empty value for a missing key, which the checks then reject; this is why
  // the record is taken non-const.
  const std::string& controle = r.v["controle"];
  if (!Digitos(controle, 11, 11) || !LerData(r.v["data"], t.data)) return false;
  t.controle = U16(controle);
  t.autorizacao = U16(r.v["autorizacao"]);
  if (r.tipo == "ESTORNO") {
    const std::string& original = r.v["original"];
    if (!Digitos(original, 11, 11)) return false;
    t.tipo = TipoTransacao::kEstorno;
    t.original = U16(original);
    // A cancellation is final as soon as it is recorded.
    t.estado = EstadoTransacao::kConfirmada;
    return true;
  }
  const std::string& tipo = r.v["tipo"];
  if (tipo == "credito") t.tipo = TipoTransacao::kCredito;
  else if (tipo == "debito") t.tipo = TipoTransacao::kDebito;
  else if (tipo == "crediario") t.tipo = TipoTransacao::kCrediario;
  else return false;
  std::int64_t centavos = 0, parcelas = 0, financiamento = 0, codigo = 0;
  // The amount must be positive, while instalments, financing and brand code only need to be
  // integers; the card ending must be exactly four digits.
  if (!Inteiro(r.v["centavos"], centavos) || centavos <= 0 || !Inteiro(r.v["parcelas"], parcelas) ||
      !Inteiro(r.v["financiamento"], financiamento) || !Inteiro(r.v["codigoBandeira"], codigo) ||
      !Digitos(r.v["final"], 4, 4))
    return false;
  t.centavos = centavos;
  t.parcelas = static_cast<std::int32_t>(parcelas);
  t.financiamento = static_cast<std::int32_t>(financiamento);
  t.codigoBandeira = static_cast<std::int32_t>(codigo);
  t.bandeira = U16(r.v["bandeira"]);
  t.finalCartao = U16(r.v["final"]);
  t.detalhe = U16(r.v["detalhe"]);
  // A payment stays pending until a CONFIRMACAO or DESFAZIMENTO line names it.
  t.estado = EstadoTransacao::kPendente;
  return true;
}

// Callers pass only strings already checked to be 11 digits, so stoll cannot fail here.
std::int64_t Numero(const std::u16string& controle) { return std::stoll(U8(controle)); }

}  // namespace

std::string Diario::LinhaResolucao(bool confirmar, const std::vector<std::u16string>& controles) {
  std::string lista;
  // {"00000000044", "00000000045"} gives "00000000044,00000000045".
  for (const auto& c : controles) lista += (lista.empty() ? "" : ",") + U8(c);
  return std::string(confirmar ? "CONFIRMACAO" : "DESFAZIMENTO") + ";controle=" + lista + ";fim";
}

const Diario::Entrada* Diario::Procurar(std::int64_t numero) const {
  // New numbers are usually above every recorded one, which skips the search.
  if (indice_.empty() || numero > indice_.back().numero) return nullptr;  // the usual case: a new number
  auto it = std::lower_bound(indice_.begin(), indice_.end(), numero,
                             [](const Entrada& e, std::int64_t n) { return e.numero < n; });
  return it != indice_.end() && it->numero == numero ? &*it : nullptr;
}

Diario::Entrada* Diario::Procurar(std::int64_t numero) {
  // Shares the const lookup so the search is written once.
  return const_cast<Entrada*>(static_cast<const Diario*>(this)->Procurar(numero));
}

std::optional<Transacao> Diario::Buscar(const std::u16string& controle) const {
  if (!Digitos(U8(controle), 11, 11)) return std::nullopt;
  const Entrada* e = Procurar(Numero(controle));
  if (e == nullptr) return std::nullopt;
  // Pending payments are answered from memory without reading the file.
  auto pendente = pendentes_.find(controle);
  if (pendente != pendentes_.end()) return pendente->second;
  // Reads from the record's offset; nothing comes back when the file became shorter than that.
  const std::optional<std::string> resto = platform::CurrentEnv()->ReadFileFrom(arquivo_, e->posicao);
  if (!resto) return std::nullopt;  // the file is not the one read
  std::string_view linha(*resto);
  linha = linha.substr(0, linha.find('\n'));
  if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
  std::optional<Registro> r = LerRegistro(linha);
  Transacao t;
  // The control-number comparison rejects a file that holds a different record at that offset.
  if (!r || !LerOperacao(*r, t) || t.controle != controle) return std::nullopt;
  // The state in the index (confirmed, undone, cancelled) replaces the one LerOperacao set.
  t.estado = static_cast<EstadoTransacao>(e->estado);
  if (t.tipo == TipoTransacao::kEstorno) {
    // One level deep only: Aplicar never records a cancellation of a cancellation.
    const std::optional<Transacao> o = Buscar(t.original);
    if (!o) return std::nullopt;
    t.centavos = o->centavos;
    t.parcelas = o->parcelas;
    t.financiamento = o->financiamento;
    t.bandeira = o->bandeira;
    t.codigoBandeira = o->codigoBandeira;
    t.finalCartao = o->finalCartao;
  }
  return t;
}

std::optional<Transacao> Diario::UltimaFinal() const {
  if (ultimaFinal_ == 0) return std::nullopt;
  return Buscar(FormatarControle(ultimaFinal_));
}

// ultimoControle_ 42 gives "00000000043"; an empty journal gives "00000000001".
std::u16string Diario::ProximoControle() const { return FormatarControle(ultimoControle_ + 1); }

void Diario::Esvaziar() {
  indice_.clear();
  indice_.shrink_to_fit();
  pendentes_.clear();
  ultimoControle_ = 0;
  ultimaFinal_ = 0;
  // With lido_ at zero the next read starts at the file's beginning.
  lido_ = 0;
  ignoradas_ = 0;
  terminaSemQuebra_ = false;
  ultimaLinhaAplicada_ = false;
}

void Diario::Carregar() {
  platform::Env* env = platform::CurrentEnv();
  if (!env->FileExists(arquivo_)) {
    Esvaziar();
    return;
  }
  std::optional<std::string> novo = env->ReadFileFrom(arquivo_, lido_);
  // ReadFileFrom returns nothing when the file is shorter than lido_; the state is dropped and the
  // whole file read again.
  if (!novo) {  // shorter than what was read: another file
    Esvaziar();
    novo = env->ReadFileFrom(arquivo_, 0);
  }
  if (novo) Ler(*novo);
}

// Applies the whole lines of `bytes`, the file's content from lido_ on. An
// unfinished last line (a record being written, or torn by a crash) is
// applied when it holds a whole record; otherwise it is read again next
// time, and a record appended by this journal first ends it.
void Diario::Ler(const std::string& bytes) {
  // No new bytes leaves the flags of the previous read as they are.
  if (bytes.empty()) return;
  size_t inicio = 0;
  // The unfinished last line is read again from lido_ on each call, so its flags are reset here.
  terminaSemQuebra_ = false;
  ultimaLinhaAplicada_ = false;
  while (inicio < bytes.size()) {
    const size_t quebra = bytes.find('\n', inicio);
    std::string_view linha(bytes.data() + inicio, (quebra == std::string::npos ? bytes.size() : quebra) - inicio);
    if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
    if (quebra == std::string::npos) {
      terminaSemQuebra_ = true;
      // An unfinished line is never added to ignoradas_; LinhasIgnoradas adds one for it while it
      // stays unapplied. When applied, lido_ moves past it and Anexar later writes "\n" first,
      // which is read back as an empty line and skipped.
      ultimaLinhaAplicada_ = !linha.empty() && Aplicar(linha, lido_ + inicio);
      if (ultimaLinhaAplicada_) inicio = bytes.size();
      break;
    }
    // Empty lines are skipped without being counted.
    if (!linha.empty() && !Aplicar(linha, lido_ + inicio)) ++ignoradas_;
    inicio = quebra + 1;
  }
  lido_ += inicio;
}

bool Diario::Aplicar(std::string_view linha, std::uint64_t posicao) {
  std::optional<Registro> r = LerRegistro(linha);
  if (!r) return false;
  if (r->tipo == "CONFIRMACAO") return AplicarResolucao(r->v["controle"], EstadoTransacao::kConfirmada);
  if (r->tipo == "DESFAZIMENTO") return AplicarResolucao(r->v["controle"], EstadoTransacao::kDesfeita);
  Transacao t;
  if (!LerOperacao(*r, t)) return false;
  const std::int64_t numero = Numero(t.controle);
  // A second record with a used control number is ignored.
  if (Procurar(numero) != nullptr) return false;  // a control number is used once
  Entrada e{numero, posicao, static_cast<std::uint64_t>(t.tipo), static_cast<std::uint64_t>(t.estado)};
  if (t.tipo == TipoTransacao::kEstorno) {
    Entrada* o = Procurar(Numero(t.original));
    // The original must exist, not be a cancellation and be confirmed; marking it cancelled below
    // makes a second cancellation fail this check.
    if (o == nullptr || o->tipo == static_cast<std::uint64_t>(TipoTransacao::kEstorno) ||
        o->estado != static_cast<std::uint64_t>(EstadoTransacao::kConfirmada))
      return false;
    o->estado = static_cast<std::uint64_t>(EstadoTransacao::kCancelada);
    // A cancellation is final; a payment becomes final only when confirmed.
    ultimaFinal_ = std::max(ultimaFinal_, numero);
  } else {
    pendentes_[t.controle] = t;
  }
  // Insertion keeps indice_ sorted, which Procurar's binary search relies on.
  if (indice_.empty() || numero > indice_.back().numero) {
    indice_.push_back(e);
  } else {
    auto it = std::lower_bound(indice_.begin(), indice_.end(), numero,
                               [](const Entrada& x, std::int64_t n) { return x.numero < n; });
    indice_.insert(it, e);
  }
  ultimoControle_ = std::max(ultimoControle_, numero);
  return true;
}

// Settles each pending payment of the list `controles` ("n,n,..."); false
// (nothing changed) when a number is malformed or none of them is pending.
bool Diario::AplicarResolucao(const std::string& controles, EstadoTransacao estado) {
  std::vector<std::string> numeros;
  size_t inicio = 0;
  for (;;) {
    const size_t virgula = controles.find(',', inicio);
    numeros.push_back(controles.substr(inicio, virgula == std::string::npos ? std::string::npos : virgula - inicio));
    // A malformed number, including an empty list, rejects the line before any payment is changed.
    if (!Digitos(numeros.back(), 11, 11)) return false;
    if (virgula == std::string::npos) break;
    inicio = virgula + 1;
  }
  bool algum = false;
  for (const std::string& c : numeros) {
    auto it = pendentes_.find(U16(c));
    // Numbers already settled or never recorded are skipped.
    if (it == pendentes_.end()) continue;
    pendentes_.erase(it);
    const std::int64_t numero = std::stoll(c);
    // Every pending payment was indexed by Aplicar, so the lookup finds it.
    Procurar(numero)->estado = static_cast<std::uint64_t>(estado);
    // Undone payments are not final and do not move ultimaFinal_.
    if (estado == EstadoTransacao::kConfirmada) ultimaFinal_ = std::max(ultimaFinal_, numero);
    algum = true;
  }
  return algum;
}

void Diario::Anexar(const std::string& linha) {
  // A torn last line is closed first, so the new record starts a line of its own.
  std::string bytes = (terminaSemQuebra_ ? "\n" : "") + linha + "\n";
  platform::CurrentEnv()->AppendToFile(arquivo_, bytes);
  // Carregar applies this record together with anything other processes appended before it; when
  // AppendToFile throws, nothing is applied.
  Carregar();
}

void Diario::GravarPagamento(const Transacao& t) { Anexar(LinhaPagamento(t)); }
void Diario::GravarConfirmacao(const std::vector<std::u16string>& controles) {
  // An empty list writes nothing, since an empty control field would be rejected on reading.
  if (!controles.empty()) Anexar(LinhaResolucao(true, controles));
}
void Diario::GravarDesfazimento(const std::vector<std::u16string>& controles) {
  if (!controles.empty()) Anexar(LinhaResolucao(false, controles));
}
void Diario::GravarEstorno(const Transacao& estorno) { Anexar(LinhaEstorno(estorno)); }

}  // namespace vexa::sim
