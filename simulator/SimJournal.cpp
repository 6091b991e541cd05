#include "simulator/SimJournal.h"

#include <cstdio>
#include <vector>

#include "common/TextUtils.h"

namespace vexa::sim {
namespace {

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
  std::string s = U8(texto);
  for (char& c : s)
    if (c == ';' || c == '=' || c == '\r' || c == '\n') c = ' ';
  return s;
}

bool Digitos(const std::string& s, size_t minimo, size_t maximo) {
  if (s.size() < minimo || s.size() > maximo) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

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
  return "";
}

}  // namespace

std::u16string FormatarControle(std::int64_t numero) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%011lld", static_cast<long long>(numero));
  return U16(buffer);
}

std::string Diario::LinhaPagamento(const Transacao& t) {
  return "PAGAMENTO;controle=" + U8(t.controle) + ";tipo=" + NomeTipo(t.tipo) +
         ";centavos=" + std::to_string(t.centavos) + ";parcelas=" + std::to_string(t.parcelas) +
         ";financiamento=" + std::to_string(t.financiamento) + ";bandeira=" + Limpo(t.bandeira) +
         ";codigoBandeira=" + std::to_string(t.codigoBandeira) + ";final=" + Limpo(t.finalCartao) +
         ";data=" + Data(t.data) + ";autorizacao=" + Limpo(t.autorizacao) + ";detalhe=" + Limpo(t.detalhe) + ";fim";
}

std::string Diario::LinhaEstorno(const Transacao& t) {
  return "ESTORNO;controle=" + U8(t.controle) + ";original=" + U8(t.original) + ";data=" + Data(t.data) +
         ";autorizacao=" + Limpo(t.autorizacao) + ";fim";
}

const Transacao* Diario::Buscar(const std::u16string& controle) const {
  auto it = transacoes_.find(controle);
  return it == transacoes_.end() ? nullptr : &it->second;
}

std::u16string Diario::ProximoControle() const { return FormatarControle(ultimoControle_ + 1); }

void Diario::Carregar() {
  transacoes_.clear();
  ultimoControle_ = 0;
  ignoradas_ = 0;
  terminaSemQuebra_ = false;
  platform::Env* env = platform::CurrentEnv();
  if (!env->FileExists(arquivo_)) return;
  const std::string conteudo = env->ReadFile(arquivo_);
  terminaSemQuebra_ = !conteudo.empty() && conteudo.back() != '\n';
  size_t start = 0;
  while (start < conteudo.size()) {
    size_t p = conteudo.find('\n', start);
    std::string linha = conteudo.substr(start, p == std::string::npos ? std::string::npos : p - start);
    start = p == std::string::npos ? conteudo.size() : p + 1;
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    if (linha.empty()) continue;
    if (!Aplicar(linha)) ++ignoradas_;
  }
}

bool Diario::Aplicar(const std::string& linha) {
  std::vector<std::string> campos = Campos(linha);
  if (campos.size() < 3 || campos.back() != "fim") return false;
  std::map<std::string, std::string> v;
  for (size_t i = 1; i + 1 < campos.size(); ++i) {
    size_t eq = campos[i].find('=');
    if (eq == std::string::npos) return false;
    // A key given twice means two records run together: refuse the line.
    if (!v.emplace(campos[i].substr(0, eq), campos[i].substr(eq + 1)).second) return false;
  }
  const std::string& registro = campos[0];
  const std::string controle8 = v["controle"];
  if (!Digitos(controle8, 11, 11)) return false;
  const std::u16string controle = U16(controle8);
  const std::int64_t numero = std::stoll(controle8);

  if (registro == "PAGAMENTO" || registro == "ESTORNO") {
    if (transacoes_.count(controle) != 0) return false;  // a control number is used once
    Transacao t;
    t.controle = controle;
    if (!LerData(v["data"], t.data)) return false;
    t.autorizacao = U16(v["autorizacao"]);
    if (registro == "PAGAMENTO") {
      const std::string& tipo = v["tipo"];
      if (tipo == "credito") t.tipo = TipoTransacao::kCredito;
      else if (tipo == "debito") t.tipo = TipoTransacao::kDebito;
      else if (tipo == "crediario") t.tipo = TipoTransacao::kCrediario;
      else return false;
      std::int64_t centavos = 0, parcelas = 0, financiamento = 0, codigo = 0;
      if (!Inteiro(v["centavos"], centavos) || centavos <= 0 || !Inteiro(v["parcelas"], parcelas) ||
          !Inteiro(v["financiamento"], financiamento) || !Inteiro(v["codigoBandeira"], codigo) ||
          !Digitos(v["final"], 4, 4))
        return false;
      t.centavos = centavos;
      t.parcelas = static_cast<std::int32_t>(parcelas);
      t.financiamento = static_cast<std::int32_t>(financiamento);
      t.codigoBandeira = static_cast<std::int32_t>(codigo);
      t.bandeira = U16(v["bandeira"]);
      t.finalCartao = U16(v["final"]);
      t.detalhe = U16(v["detalhe"]);
      t.estado = EstadoTransacao::kPendente;
    } else {
      const std::string& original8 = v["original"];
      if (!Digitos(original8, 11, 11)) return false;
      auto it = transacoes_.find(U16(original8));
      if (it == transacoes_.end() || it->second.tipo == TipoTransacao::kEstorno ||
          it->second.estado != EstadoTransacao::kConfirmada)
        return false;
      Transacao& o = it->second;
      t.tipo = TipoTransacao::kEstorno;
      t.original = o.controle;
      t.centavos = o.centavos;
      t.parcelas = o.parcelas;
      t.financiamento = o.financiamento;
      t.bandeira = o.bandeira;
      t.codigoBandeira = o.codigoBandeira;
      t.finalCartao = o.finalCartao;
      t.estado = EstadoTransacao::kConfirmada;
      o.estado = EstadoTransacao::kCancelada;
      o.estorno = controle;
    }
    transacoes_[controle] = t;
    if (numero > ultimoControle_) ultimoControle_ = numero;
    return true;
  }
  if (registro == "CONFIRMACAO" || registro == "DESFAZIMENTO") {
    auto it = transacoes_.find(controle);
    if (it == transacoes_.end() || it->second.estado != EstadoTransacao::kPendente) return false;
    it->second.estado = registro == "CONFIRMACAO" ? EstadoTransacao::kConfirmada : EstadoTransacao::kDesfeita;
    return true;
  }
  return false;
}

void Diario::Anexar(const std::string& linha) {
  // A torn last line is closed first, so the new record starts a line of its own.
  std::string bytes = (terminaSemQuebra_ ? "\n" : "") + linha + "\n";
  platform::CurrentEnv()->AppendToFile(arquivo_, bytes);
  terminaSemQuebra_ = false;
  Aplicar(linha);
}

void Diario::GravarPagamento(const Transacao& t) { Anexar(LinhaPagamento(t)); }
void Diario::GravarConfirmacao(const std::u16string& controle) {
  Anexar("CONFIRMACAO;controle=" + U8(controle) + ";fim");
}
void Diario::GravarDesfazimento(const std::u16string& controle) {
  Anexar("DESFAZIMENTO;controle=" + U8(controle) + ";fim");
}
void Diario::GravarEstorno(const Transacao& estorno) { Anexar(LinhaEstorno(estorno)); }

}  // namespace vexa::sim
