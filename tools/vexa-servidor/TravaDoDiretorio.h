// The lock a service holds on its directory for its whole life. Two
// services on one directory would hand out the same operation ids and
// write over each other's record of operations, so the second one does not
// start while the first one lives. The lock is the operating system's, on
// the first byte of DIR/vexa-servidor.trava (platform::ByteLockFile): it
// goes with the process, however the process ends, so a killed service
// never leaves it behind.
#pragma once

#include <memory>
#include <string>

#include "platform/Env.h"
#include "tools/vexa-servidor/Plataforma.h"

namespace vexa::servidor {

// The name of the lock file in the service's directory.
inline constexpr char kArquivoDeTrava[] = "vexa-servidor.trava";

// Another process holds the directory's lock.
class DiretorioEmUso : public ErroDeInicio {
 public:
  using ErroDeInicio::ErroDeInicio;
};

// Takes the lock of directory `dir` without waiting, held until the
// returned object is destroyed. Raises DiretorioEmUso when another process
// holds it, ErroDeInicio when the lock file cannot be created or locked.
std::unique_ptr<platform::ByteLockFile> TravarDiretorio(const std::string& dir);

}  // namespace vexa::servidor
