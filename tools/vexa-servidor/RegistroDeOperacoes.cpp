/*
 * Keeps the operation record as an append-only file of JSON lines, mirrored in memory by proxima_,
 * operacoes_ and chaves_. Abrir replays each line through Aplicar, prunes with Podar and replaces
 * the file with the text from Compacto. From then on Iniciada and Finalizada each append one line
 * through Acrescentar, which also applies that line to the maps, so the file and memory stay in
 * step. Public members take mutex_, and the private ones run with it held. When the file grows
 * past about twice what is kept, Acrescentar prunes and rewrites it the same way Abrir does.
 */
#include "tools/vexa-servidor/RegistroDeOperacoes.h"

#include <algorithm>
#include <vector>

#include "common/TextUtils.h"
#include "platform/Env.h"
#include "tools/vexa-servidor/Plataforma.h"

namespace vexa::servidor {

using nlohmann::json;

namespace {

// The key that marks the header line. A line containing it only raises proxima_ and is never read
// as an operation.
constexpr char kCabecalho[] = "vexa-servidor-operacoes";

std::int64_t RelogioDoSistema() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The error_handler_t::replace mode makes dump replace invalid UTF-8 in strings instead of
// throwing, so any json value can become a line. The trailing newline ends each record.
std::string Linha(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace

// An empty Relogio falls back to the system clock in whole seconds.
RegistroDeOperacoes::RegistroDeOperacoes(std::string caminho, Ajustes ajustes, Relogio relogio)
    : caminho_(std::move(caminho)), arquivo_(caminho_), ajustes_(ajustes), relogio_(relogio ? std::move(relogio) : RelogioDoSistema) {}

void RegistroDeOperacoes::Abrir() {
  std::lock_guard<std::mutex> trava(mutex_);
  platform::Env* env = platform::CurrentEnv();
  const std::u16string arquivo = U16(caminho_);
  try {
    if (env->FileExists(arquivo)) {
      const std::string texto = env->ReadFile(arquivo);
      std::size_t inicio = 0;
      while (inicio < texto.size()) {
        std::size_t fim = texto.find('\n', inicio);
        if (fim == std::string::npos) fim = texto.size();
        // Parsing with allow_exceptions false returns a discarded value for a bad line, so
        // is_object rejects it without throwing. For example, the torn tail {"op": 2, "estado":
        // "apro and the array line [1] are both skipped.
        const json linha = json::parse(texto.begin() + static_cast<std::ptrdiff_t>(inicio),
                                       texto.begin() + static_cast<std::ptrdiff_t>(fim), nullptr, false);
        if (linha.is_object()) Aplicar(linha);  // anything else: a torn or foreign line
        // For a last line without a newline, fim equals size, so inicio becomes size + 1 and the
        // loop ends.
        inicio = fim + 1;
      }
    }
    Podar();
    const std::string compacto = Compacto();
    arquivo_.Reabrir();  // closed while the file is replaced (Windows refuses to replace an open file)
    env->ReplaceFileAtomically(arquivo, compacto, platform::Env::Durability::kFlushed);
    // The line count of the freshly written file is the base from which Acrescentar measures
    // growth.
    linhas_ = static_cast<std::size_t>(std::count(compacto.begin(), compacto.end(), '\n'));
  } catch (const platform::EnvError& e) {
    // Only EnvError becomes ErroDeInicio. A file that cannot be read or replaced stops the start,
    // so ids are not handed out from an unknown state.
    throw ErroDeInicio("Não foi possível usar o registro de operações " + caminho_ + ": " + e.what());
  }
}

void RegistroDeOperacoes::Aplicar(const json& linha) {
  try {
    if (linha.contains(kCabecalho)) {
      // Uses max so a header can only raise the next id, never lower one that an earlier line
      // already raised.
      proxima_ = std::max(proxima_, linha.at("proxima").get<std::int64_t>());
      return;
    }
    const std::int64_t id = linha.at("op").get<std::int64_t>();
    // Ids of zero or below are ignored, and so is any key on such a line.
    if (id <= 0) return;
    if (linha.contains("tipo")) {
      OperacaoGuardada op;
      op.tipo = linha.at("tipo").get<std::string>();
      op.inicio = linha.value("inicio", std::int64_t{0});
      operacoes_[id] = std::move(op);
      proxima_ = std::max(proxima_, id + 1);
    } else if (linha.contains("estado")) {
      auto it = operacoes_.find(id);
      // An end line whose start line was pruned or torn is dropped.
      if (it == operacoes_.end()) return;
      // A missing resultado or one that is not an object is stored as an empty object.
      const json& resultado = linha.value("resultado", json::object());
      it->second.estado = linha.at("estado").get<std::string>();
      it->second.resultado = resultado.is_object() ? resultado : json::object();
    }
    // A key may arrive on a start line or on a key-only line, and a later line with the same key
    // replaces the earlier one. Raising proxima_ here keeps a key's id from being reused even
    // after its operation was pruned.
    if (linha.contains("chave")) {
      chaves_[linha.at("chave").get<std::string>()] =
          ChaveGuardada{linha.at("impressao").get<std::string>(), id, linha.value("inicio", std::int64_t{0})};
      proxima_ = std::max(proxima_, id + 1);
    }
  } catch (const json::exception&) {
    // A line of another shape: ignored as a torn one.
  }
}

void RegistroDeOperacoes::Podar() {
  // Only ended operations count against guardadas, and running ones are never erased. Example:
  // with guardadas 3, ids 1 to 200 all ended except 2, erasing in id order leaves 2, 198, 199 and
  // 200.
  std::size_t terminadas = 0;
  for (const auto& [id, op] : operacoes_) terminadas += op.estado ? 1 : 0;
  for (auto it = operacoes_.begin(); terminadas > ajustes_.guardadas && it != operacoes_.end();) {
    if (!it->second.estado) {
      ++it;
      continue;
    }
    it = operacoes_.erase(it);
    --terminadas;
  }
  // A key expires once its start is older than now minus validadeChaves. Example: a key from
  // 1,700,000,000 checked 24 h and 1 s later gets limite one above its start, so it is erased.
  const std::int64_t limite = relogio_() - ajustes_.validadeChaves.count();
  for (auto it = chaves_.begin(); it != chaves_.end();) it = it->second.inicio < limite ? chaves_.erase(it) : ++it;
  // Keys still over the bound are dropped by ascending operation id. With 12 keys and maxChaves
  // 10, i runs over 0 and 1 and the two oldest go.
  if (chaves_.size() > ajustes_.maxChaves) {
    std::vector<std::pair<std::int64_t, std::string>> ordem;
    for (const auto& [chave, c] : chaves_) ordem.emplace_back(c.operacao, chave);
    std::sort(ordem.begin(), ordem.end());
    for (std::size_t i = 0; i + ajustes_.maxChaves < ordem.size(); ++i) chaves_.erase(ordem[i].second);
  }
}

std::string RegistroDeOperacoes::Compacto() const {
  // The header comes first and carries proxima_, so the next id survives even when every operation
  // has been pruned.
  std::string texto = Linha({{kCabecalho, 1}, {"proxima", proxima_}});
  for (const auto& [chave, c] : chaves_)
    texto += Linha({{"chave", chave}, {"impressao", c.impressao}, {"op", c.operacao}, {"inicio", c.inicio}});
  for (const auto& [id, op] : operacoes_) {
    texto += Linha({{"op", id}, {"tipo", op.tipo}, {"inicio", op.inicio}});
    if (op.estado) texto += Linha({{"op", id}, {"estado", *op.estado}, {"resultado", op.resultado}});
  }
  return texto;
}

void RegistroDeOperacoes::Acrescentar(const json& linha, bool aoDisco) {
  arquivo_.Acrescentar(Linha(linha), aoDisco);
  ++linhas_;
  Aplicar(linha);
  // Memory stays bounded between rewrites: prune once the maps pass twice their limits, with 16
  // extra operations allowed.
  if (operacoes_.size() > 2 * ajustes_.guardadas + 16 || chaves_.size() > 2 * ajustes_.maxChaves) Podar();
  // Rewrites only past twice the kept entries plus 16 lines. Example: with 4 operations and 10
  // keys, the threshold is 44 lines.
  if (linhas_ <= 2 * (operacoes_.size() + chaves_.size()) + 16) return;
  Podar();
  try {
    const std::string compacto = Compacto();
    arquivo_.Reabrir();  // closed while the file is replaced; the next append opens the new one
    platform::CurrentEnv()->ReplaceFileAtomically(U16(caminho_), compacto, platform::Env::Durability::kFlushed);
    linhas_ = static_cast<std::size_t>(std::count(compacto.begin(), compacto.end(), '\n'));
  } catch (const platform::EnvError&) {
    // The longer file stays as it is, as valid; the next append tries again.
  }
}

void RegistroDeOperacoes::Iniciada(std::int64_t id, const std::string& tipo, const std::string& chave,
                                   const std::string& impressao) {
  // The start time is read before the lock is taken.
  json linha = {{"op", id}, {"tipo", tipo}, {"inicio", relogio_()}};
  if (!chave.empty()) {
    linha["chave"] = chave;
    linha["impressao"] = impressao;
  }
  std::lock_guard<std::mutex> trava(mutex_);
  // aoDisco is true, so the start is on disk before the caller hands out the id.
  Acrescentar(linha, true);
}

void RegistroDeOperacoes::Finalizada(std::int64_t id, const std::string& estado, const json& resultado) {
  std::lock_guard<std::mutex> trava(mutex_);
  // Ends are appended without waiting for the disk.
  Acrescentar({{"op", id}, {"estado", estado}, {"resultado", resultado}}, false);
}

std::int64_t RegistroDeOperacoes::Proxima() const {
  std::lock_guard<std::mutex> trava(mutex_);
  return proxima_;
}

std::map<std::int64_t, OperacaoGuardada> RegistroDeOperacoes::Operacoes() const {
  std::lock_guard<std::mutex> trava(mutex_);
  return operacoes_;
}

std::map<std::string, ChaveGuardada> RegistroDeOperacoes::Chaves() const {
  std::lock_guard<std::mutex> trava(mutex_);
  return chaves_;
}

}  // namespace vexa::servidor
