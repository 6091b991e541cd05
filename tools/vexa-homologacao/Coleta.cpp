/*
 * Collects an attempt's evidence from the POS host directory by byte ranges. ArquivosDeEvidencia
 * lists the files: a fixed set, plus the daily logs in the configured log directory and the PDF
 * receipts. MedirEvidencias records their sizes before an attempt, and that record is the `inicio`
 * CopiarEvidencias and LerAoVivo take later. The crash file is the exception: it is tracked by a
 * size-and-hash marker and copied whole when that marker changes. LerEvidencias reads the copies
 * back as text per source; PDFs are copied but never read as text.
 */
#include "tools/vexa-homologacao/CaminhosUtf8.h"
#include "tools/vexa-homologacao/Coleta.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "tools/vexa-homologacao/relatorio/Sha256.h"

namespace vexa::homologacao {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// `fonte` names the evidence source a file feeds; it is empty for the PDF receipts, which are
// copied but never read as text.
struct Arquivo {
  std::string relativo;  // to dirPdv, with "/"
  std::string fonte;
  std::string destino;  // inside evidencias/<caso>/<n>/
};

const char* kQueda = "vexa-homologacao-queda.json";

// The log directory: [TEF] DiretorioLog of DIR/tefConfig.ini when relative
// and set, else "Log".
std::string DiretorioDeLog(const std::string& dirPdv) {
  std::ifstream ini(Path(dirPdv) / "tefConfig.ini");
  std::string linha;
  static const std::regex chave(R"(^\s*DiretorioLog\s*=\s*(.*?)\s*$)");
  while (std::getline(ini, linha)) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    std::smatch m;
    if (std::regex_match(linha, m, chave) && !m[1].str().empty()) {
      std::string d = m[1].str();
      for (char& c : d)
        if (c == '\\') c = '/';
      while (!d.empty() && d.back() == '/') d.pop_back();
      // An absolute path or one containing ".." is skipped and later lines are still tried. A
      // missing or unreadable ini ends the loop at once, giving "Log".
      if (Path(d).is_relative() && d.find("..") == std::string::npos) return d;
    }
  }
  return "Log";
}

std::vector<Arquivo> ArquivosDeEvidencia(const std::string& dirPdv) {
  const std::string log = DiretorioDeLog(dirPdv);
  std::vector<Arquivo> a = {
      {"vexa-simulador.diario", "diario", "vexa-simulador.diario"},
      {"vexa-simulador-transcricao.jsonl", "transcricao", "transcricao.jsonl"},
      {log + "/vexa-chamadas.jsonl", "chamadas", "chamadas.jsonl"},
      {"TEF_exception.log", "excecoes", "TEF_exception.log"},
      {log + "/TEF_exception.log", "excecoes", "Log-TEF_exception.log"},
      {"vexa-operacoes.diario", "operacoes", "vexa-operacoes.diario"},
      {"vexa-homologacao-impressoes/impressoes.jsonl", "impressoes", "impressoes/impressoes.jsonl"},
      {kQueda, "queda", "queda.json"}};
  std::error_code erro;
  // Only names of the form four digits, two, two, then ".log" count as daily logs. A missing
  // directory makes the error_code loop run zero times.
  static const std::regex diaria(R"(^\d{4}-\d{2}-\d{2}\.log$)");
  for (const auto& e : fs::directory_iterator(Path(dirPdv) / Path(log), erro)) {
    const std::string nome = Utf8(e.path().filename());
    if (std::regex_match(nome, diaria)) a.push_back({log + "/" + nome, "log", "Log-" + nome});
  }
  for (const auto& e : fs::directory_iterator(Path(dirPdv) / "vexa-homologacao-impressoes", erro)) {
    const std::string nome = Utf8(e.path().filename());
    if (e.path().extension() == ".pdf") a.push_back({"vexa-homologacao-impressoes/" + nome, "", "impressoes/" + nome});
  }
  return a;
}

// A missing or unreadable file counts as size 0.
std::uint64_t Tamanho(const fs::path& p) {
  std::error_code erro;
  const auto t = fs::file_size(p, erro);
  return erro ? 0 : static_cast<std::uint64_t>(t);
}

// Callers keep de ≤ ate. The result is cut to the bytes actually read, so a file that shrank after
// being measured gives a shorter string.
std::string LerIntervalo(const fs::path& p, std::uint64_t de, std::uint64_t ate) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "";
  in.seekg(static_cast<std::streamoff>(de));
  std::string bytes(static_cast<std::size_t>(ate - de), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::string Ler(const fs::path& p) { return LerIntervalo(p, 0, Tamanho(p)); }

// For example, a 42-byte file gives "42:" followed by its SHA-256 hex; an absent file gives "".
std::string MarcaDaQueda(const fs::path& p) {
  if (!fs::exists(p)) return "";
  const std::string conteudo = Ler(p);
  return std::to_string(conteudo.size()) + ":" + Sha256Hex(conteudo);
}

}  // namespace

std::string LerDesde(const std::string& caminho, std::uint64_t de) {
  const fs::path p = Path(caminho);
  const std::uint64_t t = Tamanho(p);
  return t > de ? LerIntervalo(p, de, t) : "";
}

json MedirEvidencias(const std::string& dirPdv) {
  json tamanhos = json::object();
  const fs::path base = Path(dirPdv);
  for (const Arquivo& a : ArquivosDeEvidencia(dirPdv)) {
    const fs::path p = base / Path(a.relativo);
    // The crash file is stored as a marker string and other files as unsigned sizes; files absent
    // at the start get no entry, so later reads start them at byte 0.
    if (a.fonte == "queda") tamanhos[a.relativo] = MarcaDaQueda(p);
    else if (fs::exists(p)) tamanhos[a.relativo] = Tamanho(p);
  }
  return tamanhos;
}

json CopiarEvidencias(const std::string& dirPdv, const json& inicio, const std::string& saida, const std::string& caso,
                      int tentativa) {
  json copias = json::array();
  const fs::path base = Path(dirPdv);
  const std::string pasta = "evidencias/" + caso + "/" + std::to_string(tentativa) + "/";
  for (const Arquivo& a : ArquivosDeEvidencia(dirPdv)) {
    const fs::path origem = base / Path(a.relativo);
    if (!fs::exists(origem)) continue;
    std::string bytes;
    std::uint64_t de = 0, ate = Tamanho(origem);
    if (a.fonte == "queda") {
      // The crash file is copied whole only when its marker differs from the one at the start,
      // i.e. it was created or replaced during the attempt.
      if (inicio.value(a.relativo, std::string()) == MarcaDaQueda(origem)) continue;
      bytes = Ler(origem);
    } else {
      // With 120 recorded at the start and 900 now, bytes 120 to 899 are copied and recorded as
      // "de": 120, "ate": 900.
      if (inicio.contains(a.relativo) && inicio[a.relativo].is_number_unsigned()) de = inicio[a.relativo].get<std::uint64_t>();
      if (de > ate) de = 0;  // replaced by a shorter file
      // An unchanged file produces neither a copy nor an entry.
      if (de == ate) continue;
      bytes = LerIntervalo(origem, de, ate);
    }
    const fs::path destino = Path(saida) / Path(pasta + a.destino);
    std::error_code erro;
    // A failure to create the directory is not checked here; it shows up as a failed write on the
    // check below.
    fs::create_directories(destino.parent_path(), erro);
    std::ofstream out(destino, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("Não foi possível gravar a evidência " + Utf8(destino) + ".");
    copias.push_back({{"arquivo", pasta + a.destino}, {"fonte", a.fonte}, {"origem", a.relativo}, {"de", de}, {"ate", ate}});
  }
  return copias;
}

Evidencias LerAoVivo(const std::string& dirPdv, const json& inicio) {
  Evidencias ev;
  // Every source name gets an entry up front, so each one is present even when nothing was read
  // for it.
  for (const std::string& f : NomesDeFontes()) ev[f];
  const fs::path base = Path(dirPdv);
  for (const Arquivo& a : ArquivosDeEvidencia(dirPdv)) {
    // The live read skips the PDFs and the crash file, taking only text that grows.
    if (a.fonte.empty() || a.fonte == "queda") continue;
    const fs::path origem = base / Path(a.relativo);
    std::uint64_t de = 0;
    if (inicio.contains(a.relativo) && inicio[a.relativo].is_number_unsigned()) de = inicio[a.relativo].get<std::uint64_t>();
    const std::uint64_t ate = Tamanho(origem);
    if (de > ate) de = 0;
    if (de < ate) AcrescentarTexto(ev, a.fonte, a.relativo, LerIntervalo(origem, de, ate));
  }
  return ev;
}

Evidencias LerEvidencias(const std::string& saida, const json& copias) {
  Evidencias ev;
  for (const std::string& f : NomesDeFontes()) ev[f];
  for (const json& c : copias) {
    const std::string fonte = c.value("fonte", std::string());
    if (fonte.empty()) continue;  // receipts as PDF: not lines
    AcrescentarTexto(ev, fonte, c["arquivo"].get<std::string>(), Ler(Path(saida) / Path(c["arquivo"].get<std::string>())));
  }
  return ev;
}

}  // namespace vexa::homologacao
