// Test support: vexa-servidor run as a real process in a temporary
// directory, and a real HTTP client (cpp-httplib) that talks to it.
//
// VEXA_SERVIDOR_COMANDO, when set, is the command that starts the service
// instead of the built binary, words split at blanks: the Windows build under
// Wine, e.g. "/usr/lib/wine/wine64 Z:\build\vexa-servidor.exe" (scripts/test-wine).
// It then gets DIR as a Windows path (drive Z:, Wine's root), the Wine
// variables of this environment, and SIGINT (the console's Ctrl+C) to stop.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "testsupport/TestHost.h"

extern char** environ;

namespace vexa::servidor::teste {

using nlohmann::json;

inline void Gravar(const std::string& caminho, const std::string& conteudo) {
  std::ofstream f(caminho, std::ios::binary);
  f << conteudo;
}

inline std::string Ler(const std::string& caminho) { return vexa::testing::ReadFileBytes(caminho); }

// The command that starts the service: VEXA_SERVIDOR_COMANDO's words, or
// the built binary.
inline std::vector<std::string> ComandoDoServidor() {
  const char* comando = std::getenv("VEXA_SERVIDOR_COMANDO");
  if (comando == nullptr || *comando == '\0') return {VEXA_SERVIDOR_PATH};
  std::vector<std::string> palavras;
  std::istringstream in(comando);
  for (std::string p; in >> p;) palavras.push_back(p);
  return palavras;
}
inline bool SobWine() { return ComandoDoServidor().size() > 1; }

// A path of this machine as the service names it: under Wine, Z: plus the
// path with backslashes.
inline std::string CaminhoDoServico(std::string caminho) {
  if (!SobWine()) return caminho;
  for (char& c : caminho)
    if (c == '/') c = '\\';
  return "Z:" + caminho;
}
// A path the service gave, as a path of this machine.
inline std::string CaminhoLocal(std::string caminho) {
  if (!SobWine() || caminho.rfind("Z:", 0) != 0) return caminho;
  caminho.erase(0, 2);
  for (char& c : caminho)
    if (c == '\\') c = '/';
  return caminho;
}

// The settings of a demo terminal the simulator accepts; `extra` is added
// at the end (e.g. a [SERVIDOR] section).
inline std::string IniPadrao(const std::string& extra = "") {
  return "[TEF]\nCNPJ=12345678000190\nNumeroPDV=1\nChaveAutenticacao=CHAVE-DE-TESTE-0001\nTempoEspera=0\n"
         "[IMPRESSAO]\nImpressaoAutomatica=0\n" +
         extra;
}

// One response: status, headers and body (JSON when it parses).
struct Resposta {
  int status = -1;
  std::string corpo;
  httplib::Headers cabecalhos;
  json Json() const { return json::parse(corpo, nullptr, false); }
  std::string Cabecalho(const std::string& nome) const {
    auto it = cabecalhos.find(nome);
    return it == cabecalhos.end() ? "" : it->second;
  }
};

class ProcessoServidor {
 public:
  // Starts vexa-servidor --dir DIR --porta 0 (plus `args`) with `ini` as
  // DIR/tefConfig.ini, and waits for its start line.
  explicit ProcessoServidor(const std::string& ini, std::vector<std::string> args = {}) {
    dir_ = dirTemp_.NativePath();
    while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
    if (!ini.empty()) Gravar(Arq("tefConfig.ini"), ini);
    Iniciar(args);
  }
  // Starts another vexa-servidor on `dir`, another instance's directory;
  // its standard error goes to DIR/servidor-2.err.
  struct NoDiretorio {
    std::string dir;
  };
  explicit ProcessoServidor(NoDiretorio d) : dir_(std::move(d.dir)), erros_("servidor-2.err") { Iniciar(); }
  ~ProcessoServidor() { Parar(); }

  // Starts the process again (after Parar) on the same directory.
  void Iniciar(std::vector<std::string> args = {}) {
    int saida[2];
    if (::pipe(saida) != 0) return;
    int erro = ::open(Arq(erros_).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, saida[1], 1);
    posix_spawn_file_actions_adddup2(&acoes, erro, 2);
    posix_spawn_file_actions_addclose(&acoes, saida[0]);
    std::vector<std::string> argv = ComandoDoServidor();
    argv.insert(argv.end(), {"--dir", CaminhoDoServico(dir_), "--porta", "0"});
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env = {"VEXA_SECRET_KEY_FILE=" + Arq(".chave"), "LANG=C.UTF-8", "TZ=UTC",
                                    "PATH=/usr/bin:/bin"};
    if (SobWine())
      for (const char* v : {"WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "WINEARCH", "HOME", "USER", "TMPDIR"})
        if (const char* valor = std::getenv(v)) env.push_back(std::string(v) + "=" + valor);
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    if (posix_spawn(&pid_, cargv[0], &acoes, nullptr, cargv.data(), cenv.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&acoes);
    ::close(saida[1]);
    ::close(erro);
    saida_ = saida[0];
    porta_ = LerPorta();
  }

  // SIGTERM (under Wine SIGINT) and wait; the exit status (-1 when it did
  // not exit normally).
  int Parar() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SobWine() ? SIGINT : SIGTERM);
    return AguardarFim();
  }
  // Waits for a process that exits on its own (a failed start).
  int AguardarFim() {
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
    ::close(saida_);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
  }

  int Porta() const { return porta_; }
  pid_t Pid() const { return pid_; }
  const std::string& Dir() const { return dir_; }
  std::string Arq(const std::string& nome) const { return dir_ + "/" + nome; }
  std::string Token() const {
    std::string t = Ler(Arq("vexa-servidor.token"));
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
  }
  std::string Erros() const { return Ler(Arq(erros_)); }

  // --- a client with the token ----------------------------------------------------
  httplib::Client Cliente(bool comToken = true) const {
    httplib::Client c("127.0.0.1", porta_);
    c.set_read_timeout(70, 0);
    c.set_tcp_nodelay(true);
    if (comToken) c.set_bearer_token_auth(Token());
    return c;
  }
  Resposta Post(const std::string& caminho, const json& corpo = json::object()) const {
    return De(Cliente().Post(caminho.c_str(), corpo.dump(), "application/json"));
  }
  Resposta Put(const std::string& caminho, const json& corpo) const {
    return De(Cliente().Put(caminho.c_str(), corpo.dump(), "application/json"));
  }
  Resposta Get(const std::string& caminho) const { return De(Cliente().Get(caminho.c_str())); }
  static Resposta De(const httplib::Result& r) {
    Resposta s;
    if (!r) return s;
    s.status = r->status;
    s.corpo = r->body;
    s.cabecalhos = r->headers;
    return s;
  }

  // Starts an operation and returns its id (0 when not 202).
  std::int64_t Iniciar(const std::string& caminho, const json& corpo = json::object()) const {
    Resposta r = Post(caminho, corpo);
    return r.status == 202 ? r.Json().value("operacao", std::int64_t{0}) : 0;
  }
  // The operation's state after waiting up to 30 s for its end or a question.
  json Aguardar(std::int64_t id) const { return Get("/v1/operacoes/" + std::to_string(id) + "?aguardar=30").Json(); }
  // Waits for the end, answering each question with `responder(texto)`.
  json Concluir(std::int64_t id, const std::function<std::string(const std::string&)>& responder = {}) const {
    for (int i = 0; i < 50; ++i) {
      json op = Aguardar(id);
      if (op.value("estado", "") != "em-andamento") return op;
      if (!op["pergunta"].is_null()) {
        const std::string texto = op["pergunta"]["texto"];
        Post("/v1/operacoes/" + std::to_string(id) + "/respostas",
             {{"pergunta", op["pergunta"]["id"]}, {"resposta", responder ? responder(texto) : ""}});
      }
    }
    return json();
  }

 private:
  int LerPorta() {
    std::string linha;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limite) {
      pollfd p{saida_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c;
      if (::read(saida_, &c, 1) != 1) return 0;
      if (c == '\n') break;
      linha += c;
    }
    const std::size_t dois = linha.rfind(':');
    return dois == std::string::npos ? 0 : std::atoi(linha.c_str() + dois + 1);
  }

  vexa::testing::TempDir dirTemp_;
  std::string dir_;
  std::string erros_ = "servidor.err";
  pid_t pid_ = -1;
  int saida_ = -1;
  int porta_ = 0;
  int status_ = -1;
};

// A raw TCP connection to the service, for what a client library would not
// send: malformed framing, trickled headers, a reader that does not read.
class ConexaoCrua {
 public:
  // `bufferDeRecepcao` > 0 sets SO_RCVBUF before connecting.
  explicit ConexaoCrua(int porta, int bufferDeRecepcao = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bufferDeRecepcao > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bufferDeRecepcao, sizeof bufferDeRecepcao);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(porta));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    conectada_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~ConexaoCrua() { ::close(fd_); }
  ConexaoCrua(const ConexaoCrua&) = delete;
  ConexaoCrua& operator=(const ConexaoCrua&) = delete;

  bool Conectada() const { return conectada_; }
  // False once the server closed (or reset) the connection.
  bool Enviar(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads what arrives within `espera_ms`; false when the server closed
  // the connection (what came before is in `lido`).
  bool Ler(std::string& lido, int espera_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, espera_ms) <= 0) return true;
    char b[16384];
    const ssize_t n = ::recv(fd_, b, sizeof b, 0);
    if (n <= 0) return false;
    lido.append(b, static_cast<std::size_t>(n));
    return true;
  }
  // Reads until the server closes the connection (up to 60 s): true when it did.
  bool AguardarFechamento(std::string* lido = nullptr) {
    std::string resto;
    for (int i = 0; i < 600; ++i)
      if (!Ler(lido ? *lido : resto, 100)) return true;
    return false;
  }
  // Reads until the text read contains `parte` (up to 30 s).
  bool LerAte(const std::string& parte, std::string& lido) {
    for (int i = 0; i < 300 && lido.find(parte) == std::string::npos; ++i)
      if (!Ler(lido, 100)) break;
    return lido.find(parte) != std::string::npos;
  }
  // Reads one response (body by Content-Length); status -1 when the
  // connection closed before it was whole.
  Resposta LerResposta() {
    Resposta r;
    std::size_t fim;
    while ((fim = pendente_.find("\r\n\r\n")) == std::string::npos)
      if (!LerUmPouco()) return r;
    const std::string cabecalho = pendente_.substr(0, fim);
    std::size_t tamanho = 0;
    std::istringstream linhas(cabecalho);
    std::string linha;
    std::getline(linhas, linha);
    if (linha.size() < 12) return r;
    const int status = std::atoi(linha.c_str() + 9);
    while (std::getline(linhas, linha)) {
      if (!linha.empty() && linha.back() == '\r') linha.pop_back();
      const std::size_t dois = linha.find(':');
      if (dois == std::string::npos) continue;
      std::string valor = linha.substr(dois + 1);
      while (!valor.empty() && valor.front() == ' ') valor.erase(0, 1);
      r.cabecalhos.emplace(linha.substr(0, dois), valor);
      if (linha.substr(0, dois) == "Content-Length") tamanho = std::stoul(valor);
    }
    while (pendente_.size() < fim + 4 + tamanho)
      if (!LerUmPouco()) return r;
    r.status = status;
    r.corpo = pendente_.substr(fim + 4, tamanho);
    pendente_.erase(0, fim + 4 + tamanho);
    return r;
  }

 private:
  bool LerUmPouco() {
    for (int i = 0; i < 300; ++i) {
      const std::size_t antes = pendente_.size();
      if (!Ler(pendente_, 100)) return pendente_.size() > antes;
      if (pendente_.size() > antes) return true;
    }
    return false;
  }

  int fd_ = -1;
  bool conectada_ = false;
  std::string pendente_;
};

// Reads the event stream on a thread of its own until Parar.
class LeitorDeEventos {
 public:
  LeitorDeEventos(const ProcessoServidor& s, const std::string& ultimoId = "")
      : cliente_(std::make_unique<httplib::Client>(s.Cliente())) {
    thread_ = std::thread([this, ultimoId] {
      httplib::Headers h;
      if (!ultimoId.empty()) h.emplace("Last-Event-ID", ultimoId);
      cliente_->Get("/v1/eventos", h, [&](const char* dados, size_t n) {
        std::lock_guard<std::mutex> t(mutex_);
        texto_.append(dados, n);
        return !parar_;
      });
    });
  }
  ~LeitorDeEventos() { Parar(); }
  void Parar() {
    {
      std::lock_guard<std::mutex> t(mutex_);
      parar_ = true;
    }
    cliente_->stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string Texto() {
    std::lock_guard<std::mutex> t(mutex_);
    return texto_;
  }
  // Waits up to 30 s until the text read contains `parte`.
  bool Esperar(const std::string& parte) {
    for (int i = 0; i < 3000; ++i) {
      if (Texto().find(parte) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The events read: (id, type, data).
  std::vector<std::tuple<std::int64_t, std::string, json>> Eventos() {
    std::vector<std::tuple<std::int64_t, std::string, json>> r;
    const std::string t = Texto();
    std::size_t p = 0;
    while ((p = t.find("id: ", p)) != std::string::npos) {
      const std::size_t fim = t.find("\n\n", p);
      if (fim == std::string::npos) break;
      const std::string quadro = t.substr(p, fim - p);
      const std::int64_t id = std::atoll(quadro.c_str() + 4);
      const std::size_t e = quadro.find("event: "), d = quadro.find("data: ");
      r.emplace_back(id, quadro.substr(e + 7, quadro.find('\n', e) - e - 7), json::parse(quadro.substr(d + 6)));
      p = fim;
    }
    return r;
  }

 private:
  std::unique_ptr<httplib::Client> cliente_;
  std::mutex mutex_;
  std::string texto_;
  bool parar_ = false;
  std::thread thread_;
};

}  // namespace vexa::servidor::teste
