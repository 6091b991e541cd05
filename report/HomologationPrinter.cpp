/*
 * Keeps each job sent to the homologation printer as evidence files instead of printing it, and
 * can make one chosen job fail or end the process as a power loss. PrintOnHomologationPrinter
 * reads the case file into CaseSettings and takes a byte lock in the jobs folder. It then numbers
 * the job one past the highest n in the jobs file and reads the control number and markers from
 * the receipt text with ReadJobText. After that it either simulates the power loss, appends a
 * "falha" line and throws, or writes the PDF and appends an "ok" line.
 */
#include "report/HomologationPrinter.h"

#include <cstdint>
#include <optional>

#include "common/CarimboDeTempo.h"
#include "common/QuedaDeEnergia.h"
#include "common/SimulatedProvider.h"
#include "common/TextUtils.h"
#include "common/TextoJson.h"
#include "common/zorTEFPaths.h"
#include "platform/Env.h"
#include "platform/PdfWriter.h"
#include "report/JsonDocument.h"

namespace vexa::report {
namespace {

// All three names sit under the host directory, and the lock file sits beside the jobs file, so
// every process numbering jobs locks the same path.
constexpr char16_t kJobsFolder[] = u"vexa-homologacao-impressoes";
constexpr char16_t kJobsFile[] = u"impressoes.jsonl";
constexpr char16_t kJobsLock[] = u"impressoes.trava";
constexpr char kNoResponse[] = "Impressora não responde";

// What the case file asks of the printer.
struct CaseSettings {
  std::u16string caso;
  // Stays 0 when the case file has no usable "tentativa"; PowerLossRecorded compares it with the
  // queda file's value.
  std::int64_t tentativa = 0;
  std::int64_t failJob = 0;       // 0: none
  std::int64_t powerLossJob = 0;  // 0: none
};

// What one job's text shows.
struct JobText {
  std::u16string controle;
  std::vector<std::u16string> vias;
  bool reimpressao = false;
  bool estorno = false;
};

// Every failure in this file surfaces as platform::EnvError, which is the type the header promises
// callers.
[[noreturn]] void Fail(const std::string& reason) { throw platform::EnvError(reason); }

// Accepts only a number made of decimal digits: "12" gives 12, while "-3", "1.5", "1e2", a
// non-number or a null pointer give nullopt. The n > 1'000'000'000 test before each multiply lets
// at most eleven digits through, well inside int64.
std::optional<std::int64_t> Integer(const JsonValue* v) {
  if (v == nullptr || v->kind != JsonValue::Kind::kNumber) return std::nullopt;
  std::int64_t n = 0;
  for (char16_t c : v->text) {
    if (c < u'0' || c > u'9' || n > 1'000'000'000) return std::nullopt;
    n = n * 10 + (c - u'0');
  }
  return n;
}

// Invalid JSON becomes an EnvError carrying the parser's detail. Missing or mistyped members fall
// back to empty or 0 instead, so a case without "impressora" makes no job fail or lose power.
CaseSettings ReadCase(const std::u16string& path) {
  JsonValue root;
  try {
    root = ParseJson(U16(platform::CurrentEnv()->ReadFile(path)));
  } catch (const JsonSyntaxError& e) {
    Fail("o arquivo de caso de homologação não é JSON válido: " + U8(e.Detail()));
  }
  if (root.kind != JsonValue::Kind::kObject) Fail("o arquivo de caso de homologação não é um objeto JSON");
  CaseSettings out;
  if (const JsonValue* caso = root.Member(u"caso"); caso != nullptr && caso->kind == JsonValue::Kind::kString)
    out.caso = caso->text;
  out.tentativa = Integer(root.Member(u"tentativa")).value_or(0);
  if (const JsonValue* printer = root.Member(u"impressora");
      printer != nullptr && printer->kind == JsonValue::Kind::kObject) {
    out.failJob = Integer(printer->Member(u"falharTrabalho")).value_or(0);
    out.powerLossJob = Integer(printer->Member(u"quedaNoTrabalho")).value_or(0);
  }
  return out;
}

// Pads but never truncates: Digits(7, 3) gives "007", while Digits(1234, 3) stays "1234".
std::string Digits(std::int64_t value, int width) {
  std::string s = std::to_string(value);
  return s.size() < static_cast<size_t>(width) ? std::string(width - s.size(), '0') + s : s;
}

// Only ASCII letters change. The marker searches use this copy so that they ignore case.
std::u16string Upper(const std::u16string& text) {
  std::u16string out = text;
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

// The control number stands one character after the "=" of "CONTROLE=",
// eleven characters long.
JobText ReadJobText(const std::u16string& text) {
  JobText out;
  const std::u16string upper = Upper(text);
  // The search runs on the original text, so it is case-sensitive and keeps the number's case. For
  // "CONTROLE= 00000000042\r\n", substr(p + 10, 11) gives "00000000042".
  if (size_t p = text.find(u"CONTROLE="); p != std::u16string::npos && p + 10 <= text.size()) {
    std::u16string controle = text.substr(p + 10, 11);
    // With no separator, find_first_of returns npos and substr keeps all of the up-to-eleven
    // characters.
    size_t end = controle.find_first_of(u" \t\r\n;\"");
    out.controle = controle.substr(0, end);
  }
  size_t cliente = upper.find(u"VIA CLIENTE");
  size_t lojista = upper.find(u"VIA LOJISTA");
  // Copies are listed in the order of their first appearance, each at most once. Cliente first
  // gives [CLIENTE, LOJISTA], and lojista first gives [LOJISTA, CLIENTE].
  if (cliente != std::u16string::npos && (lojista == std::u16string::npos || cliente < lojista))
    out.vias = {u"VIA CLIENTE"};
  if (lojista != std::u16string::npos) out.vias.push_back(u"VIA LOJISTA");
  if (cliente != std::u16string::npos && lojista != std::u16string::npos && lojista < cliente)
    out.vias.push_back(u"VIA CLIENTE");
  out.reimpressao = upper.find(u"REIMPRESSAO") != std::u16string::npos;
  out.estorno = upper.find(u"ESTORNO") != std::u16string::npos;
  return out;
}

// The control number as part of a file name: letters and digits only.
std::u16string FileNamePart(const std::u16string& controle) {
  std::u16string out;
  for (char16_t c : controle)
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) out += c;
  // "00000000042" passes unchanged, and "" or "--" gives "sem-controle", so the file name never
  // lacks this part.
  return out.empty() ? u"sem-controle" : out;
}

// The number of the last job recorded (0: none). A line that is not a job's
// is passed over.
std::int64_t LastJob(const std::u16string& jobsFile) {
  platform::Env* env = platform::CurrentEnv();
  if (!env->FileExists(jobsFile)) return 0;
  std::u16string all = U16(env->ReadFile(jobsFile));
  std::int64_t last = 0;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(u'\n', start);
    if (end == std::u16string::npos) end = all.size();
    try {
      JsonValue line = ParseJson(all.substr(start, end - start));
      if (auto n = Integer(line.kind == JsonValue::Kind::kObject ? line.Member(u"n") : nullptr); n && *n > last)
        last = *n;
    } catch (const JsonSyntaxError&) {
      // Not a job's line.
    }
    start = end + 1;
  }
  return last;
}

// Continues the object that AberturaCarimbada opens, after a comma, and ends with "}\n", so each
// job is one line for LastJob. resultado is inserted unescaped, while the control number and
// copies go through TextoJson.
std::string JobLine(std::int64_t n, const JobText& job, const char* resultado) {
  std::string vias;
  for (const std::u16string& via : job.vias) vias += (vias.empty() ? "" : ",") + TextoJson(via);
  return AberturaCarimbada() + ",\"n\":" + std::to_string(n) + ",\"controle\":" + TextoJson(job.controle) + ",\"vias\":[" +
         vias + "],\"reimpressao\":" + (job.reimpressao ? "true" : "false") +
         ",\"estorno\":" + (job.estorno ? "true" : "false") + ",\"resultado\":\"" + resultado + "\"}\n";
}

// True when the power-loss file already records this loss.
bool PowerLossRecorded(const std::u16string& host, const CaseSettings& c, std::int64_t n) {
  platform::Env* env = platform::CurrentEnv();
  const std::u16string path = host + kArquivoQueda;
  if (!env->FileExists(path)) return false;
  try {
    JsonValue q = ParseJson(U16(env->ReadFile(path)));
    if (q.kind != JsonValue::Kind::kObject) return false;
    const JsonValue* chamada = q.Member(u"chamada");
    const JsonValue* caso = q.Member(u"caso");
    return chamada != nullptr && chamada->text == u"Imprimir" && caso != nullptr && caso->text == c.caso &&
           Integer(q.Member(u"tentativa")).value_or(-1) == c.tentativa &&
           Integer(q.Member(u"ocorrencia")).value_or(-1) == n;
  } catch (const std::exception&) {
    return false;
  }
}

// The power loss at job n.
[[noreturn]] void LosePower(const std::u16string& host, const CaseSettings& c, std::int64_t n) {
  // Fills in the same fields PowerLossRecorded later compares (caso, tentativa, chamada "Imprimir"
  // and ocorrencia n), so that a restart of this case and attempt passes job n.
  QuedaDeEnergia queda;
  queda.diretorio = host;
  queda.transcricao = host + kArquivoTranscricaoHomologacao;
  queda.caso = U8(c.caso);
  queda.tentativa = c.tentativa;
  queda.chamada = "Imprimir";
  queda.ocorrencia = n;
  SimularQuedaDeEnergia(queda);
}

}  // namespace

// An exact comparison, so a name in other letter case is not this printer.
bool IsHomologationPrinter(const std::u16string& printerName) { return printerName == kHomologationPrinterName; }

void PrintOnHomologationPrinter(const std::vector<platform::TextPage>& pages, const std::u16string& text) {
  platform::Env* env = platform::CurrentEnv();
  const std::u16string host = GetDiretorioAtual();
  // Both conditions are checked before anything is written, so a refused job leaves no jobs folder
  // behind.
  if (!components::ProviderIsSimulated() || !env->FileExists(host + kArquivoCasoHomologacao)) Fail("a impressora não existe");
  const CaseSettings settings = ReadCase(host + kArquivoCasoHomologacao);
  const std::u16string folder = host + kJobsFolder + u"/";
  if (!env->DirectoryExists(folder) && !env->CreateDirectories(folder))
    Fail("não foi possível criar a pasta " + U8(folder));
  auto lock = env->OpenByteLockFile(folder + kJobsLock);
  // The lock is taken before LastJob reads the file, so two processes cannot both compute the same
  // n before either appends.
  lock->Lock(0, true);
  const std::int64_t n = LastJob(folder + kJobsFile) + 1;
  const JobText job = ReadJobText(text);
  // The loss comes before any write, so job n leaves no line or PDF and a restart computes n
  // again. With "quedaNoTrabalho": 2 and one job recorded, n = 2 loses power; after the restart n
  // is still 2 and, once recorded, it prints.
  if (settings.powerLossJob == n && !PowerLossRecorded(host, settings, n)) LosePower(host, settings, n);
  // The failed job still appends a line, so numbering moves past it. With "falharTrabalho": 2,
  // jobs 1 to 3 give ok, falha, ok, and job 2 has no PDF.
  if (settings.failJob == n) {
    env->AppendToFileDurably(folder + kJobsFile, JobLine(n, job, "falha"));
    Fail(kNoResponse);
  }
  // Job 1 with control "00000000042" becomes "001-00000000042.pdf". The PDF is written before the
  // line, so if the process stops between the two writes, the next job reuses n and replaces this
  // file.
  env->ReplaceFileAtomically(folder + U16(Digits(n, 3)) + u"-" + FileNamePart(job.controle) + u".pdf",
                             platform::WritePdf(pages), platform::Env::Durability::kFlushed);
  env->AppendToFileDurably(folder + kJobsFile, JobLine(n, job, "ok"));
}

}  // namespace vexa::report
