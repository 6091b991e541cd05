/*
 * Builds the homologation package from the state document. It first collects and validates every
 * evidence file the state names, then reads, hashes and scans them for secrets. From that it
 * renders relatorio.json, relatorio.html and SHA256SUMS, scanning those three as well until the
 * findings they list stop changing. Anonymous helpers read the JSON leniently (a missing or
 * mistyped member becomes empty), assemble the report document with its summary and the
 * sem-segredos invariant, and pick the zip's date and name. GerarRelatorio reads and validates
 * everything before creating the folder, so a bad name or an unreadable file leaves no report; the
 * three files and the zip are then replaced one after another.
 */
#include "Relatorio.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

#include "ArquivoZip.h"
#include "BuscaDeSegredos.h"
#include "PaginaDoRelatorio.h"
#include "Sha256.h"
#include "common/TextUtils.h"
#include "platform/Env.h"

namespace vexa::homologacao {
namespace {

using nlohmann::json;

// Where the state document may keep the provider's administrator password
// (used by the cases that cancel); never copied into the report.
constexpr const char* kSenhaAdministrador = "senha_administrador";
// Id of the invariant rebuilt from the scan on every report; a state entry with this id is
// replaced, never copied as it stands.
constexpr const char* kSemSegredos = "sem-segredos";

// Gives "" when `j` is not an object, lacks `chave` or holds a non-string there, so callers never
// check types first.
std::string Texto(const json& j, const char* chave) {
  return j.is_object() && j.contains(chave) && j[chave].is_string() ? j[chave].get<std::string>() : std::string();
}

// Returns a reference into `j`, or to one shared empty array when the member is missing or not an
// array, so loops over it need no checks.
const json& Lista(const json& j, const char* chave) {
  static const json vazia = json::array();
  return j.is_object() && j.contains(chave) && j[chave].is_array() ? j[chave] : vazia;
}

// An evidence name as the state gives it must stay inside saida/evidencias:
// relative, '/' between folders, no empty, "." or ".." part, no backslash,
// colon or control character.
bool NomeDeEvidenciaValido(const std::string& nome) {
  // The prefix test also turns away absolute paths and names such as "../estado.json"; the length
  // cap bounds the work on odd input.
  if (nome.rfind("evidencias/", 0) != 0 || nome.size() > 1000) return false;
  for (unsigned char c : nome) {
    if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
  }
  // Splits on '/' and checks every part; since `inicio` runs up to size(), a trailing slash yields
  // an empty last part and fails. Example: "evidencias/H01/1/x.txt" gives evidencias, H01, 1,
  // x.txt and passes; "evidencias//H01" fails on its empty second part, "evidencias/H01/.." on its
  // last.
  std::size_t inicio = 0;
  while (inicio <= nome.size()) {
    std::size_t fim = nome.find('/', inicio);
    if (fim == std::string::npos) fim = nome.size();
    std::string parte = nome.substr(inicio, fim - inicio);
    if (parte.empty() || parte == "." || parte == "..") return false;
    inicio = fim + 1;
  }
  return true;
}

// Every evidence file the state names: its list, the checks' evidence, the
// receipts. Sorted, each once.
std::vector<std::string> NomesDasEvidencias(const json& estado) {
  std::set<std::string> nomes;
  auto junta = [&](const std::string& nome) {
    // A check or receipt without a file name adds nothing.
    if (nome.empty()) return;
    // Validation happens while collecting, so one bad name anywhere in the state aborts the report
    // before any file is read.
    if (!NomeDeEvidenciaValido(nome)) {
      throw std::runtime_error("Nome de arquivo de evidência inválido no estado: \"" + nome +
                               "\" (deve ficar dentro de evidencias/).");
    }
    nomes.insert(nome);
  };
  for (const json& e : Lista(estado, "evidencias")) junta(Texto(e, "arquivo"));
  for (const json& c : Lista(estado, "casos")) {
    for (const json& t : Lista(c, "tentativas")) {
      for (const json& v : Lista(t, "verificacoes")) {
        if (v.is_object() && v.contains("evidencia")) junta(Texto(v["evidencia"], "arquivo"));
      }
      for (const json& r : Lista(t, "comprovantes")) junta(Texto(r, "arquivo"));
    }
  }
  // The set both sorts and removes duplicates, so a file named by several checks is read, hashed
  // and zipped once.
  return {nomes.begin(), nomes.end()};
}

std::u16string Pasta(const std::u16string& saida) {
  // Example: "" becomes "./", "saida" becomes "saida/", and "saida\\" is kept, so callers can
  // append file names directly.
  if (saida.empty()) return u"./";
  return saida.back() == u'/' || saida.back() == u'\\' ? saida : saida + u"/";
}

std::string Ler(platform::Env& env, const std::u16string& caminho) {
  try {
    return env.ReadFile(caminho);
  } catch (const std::exception& e) {
    throw std::runtime_error("Não foi possível ler o arquivo de evidência " + U8(caminho) + ": " + e.what());
  }
}

void Gravar(platform::Env& env, const std::u16string& caminho, const std::string& bytes) {
  try {
    // The path goes into the message so the operator sees which file could not be written.
    env.ReplaceFileAtomically(caminho, bytes);
  } catch (const std::exception& e) {
    throw std::runtime_error("Não foi possível gravar " + U8(caminho) + ": " + e.what());
  }
}

// The eight digits of a date "aaaa-mm-dd..." at the start of `texto`, or "".
std::string Data(const std::string& texto) {
  // Only the dashes are checked here; the digit loop below turns away the rest. Example:
  // "2026-12-13T10:00:00" gives "20261213".
  if (texto.size() < 10 || texto[4] != '-' || texto[7] != '-') return {};
  std::string d = texto.substr(0, 4) + texto.substr(5, 2) + texto.substr(8, 2);
  for (char c : d) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  }
  return d;
}

// The day of the session (its start, else its end, else today).
DataHoraZip DiaDaSessao(platform::Env& env, const json& estado) {
  // A missing "ambiente" falls back to an empty object; Texto then gives "" for both keys and the
  // loop ends at the clock.
  const json& amb = estado.is_object() && estado.contains("ambiente") ? estado["ambiente"] : json::object();
  for (const char* chave : {"inicio", "fim"}) {
    std::string texto = Texto(amb, chave);
    std::string d = Data(texto);
    if (d.empty()) continue;
    // Data has already checked the eight digits, so std::stoi cannot throw here.
    DataHoraZip q{std::stoi(d.substr(0, 4)), std::stoi(d.substr(4, 2)), std::stoi(d.substr(6, 2))};
    // An out-of-range month or day makes this key count as absent, and "fim" is tried next.
    if (q.mes < 1 || q.mes > 12 || q.dia < 1 || q.dia > 31) continue;
    // The time is used only when a full "HH:MM:SS" follows a 'T' or a space; otherwise the time
    // fields stay as the three-value initialisation leaves them.
    if (texto.size() >= 19 && (texto[10] == 'T' || texto[10] == ' ') && texto[13] == ':' && texto[16] == ':') {
      std::string hms = texto.substr(11, 2) + texto.substr(14, 2) + texto.substr(17, 2);
      if (std::all_of(hms.begin(), hms.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Each part is clamped, e.g. "25:61:99" becomes 23:59:59.
        q.hora = std::min(23, std::stoi(hms.substr(0, 2)));
        q.minuto = std::min(59, std::stoi(hms.substr(2, 2)));
        q.segundo = std::min(59, std::stoi(hms.substr(4, 2)));
      }
    }
    return q;
  }
  // Without a usable date in the state the package takes the current local time, so it then
  // depends on when it is built.
  platform::LocalDateTime agora = env.Now();
  return {agora.year, agora.month, agora.day, agora.hour, agora.minute, agora.second};
}

std::string NomeDoZip(const json& estado, const DataHoraZip& dia) {
  std::string cnpj;
  const json& pdv = estado.is_object() && estado.contains("pdv") ? estado["pdv"] : json::object();
  // Only digits are kept, so punctuation never reaches the file name, and no digit at all gives
  // SEM-CNPJ. Example: "11.222.333/0001-81" on 2026-12-13 gives
  // homologacao-11222333000181-20261213.zip.
  for (char c : Texto(pdv, "cnpj_software_house")) {
    if (std::isdigit(static_cast<unsigned char>(c))) cnpj.push_back(c);
  }
  char data[16];
  std::snprintf(data, sizeof data, "%04d%02d%02d", dia.ano, dia.mes, dia.dia);
  return "homologacao-" + (cnpj.empty() ? std::string("SEM-CNPJ") : cnpj) + "-" + data + ".zip";
}

json Resumo(const json& estado) {
  // All four keys start at zero, so each appears in the summary even when no case is in that
  // state.
  std::map<std::string, int> n{{"aprovado", 0}, {"reprovado", 0}, {"pulado", 0}, {"pendente", 0}};
  for (const json& c : Lista(estado, "casos")) {
    std::string e = Texto(c, "estado");
    // A missing state, or one outside the three known, is counted as pendente.
    ++n[n.count(e) ? e : "pendente"];
  }
  return {{"aprovados", n["aprovado"]}, {"reprovados", n["reprovado"]}, {"pulados", n["pulado"]},
          {"pendentes", n["pendente"]}};
}

// The invariant "sem-segredos" as the scan found it; the state's own verdict
// (when it has one) can only make it fail.
json InvarianteSemSegredos(const json* doEstado, const std::vector<Segredo>& achados, std::size_t arquivos) {
  json inv = doEstado != nullptr && doEstado->is_object() ? *doEstado : json::object();
  // The kit's earlier verdict counts as passed unless the state holds a boolean false.
  bool doKit = !inv.contains("resultado") || !inv["resultado"].is_boolean() || inv["resultado"].get<bool>();
  inv["id"] = kSemSegredos;
  if (!inv.contains("descricao") || !inv["descricao"].is_string()) {
    inv["descricao"] = "Nenhum número de cartão completo, código de segurança ou senha em arquivo do pacote";
  }
  // A failed earlier verdict stays failed even when the scan finds nothing; any finding fails it
  // either way.
  inv["resultado"] = doKit && achados.empty();
  json lista = json::array();
  for (const Segredo& s : achados) lista.push_back(s.Texto());
  inv["segredos"] = lista;
  std::string detalhe = achados.empty()
                            ? "Nenhum segredo encontrado nos " + std::to_string(arquivos) + " arquivos do pacote."
                            : std::to_string(achados.size()) + " segredo(s) encontrado(s) nos arquivos do pacote "
                              "(arquivo:linha: tipo; o segredo não é repetido aqui).";
  if (!doKit) detalhe += " O kit já havia reprovado esta invariante.";
  inv["detalhe"] = detalhe;
  return inv;
}

json DocumentoDoRelatorio(const json& estado, const json& evidencias, const std::vector<Segredo>& achados,
                          std::size_t arquivos) {
  json r = estado.is_object() ? estado : json::object();
  // The copy drops the administrator password, so it reaches neither relatorio.json nor the page
  // built from it.
  if (r.contains("ambiente") && r["ambiente"].is_object()) r["ambiente"].erase(kSenhaAdministrador);
  r["resumo"] = Resumo(estado);
  r["evidencias"] = evidencias;
  json invariantes = json::array();
  const json* doEstado = nullptr;
  // Other invariants keep their order; a sem-segredos entry is taken out, and with several such
  // entries only the last one's verdict is used.
  for (const json& inv : Lista(estado, "invariantes")) {
    if (Texto(inv, "id") == kSemSegredos) {
      doEstado = &inv;
    } else {
      invariantes.push_back(inv);
    }
  }
  // Appended last, so the scan's invariant always ends the list.
  invariantes.push_back(InvarianteSemSegredos(doEstado, achados, arquivos));
  r["invariantes"] = invariantes;
  return r;
}

}  // namespace

ResultadoDoRelatorio GerarRelatorio(const json& estado, const std::u16string& saida) {
  platform::Env& env = *platform::CurrentEnv();
  const std::u16string pasta = Pasta(saida);
  // The password, when present, goes to every scan so a line holding it is reported, but it is
  // written nowhere.
  const std::string senha = Texto(estado.is_object() && estado.contains("ambiente") ? estado["ambiente"] : json(),
                                  kSenhaAdministrador);

  // The evidence files, their sums and what the scan finds in them.
  std::vector<std::pair<std::string, std::string>> arquivos;  // name, bytes
  json evidencias = json::array();
  std::vector<Segredo> nasEvidencias;
  // All evidence is read before the folder is created or anything is written: a missing file
  // throws here and leaves no report behind.
  for (const std::string& nome : NomesDasEvidencias(estado)) {
    std::string bytes = Ler(env, pasta + U16(nome));
    evidencias.push_back({{"arquivo", nome}, {"sha256", Sha256Hex(bytes)}});
    for (Segredo& s : BuscarSegredos(nome, bytes, senha)) nasEvidencias.push_back(std::move(s));
    arquivos.emplace_back(nome, std::move(bytes));
  }

  // Sorted so it can be compared with the sorted, deduplicated list each round below builds.
  std::sort(nasEvidencias.begin(), nasEvidencias.end());
  if (!env.CreateDirectories(pasta)) {
    throw std::runtime_error("Não foi possível criar a pasta do relatório " + U8(pasta) + ".");
  }

  // The report's own files hold what the scan found, and are scanned too:
  // made again until what they list is what the scan finds in them.
  std::vector<Segredo> achados = nasEvidencias;
  std::string textoJson, html, somas;
  // Fixed point: the report lists findings by file and line, and listing a finding changes the
  // page, which can move or add findings in the page itself. Each round renders with the current
  // list, rescans the three report files and stops when the result equals the list rendered; at
  // most eight rounds.
  for (int volta = 0; volta < 8; ++volta) {
    // The count is the evidence files plus relatorio.html, relatorio.json and SHA256SUMS; with 3
    // evidence files the detail reports 6.
    json documento = DocumentoDoRelatorio(estado, evidencias, achados, arquivos.size() + 3);
    // Two-space indentation puts each listed finding on its own line; invalid UTF-8 is replaced
    // rather than throwing.
    textoJson = documento.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    html = PaginaDoRelatorio(documento);
    // Digest, two spaces, name is the form sha256sum -c reads; SHA256SUMS does not list itself.
    somas = Sha256Hex(html) + "  relatorio.html\n" + Sha256Hex(textoJson) + "  relatorio.json\n";
    for (const auto& [nome, bytes] : arquivos) somas += Sha256Hex(bytes) + "  " + nome + "\n";
    std::vector<Segredo> todos = nasEvidencias;
    for (const auto& [nome, bytes] : {std::pair<std::string, const std::string*>{"relatorio.html", &html},
                                      {"relatorio.json", &textoJson}, {"SHA256SUMS", &somas}}) {
      for (Segredo& s : BuscarSegredos(nome, *bytes, senha)) todos.push_back(std::move(s));
    }
    std::sort(todos.begin(), todos.end());
    // Removes a finding reported twice for the same file and line, so the comparison is not thrown
    // off by repeats.
    todos.erase(std::unique(todos.begin(), todos.end()), todos.end());
    if (todos == achados) break;
    achados = std::move(todos);
  }

  // Entry times come from the session's day, not the clock, so rebuilding from the same state
  // gives the same zip bytes.
  DataHoraZip dia = DiaDaSessao(env, estado);
  ArquivoZip zip(dia);
  zip.Adicionar("relatorio.html", html);
  zip.Adicionar("relatorio.json", textoJson);
  zip.Adicionar("SHA256SUMS", somas);
  for (const auto& [nome, bytes] : arquivos) zip.Adicionar(nome, bytes);

  ResultadoDoRelatorio r;
  r.json = pasta + u"relatorio.json";
  r.html = pasta + u"relatorio.html";
  r.somas = pasta + u"SHA256SUMS";
  r.zip = pasta + U16(NomeDoZip(estado, dia));
  // Written one after another; a failure throws with the earlier files already replaced.
  Gravar(env, r.json, textoJson);
  Gravar(env, r.html, html);
  Gravar(env, r.somas, somas);
  Gravar(env, r.zip, zip.Bytes());
  // The caller gets the same final list the invariant holds.
  for (const Segredo& s : achados) r.segredos.push_back(s.Texto());
  return r;
}

}  // namespace vexa::homologacao
