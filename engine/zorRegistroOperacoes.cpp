#include "engine/zorRegistroOperacoes.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>

#include "common/ErrorText.h"
#include "common/TextUtils.h"
#include "common/zorTEFException.h"
#include "common/zorTEFPaths.h"
#include "engine/ConsultaProvedor.h"

namespace vexa {
namespace {

constexpr char16_t kNomeArquivo[] = u"vexa-operacoes.diario";
constexpr char16_t kTravaArquivo[] = u"vexa-operacoes.trava";
constexpr size_t kMaxReferencia = 200;
// Lines of records closed normally are compacted away once the file is
// larger than this (a compaction costs two flushes; an ordinary start then
// costs none).
constexpr size_t kCompactarAcima = 64 * 1024;

std::atomic<std::uint64_t> g_contador{0};

// '%', ';', '=' and control characters as %XX; everything else as is.
std::string Codificar(const std::u16string& texto) {
  std::string out;
  for (unsigned char c : U8(texto)) {
    if (c == '%' || c == ';' || c == '=' || c < 0x20 || c == 0x7F) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Decodificar(std::string_view v, std::u16string& out) {
  std::string bytes;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '%') {
      bytes += v[i];
      continue;
    }
    if (i + 2 >= v.size()) return false;
    const int a = Hex(v[i + 1]);
    const int b = Hex(v[i + 2]);
    if (a < 0 || b < 0) return false;
    bytes += static_cast<char>(a * 16 + b);
    i += 2;
  }
  out = U16(bytes);
  return true;
}

bool Inteiro(std::string_view v, std::int64_t& out) {
  if (v.empty() || v.size() > 18) return false;
  bool negativo = v[0] == '-';
  if (negativo) v.remove_prefix(1);
  if (v.empty()) return false;
  std::int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  out = negativo ? -n : n;
  return true;
}

// Ids are made here: digits and '-', so that they can name a lock file.
bool IdValido(const std::u16string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char16_t c : id)
    if (!(c >= u'0' && c <= u'9') && c != u'-') return false;
  return true;
}

std::u16string Dois(int v) { return Format(u"%.2d", {std::int64_t{v}}); }

std::u16string Carimbo(const platform::LocalDateTime& t) {
  return Format(u"%.4d", {std::int64_t{t.year}}) + u"-" + Dois(t.month) + u"-" + Dois(t.day) + u" " + Dois(t.hour) +
         u":" + Dois(t.minute) + u":" + Dois(t.second);
}

std::int64_t Centavos(double valor) { return std::llround(valor * 100.0); }

std::string Numero(std::int64_t v) { return std::to_string(v); }

// One line of the file, split into its kind and fields; false when it is
// torn, malformed or repeats a field.
bool Dividir(std::string_view linha, std::string& tipo, std::map<std::string, std::string_view>& campos) {
  if (linha.size() < 4 || linha.substr(linha.size() - 4) != ";fim") return false;
  linha.remove_suffix(4);
  size_t p = linha.find(';');
  if (p == std::string_view::npos) return false;
  tipo = std::string(linha.substr(0, p));
  linha.remove_prefix(p + 1);
  while (!linha.empty()) {
    size_t fimCampo = linha.find(';');
    std::string_view campo = linha.substr(0, fimCampo);
    size_t igual = campo.find('=');
    if (igual == std::string_view::npos) return false;
    if (!campos.emplace(std::string(campo.substr(0, igual)), campo.substr(igual + 1)).second) return false;
    if (fimCampo == std::string_view::npos) break;
    linha.remove_prefix(fimCampo + 1);
  }
  return true;
}

[[noreturn]] void Falhar(const std::u16string& oque, const std::u16string& arquivo, const std::exception& e) {
  throw EzorTEFException(oque + u" \"" + arquivo + u"\": " + ExceptionMessage(e));
}

}  // namespace

// What the file says: every record with whole lines, in the order opened,
// and which of them are closed.
struct TzorRegistroOperacoes::Leitura {
  std::vector<TzorOperacaoRegistrada> registros;
  std::map<std::u16string, size_t> porId;
  std::map<std::u16string, Trava> travas;  // where each record's process holds its lock
  std::set<std::u16string> fechados;
  bool sobras = false;  // lines a compaction would drop
  // Among them, leftovers of a crash or of an acknowledgement (torn,
  // malformed or unknown lines, acknowledged records): dropped at the next
  // start; lines of records closed normally wait for kCompactarAcima.
  bool restos = false;
  size_t tamanho = 0;

  std::vector<const TzorOperacaoRegistrada*> Abertos() const {
    std::vector<const TzorOperacaoRegistrada*> out;
    for (const auto& r : registros)
      if (!fechados.count(r.Id)) out.push_back(&r);
    return out;
  }
};

TzorRegistroOperacoes::TzorRegistroOperacoes(std::u16string aDiretorio) : FDiretorio(std::move(aDiretorio)) {}

TzorRegistroOperacoes::~TzorRegistroOperacoes() {
  if (!FTravaDono) return;
  FTravaDono.reset();
  platform::CurrentEnv()->RemoveFile(ArquivoTrava(FDono));
}

void TzorRegistroOperacoes::SetReferencia(const std::u16string& aReferencia) {
  if (aReferencia.size() > kMaxReferencia)
    throw EzorTEFCheckParams(kFmt, u"A referência da operação tem mais de %d caracteres.",
                             {std::int64_t{kMaxReferencia}});
  FReferencia = aReferencia;
}

std::u16string TzorRegistroOperacoes::Diretorio() {
  if (FDiretorio.empty()) FDiretorio = GetDiretorioAtual();
  return IncludeTrailingPathDelimiter(FDiretorio);
}

std::u16string TzorRegistroOperacoes::Arquivo() { return Diretorio() + kNomeArquivo; }

std::u16string TzorRegistroOperacoes::ArquivoTrava(const std::u16string& aDono) {
  return Diretorio() + u"vexa-operacoes-" + aDono + u".trava";
}

TzorRegistroOperacoes::Leitura TzorRegistroOperacoes::Ler() {
  Leitura l;
  auto* env = platform::CurrentEnv();
  const std::u16string arquivo = Arquivo();
  std::string bytes;
  try {
    if (!env->FileExists(arquivo)) return l;
    bytes = env->ReadFile(arquivo);
  } catch (const std::exception& e) {
    Falhar(u"Não foi possível ler o registro de operações", arquivo, e);
  }
  l.tamanho = bytes.size();
  std::string_view resto(bytes);
  while (!resto.empty()) {
    size_t quebra = resto.find('\n');
    std::string_view linha = resto.substr(0, quebra);
    resto.remove_prefix(quebra == std::string_view::npos ? resto.size() : quebra + 1);
    if (linha.empty()) continue;
    std::string tipo;
    std::map<std::string, std::string_view> c;
    std::u16string id;
    if (!Dividir(linha, tipo, c) || !c.count("id") || !Decodificar(c["id"], id) || !IdValido(id)) {
      l.sobras = l.restos = true;
      continue;
    }
    auto existente = l.porId.find(id);
    if (tipo == "ABERTA" && existente == l.porId.end()) {
      TzorOperacaoRegistrada r;
      r.Id = id;
      std::int64_t centavos = 0, parcelas = 0, forma = -1, processo = 0;
      bool ok = Decodificar(c["tipo"], r.Tipo) && Inteiro(c["centavos"], centavos) &&
                Inteiro(c["parcelas"], parcelas) && Inteiro(c["forma"], forma) && Decodificar(c["inicio"], r.Inicio) &&
                Inteiro(c["processo"], processo) && Decodificar(c["referencia"], r.Referencia) &&
                Decodificar(c["original"], r.Original);
      if (!ok) {
        l.sobras = l.restos = true;
        continue;
      }
      // Records written without an owner's lock file hold byte 0 of a lock
      // file of their own.
      Trava trava{id, 0};
      std::int64_t byte = 0;
      if (c.count("trava")) {
        if (!Decodificar(c["trava"], trava.dono) || !IdValido(trava.dono) || !Inteiro(c["byte"], byte) || byte < 1) {
          l.sobras = l.restos = true;
          continue;
        }
        trava.byte = static_cast<std::uint64_t>(byte);
      }
      l.travas[id] = trava;
      r.Valor = static_cast<double>(centavos) / 100.0;
      r.Parcelas = static_cast<std::int32_t>(parcelas);
      r.Forma = static_cast<std::int32_t>(forma);
      r.Processo = processo;
      l.porId[id] = l.registros.size();
      l.registros.push_back(std::move(r));
    } else if (tipo == "APROVADA" && existente != l.porId.end()) {
      TzorOperacaoRegistrada& r = l.registros[existente->second];
      std::u16string controle;
      std::int64_t centavos = 0;
      if (!Decodificar(c["controle"], controle) || !Inteiro(c["centavos"], centavos)) {
        l.sobras = l.restos = true;
        continue;
      }
      r.NumeroControle += (r.NumeroControle.empty() ? u"" : u",") + controle;
      r.Valor += static_cast<double>(centavos) / 100.0;
    } else if ((tipo == "FECHADA" || tipo == "CIENTE") && existente != l.porId.end()) {
      l.fechados.insert(id);
      l.sobras = true;
      l.restos = l.restos || tipo == "CIENTE";
    } else {
      l.sobras = l.restos = true;
    }
  }
  return l;
}

// Holds the file's lock (byte 0 of "vexa-operacoes.trava", kept open) for
// its lifetime.
class TzorRegistroOperacoes::TravaDoArquivo {
 public:
  explicit TravaDoArquivo(TzorRegistroOperacoes& aRegistro) {
    if (!aRegistro.FTravaArquivo)
      aRegistro.FTravaArquivo = platform::CurrentEnv()->OpenByteLockFile(aRegistro.Diretorio() + kTravaArquivo);
    FTrava = aRegistro.FTravaArquivo.get();
    FTrava->Lock(0, true);
  }
  ~TravaDoArquivo() {
    try {
      FTrava->Unlock(0);
    } catch (const std::exception&) {
      // Freed at the latest when the descriptor is closed.
    }
  }
  TravaDoArquivo(const TravaDoArquivo&) = delete;
  TravaDoArquivo& operator=(const TravaDoArquivo&) = delete;

 private:
  platform::ByteLockFile* FTrava;
};

void TzorRegistroOperacoes::Anexar(const std::string& aLinha, bool aDuravel) {
  auto* env = platform::CurrentEnv();
  const std::u16string arquivo = Arquivo();
  try {
    TravaDoArquivo trava(*this);
    if (aDuravel)
      env->AppendToFileDurably(arquivo, "\n" + aLinha + ";fim");
    else
      env->AppendToFile(arquivo, "\n" + aLinha + ";fim");
  } catch (const std::exception& e) {
    Falhar(u"Não foi possível gravar o registro de operações", arquivo, e);
  }
}

// At the first use, when the file holds leftovers of a crash or an
// acknowledgement, or is larger than kCompactarAcima: the file is rewritten
// (flushed) with the lines of the records still open alone (under the
// file's lock, so no other process appends meanwhile), and the lock files no
// kept record names are removed once no process holds them.
void TzorRegistroOperacoes::Iniciar() {
  if (FIniciado) return;
  FIniciado = true;
  auto* env = platform::CurrentEnv();
  const std::u16string arquivo = Arquivo();
  try {
    if (!env->FileExists(arquivo)) return;
    TravaDoArquivo trava(*this);
    Leitura l = Ler();
    if (!l.sobras || (!l.restos && l.tamanho <= kCompactarAcima)) return;
    std::string conteudo;
    std::string bytes = env->ReadFile(arquivo);
    std::string_view resto(bytes);
    std::set<std::u16string> abertos;
    std::set<std::u16string> mantidas;
    for (const auto* r : l.Abertos()) {
      abertos.insert(r->Id);
      mantidas.insert(l.travas[r->Id].dono);
    }
    // Keeps each whole line of an open record as it was written.
    while (!resto.empty()) {
      size_t quebra = resto.find('\n');
      std::string_view linha = resto.substr(0, quebra);
      resto.remove_prefix(quebra == std::string_view::npos ? resto.size() : quebra + 1);
      std::string tipo;
      std::map<std::string, std::string_view> c;
      std::u16string id;
      if (linha.empty() || !Dividir(linha, tipo, c) || !Decodificar(c["id"], id) || !abertos.count(id)) continue;
      conteudo += "\n" + std::string(linha);
    }
    env->ReplaceFileAtomically(arquivo, conteudo, platform::Env::Durability::kFlushed);
    for (const auto& [id, t] : l.travas)
      if (!mantidas.count(t.dono)) RemoverTravaLivre(t.dono);
  } catch (const std::exception&) {
    // The file stays as it was: it is read line by line all the same.
  }
}

// Removes the lock file of the owner `aDono` when no process holds its
// life lock (byte 0): a live owner keeps it, also with no operation open.
void TzorRegistroOperacoes::RemoverTravaLivre(const std::u16string& aDono) {
  auto* env = platform::CurrentEnv();
  const std::u16string arquivo = ArquivoTrava(aDono);
  if (aDono == FDono || !env->FileExists(arquivo)) return;
  auto trava = env->OpenByteLockFile(arquivo);
  if (trava->Lock(0, false)) env->RemoveFile(arquivo);
}

std::u16string TzorRegistroOperacoes::NovoId() {
  auto* env = platform::CurrentEnv();
  const platform::LocalDateTime agora = env->Now();
  return Format(u"%.4d%.2d%.2d%.2d%.2d%.2d%.3d-%d-%d",
                {std::int64_t{agora.year}, std::int64_t{agora.month}, std::int64_t{agora.day},
                 std::int64_t{agora.hour}, std::int64_t{agora.minute}, std::int64_t{agora.second},
                 std::int64_t{agora.millisecond}, env->ProcessId(), static_cast<std::int64_t>(++g_contador)});
}

// The lock file of this object, created at its first operation: byte 0 is
// held for the object's lifetime, byte N while its N-th operation is open.
platform::ByteLockFile& TzorRegistroOperacoes::TravaDono() {
  if (FTravaDono) return *FTravaDono;
  const std::u16string dono = NovoId();
  auto trava = platform::CurrentEnv()->OpenByteLockFile(ArquivoTrava(dono));
  if (!trava->Lock(0, false)) throw EzorTEFException(u"Não foi possível registrar a operação: identificador em uso: " + dono);
  FDono = dono;
  FTravaDono = std::move(trava);
  return *FTravaDono;
}

std::u16string TzorRegistroOperacoes::Abrir(const TzorOperacaoRegistrada& aOperacao) {
  if (!FAtivo) return {};
  Iniciar();
  auto* env = platform::CurrentEnv();
  const platform::LocalDateTime agora = env->Now();
  const std::u16string id = NovoId();
  const std::uint64_t byte = FProximoByte;
  try {
    if (!TravaDono().Lock(byte, false))
      throw EzorTEFException(u"Não foi possível registrar a operação: identificador em uso: " + id);
  } catch (const EzorTEFException&) {
    throw;
  } catch (const std::exception& e) {
    Falhar(u"Não foi possível registrar a operação em", Arquivo(), e);
  }
  ++FProximoByte;
  const std::string linha = "ABERTA;id=" + Codificar(id) + ";tipo=" + Codificar(aOperacao.Tipo) +
                            ";centavos=" + Numero(Centavos(aOperacao.Valor)) + ";parcelas=" +
                            Numero(aOperacao.Parcelas) + ";forma=" + Numero(aOperacao.Forma) +
                            ";inicio=" + Codificar(Carimbo(agora)) + ";processo=" + Numero(env->ProcessId()) +
                            ";referencia=" + Codificar(FReferencia) + ";original=" + Codificar(aOperacao.Original) +
                            ";trava=" + Codificar(FDono) + ";byte=" + Numero(static_cast<std::int64_t>(byte));
  try {
    Anexar(linha, true);
  } catch (...) {
    Liberar(byte);
    throw;
  }
  FTravas[id] = byte;
  return id;
}

void TzorRegistroOperacoes::Liberar(std::uint64_t aByte) {
  try {
    FTravaDono->Unlock(aByte);
  } catch (const std::exception&) {
    // Held until the object ends: the record reads as running until then.
  }
}

void TzorRegistroOperacoes::AnotarAprovacao(const std::u16string& aId, const std::u16string& aNumeroControle,
                                            double aValor) {
  if (!FAtivo || aId.empty()) return;
  Anexar("APROVADA;id=" + Codificar(aId) + ";controle=" + Codificar(aNumeroControle) +
             ";centavos=" + Numero(Centavos(aValor)),
         false);
}

void TzorRegistroOperacoes::Fechar(const std::u16string& aId) {
  if (!FAtivo || aId.empty()) return;
  auto trava = FTravas.find(aId);
  if (trava == FTravas.end()) return;
  const std::uint64_t byte = trava->second;
  FTravas.erase(trava);
  struct Soltar {
    TzorRegistroOperacoes* self;
    std::uint64_t byte;
    ~Soltar() { self->Liberar(byte); }
  } soltar{this, byte};
  Anexar("FECHADA;id=" + Codificar(aId), false);
}

void TzorRegistroOperacoes::Abandonar(const std::u16string& aId) {
  auto trava = FTravas.find(aId);
  if (trava == FTravas.end()) return;
  const std::uint64_t byte = trava->second;
  FTravas.erase(trava);
  Liberar(byte);
}

// Open records whose lock is free. The file is read again after the locks
// were tried: a record closed meanwhile (its process writes the closing
// line before it frees the lock) is not taken.
std::vector<TzorOperacaoRegistrada> TzorRegistroOperacoes::Abandonadas() {
  auto* env = platform::CurrentEnv();
  Leitura antes = Ler();
  std::vector<TzorOperacaoRegistrada> candidatos;
  std::map<std::u16string, std::unique_ptr<platform::ByteLockFile>> abertas;  // held until the second read
  for (const auto* r : antes.Abertos()) {
    if (FTravas.count(r->Id)) continue;
    const Trava& t = antes.travas[r->Id];
    const std::u16string arquivo = ArquivoTrava(t.dono);
    if (env->FileExists(arquivo)) {
      try {
        auto& trava = abertas[t.dono];
        if (!trava) trava = env->OpenByteLockFile(arquivo);
        if (!trava->Lock(t.byte, false)) continue;  // held: still running
      } catch (const std::exception&) {
        continue;  // cannot tell: not reported as interrupted
      }
    }
    candidatos.push_back(*r);
  }
  Leitura depois = Ler();
  std::vector<TzorOperacaoRegistrada> out;
  for (auto& r : candidatos) {
    if (depois.fechados.count(r.Id)) continue;
    auto atual = depois.porId.find(r.Id);
    if (atual != depois.porId.end()) r = depois.registros[atual->second];
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<TzorOperacaoRegistrada> TzorRegistroOperacoes::Interrompidas() {
  Iniciar();
  std::vector<TzorOperacaoRegistrada> out = Abandonadas();
  IConsultaProvedor* consulta = ConsultaProvedor();
  for (auto& r : out) {
    r.EstadoNoProvedor = u"desconhecido";
    if (consulta == nullptr) continue;
    TzorOperacaoRegistrada visto = r;
    try {
      consulta->Consultar(visto);
      r = std::move(visto);
      if (r.EstadoNoProvedor.empty()) r.EstadoNoProvedor = u"desconhecido";
    } catch (const std::exception&) {
      r.EstadoNoProvedor = u"desconhecido";
      r.Comprovante.clear();
    }
  }
  return out;
}

void TzorRegistroOperacoes::Reconhecer(const std::u16string& aId) {
  Iniciar();
  for (const auto& r : Abandonadas()) {
    if (r.Id != aId) continue;
    Anexar("CIENTE;id=" + Codificar(aId), false);
    return;
  }
  Leitura l = Ler();
  for (const auto* r : l.Abertos())
    if (r->Id == aId)
      throw EzorTEFException(u"A operação " + aId + u" ainda está em andamento e não pode ser dada como ciente.");
  throw EzorTEFException(u"Operação interrompida não encontrada: " + aId);
}

}  // namespace vexa
