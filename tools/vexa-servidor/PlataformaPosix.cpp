// The POSIX side of vexa-servidor's platform needs (see Plataforma.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/TextUtils.h"
#include "engine/ConsultaProvedor.h"
#include "platform/Env.h"
#include "common/ComError.h"
#include "simulator/ProvedorDeHomologacao.h"
#include "simulator/RealisticProvider.h"
#include "simulator/Transcript.h"
#include "simulator/Scenario.h"
#include "simulator/ScriptedProvider.h"
#include "tools/vexa-servidor/Plataforma.h"

namespace vexa::servidor {
namespace {

// Reads errno at the moment of the call, so callers take it before anything else can change it;
// Acrescentar saves it before closing the descriptor for that reason.
std::string Erro() { return std::strerror(errno); }

// Members are destroyed in reverse order of declaration, so escopo_ and consulta_ (declared last)
// uninstall the provider before the provider objects they point to are freed.
class Simulador : public ProvedorInstalado {
 public:
  // With a scenario, a scripted provider is used, wrapped in a transcript factory when DIR is in
  // homologation; without one, the homologation provider is built on the realistic settings and
  // also answers queries about operations left open.
  Simulador(const std::optional<std::string>& roteiro, const std::string& dir) {
    if (roteiro) {
      if (!ArquivoExiste(*roteiro)) throw ErroDeInicio("O roteiro \"" + *roteiro + "\" não foi encontrado.");
      roteirizado_ = std::make_unique<sim::ScriptedProvider>();
      try {
        sim::CarregarRoteiro(U16(*roteiro), *roteirizado_);
      } catch (const sim::ERoteiroInvalido& e) {
        throw ErroDeInicio(e.what());
      }
      cappta::ICapptaFactory* provedor = roteirizado_.get();
      if (sim::ProvedorDeHomologacao::EmHomologacao(U16(dir))) {
        // Adds a separator only when needed: "/srv" gives "/srv/", "/srv/" stays as is, and an
        // empty dir leaves the transcript file name relative.
        const std::u16string pasta = U16(dir) + (dir.empty() || dir.back() == '/' ? u"" : u"/");
        transcricao_ = std::make_unique<sim::TranscriptFactory>(
            *provedor, pasta + sim::kArquivoTranscricaoHomologacao, true);
        provedor = transcricao_.get();
      }
      escopo_ = std::make_unique<sim::ScopedProvider>(provedor);
      descricao_ = "simulador roteirizado (" + *roteiro + ")";
      return;
    }
    // The realistic simulator, in homologation mode while the kit's case
    // file is in DIR (checked at each authentication and operation).
    const bool homologacao = sim::ProvedorDeHomologacao::EmHomologacao(U16(dir));
    sim::OpcoesDeHomologacao o;
    o.base = Configuracao(dir);
    o.somenteComCaso = true;
    try {
      // Both scenario and COM errors become ErroDeInicio, so any failure here stops the start with
      // its message on standard error.
      homologacao_ = std::make_unique<sim::ProvedorDeHomologacao>(U16(dir), std::move(o));
    } catch (const sim::ERoteiroInvalido& e) {
      throw ErroDeInicio(e.what());
    } catch (const EComError& e) {
      throw ErroDeInicio(U8(e.Message()));
    }
    escopo_ = std::make_unique<sim::ScopedProvider>(homologacao_.get());
    // What the simulator's journal says of an operation a killed service left open.
    consulta_ = std::make_unique<ScopedConsultaProvedor>(homologacao_.get());
    descricao_ = homologacao ? "simulador de homologação" : "simulador realista";
  }
  std::string Descricao() const override { return descricao_; }

 private:
  // Without the file the defaults are used; a file that is present but invalid stops the start
  // instead of falling back to the defaults.
  static sim::ConfiguracaoSimulador Configuracao(const std::string& dir) {
    sim::ConfiguracaoSimulador cfg;
    const std::string arquivo = Caminho(dir, "vexa-simulador.json");
    if (ArquivoExiste(arquivo)) {
      try {
        cfg = sim::LerConfiguracaoSimulador(U16(arquivo));
      } catch (const sim::ERoteiroInvalido& e) {
        throw ErroDeInicio(e.what());
      }
    }
    return cfg;
  }

  std::unique_ptr<sim::ScriptedProvider> roteirizado_;
  std::unique_ptr<sim::ProvedorDeHomologacao> homologacao_;
  std::unique_ptr<sim::TranscriptFactory> transcricao_;
  std::unique_ptr<sim::ScopedProvider> escopo_;
  std::unique_ptr<ScopedConsultaProvedor> consulta_;
  std::string descricao_;
};

// getrandom may return fewer bytes than asked or be interrupted, hence the loop: EINTR retries,
// while 0 or any other error fails. The 32 bytes give 64 hex characters, two per byte (0xa7 gives
// "a7").
std::string NovoToken() {
  unsigned char bytes[32];
  std::size_t lidos = 0;
  while (lidos < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + lidos, sizeof bytes - lidos, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw ErroDeInicio("Não foi possível gerar o token: " + Erro());
    lidos += static_cast<std::size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) token += {kHex[b >> 4], kHex[b & 15]};
  return token;
}

void CriarToken(const std::string& caminho, const std::string& token) {
  // O_EXCL makes creation fail if the file appeared after the existence check; O_NOFOLLOW refuses
  // a symbolic link; the 0600 mode can only lose bits to the umask.
  const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw ErroDeInicio("Não foi possível criar o arquivo de token " + caminho + ": " + Erro());
  const std::string linha = token + "\n";
  // A short write counts as failure; fsync runs before close so that the token is on disk once it
  // is reported as created.
  const bool ok = ::write(fd, linha.data(), linha.size()) == static_cast<ssize_t>(linha.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(caminho.c_str());
    throw ErroDeInicio("Não foi possível gravar o arquivo de token " + caminho + ".");
  }
}

// Reads the token of an existing file that only its owner (this user) can read.
std::string LerToken(const std::string& caminho) {
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw ErroDeInicio("Não foi possível ler o arquivo de token " + caminho + ": " + Erro());
  struct stat st {};
  std::string conteudo;
  // Accepted only when the file is regular, owned by the effective user and has no group or other
  // bits: 0640 & 077 = 040, so 0640 is refused.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
    char buf[256];
    // A single read of at most 256 bytes; a failed read leaves the content empty, which then fails
    // the length check below.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) conteudo.assign(buf, static_cast<std::size_t>(n));
    ::close(fd);
  } else {
    ::close(fd);
    throw ErroDeInicio("O arquivo de token " + caminho +
                       " pode ser lido por outros usuários (ou não é um arquivo seu): deixe-o legível só pelo dono "
                       "(chmod 600) ou apague-o para que outro seja criado.");
  }
  // Trailing newline, CR and spaces are trimmed, so a 64-character token followed by "\r\n" yields
  // those 64 characters; any whitespace left inside is refused.
  while (!conteudo.empty() && (conteudo.back() == '\n' || conteudo.back() == '\r' || conteudo.back() == ' '))
    conteudo.pop_back();
  if (conteudo.size() < 32 || conteudo.find_first_of(" \r\n\t") != std::string::npos)
    throw ErroDeInicio("O arquivo de token " + caminho + " não contém um token válido (32 caracteres ou mais).");
  return conteudo;
}

}  // namespace

std::unique_ptr<ProvedorInstalado> InstalarProvedor(const std::optional<std::string>& roteiro, const std::string& dir) {
  return std::make_unique<Simulador>(roteiro, dir);
}

std::string NovoSegredo() { return NovoToken(); }

std::string LerOuCriarToken(const std::string& caminho) {
  // A freshly created token is read back through LerToken, so it passes the same ownership and
  // format checks as an old one.
  if (::access(caminho.c_str(), F_OK) != 0) CriarToken(caminho, NovoToken());
  return LerToken(caminho);
}

struct ArquivoDeAcrescimo::Aberto {
  int fd = -1;
  ~Aberto() { ::close(fd); }
};

ArquivoDeAcrescimo::ArquivoDeAcrescimo(std::string caminho) : caminho_(std::move(caminho)) {}
ArquivoDeAcrescimo::~ArquivoDeAcrescimo() = default;

void ArquivoDeAcrescimo::Reabrir() { aberto_.reset(); }

void ArquivoDeAcrescimo::Acrescentar(const std::string& bytes, bool aoDisco) {
  if (!aberto_) {
    // O_APPEND puts each write at the current end; without O_CREAT a missing file fails instead of
    // being created.
    const int fd = ::open(caminho_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw ErroDeInicio("Não foi possível abrir " + caminho_ + ": " + Erro());
    aberto_ = std::make_unique<Aberto>();
    aberto_->fd = fd;
  }
  std::size_t escritos = 0;
  bool ok = true;
  // Repeats after partial writes and EINTR; a write returning 0 counts as failure so the loop
  // cannot spin forever.
  while (ok && escritos < bytes.size()) {
    const ssize_t n = ::write(aberto_->fd, bytes.data() + escritos, bytes.size() - escritos);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) escritos += static_cast<std::size_t>(n);
  }
  if (ok && aoDisco && ::fdatasync(aberto_->fd) != 0) ok = false;
  if (!ok) {
    // Taken before reset, because closing the descriptor in ~Aberto may overwrite errno.
    const std::string erro = Erro();
    aberto_.reset();
    throw ErroDeInicio("Não foi possível gravar em " + caminho_ + ": " + erro);
  }
}

void AcrescentarDuravel(const std::string& caminho, const std::string& bytes, bool aoDisco) {
  // The temporary is opened, written and closed within this one statement.
  ArquivoDeAcrescimo(caminho).Acrescentar(bytes, aoDisco);
}

void AoPedirParada(std::function<void()> parar) {
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGINT);
  sigaddset(&sinais, SIGTERM);
  // Blocked here so that every thread started later inherits the mask and
  // only the waiting thread below receives them.
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  std::thread([sinais, parar = std::move(parar)] {
    int sinal = 0;
    // Returns on the first SIGINT or SIGTERM, so parar runs once; later signals stay blocked and
    // pending in every thread.
    sigwait(&sinais, &sinal);
    parar();
  }).detach();
}

}  // namespace vexa::servidor
