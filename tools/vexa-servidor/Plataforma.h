// What vexa-servidor needs from the operating system, besides sockets
// (Boost.Asio covers those on both platforms) and besides what the core's
// platform::Env already does (files, directories, paths: used through
// common/CaminhosDoPrograma.h). One implementation per platform:
// PlataformaPosix.cpp for Linux, PlataformaWin32.cpp for Windows; the
// portable part in Plataforma.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/CaminhosDoPrograma.h"

namespace vexa::servidor {

// A start-up failure: the service does not start; the message (Portuguese)
// goes to standard error.
class ErroDeInicio : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The provider the engine talks to, installed for the service's lifetime
// (cappta::SetCapptaFactory); destroying it uninstalls it.
class ProvedorInstalado {
 public:
  virtual ~ProvedorInstalado() = default;
  // A short description for the start-up line ("simulador realista", ...).
  virtual std::string Descricao() const = 0;
};

// Linux: the provider simulator, scripted with `roteiro` (a scenario file)
// or else realistic (settings from DIR/vexa-simulador.json when present).
// Windows: the provider's client reached by CLSID, as Vexa.dll does
// (`roteiro` is refused there). Raises ErroDeInicio with a clear message.
std::unique_ptr<ProvedorInstalado> InstalarProvedor(const std::optional<std::string>& roteiro, const std::string& dir);

// The token file: read it when it exists, else create it with a new random
// token (256 bits, hexadecimal) that only the current user can read.
// Raises ErroDeInicio when the file cannot be created or read, holds no
// token, or can be read by other users (POSIX: any group or other
// permission bit, or another owner; Windows: an access list granting
// anyone but the current user).
std::string LerOuCriarToken(const std::string& caminho);

// A new secret: 256 random bits from the system's generator, in hexadecimal.
// Raises ErroDeInicio when the generator fails.
std::string NovoSegredo();

// The absolute form of an existing directory (DiretorioExistenteAbsoluto);
// ErroDeInicio when it does not exist. The other path helpers
// (DiretorioDoExecutavel, Caminho, ArquivoExiste, CopiarArquivo) are the
// core's, common/CaminhosDoPrograma.h.
std::string DiretorioAbsoluto(const std::string& dir);

// An existing file (the operations' record, created by platform::Env with
// its owner's permissions) that bytes are appended to, kept open from the
// first append on. Acrescentar writes `bytes` at the end in one write; with
// `aoDisco`, returns only once they are on the disk (fdatasync,
// FlushFileBuffers), else once the system holds them (a killed process
// keeps them). Raises ErroDeInicio when the file cannot be opened, written
// or flushed (the file is closed then, and opened again at the next
// append); the caller then treats the record as not kept. Reabrir closes
// it, so that the next append opens the path again: called before the file
// is replaced by another one.
//
// Threads: one caller at a time.
class ArquivoDeAcrescimo {
 public:
  explicit ArquivoDeAcrescimo(std::string caminho);
  ~ArquivoDeAcrescimo();
  ArquivoDeAcrescimo(const ArquivoDeAcrescimo&) = delete;
  ArquivoDeAcrescimo& operator=(const ArquivoDeAcrescimo&) = delete;

  void Acrescentar(const std::string& bytes, bool aoDisco);
  void Reabrir();

 private:
  struct Aberto;  // the platform's open file
  const std::string caminho_;
  std::unique_ptr<Aberto> aberto_;
};

// One append to the file at `caminho`, opened for it alone (as above).
void AcrescentarDuravel(const std::string& caminho, const std::string& bytes, bool aoDisco);

// Calls `parar` once, on a thread of its own, when the process is asked to
// stop (SIGINT/SIGTERM; on Windows the console's close and Ctrl+C).
// Must be called before any other thread is started.
void AoPedirParada(std::function<void()> parar);

}  // namespace vexa::servidor
