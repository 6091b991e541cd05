/*
 * Takes a non-blocking OS lock on the first byte of the lock file in the service directory, and
 * turns failures into start errors.
 */
#include "tools/vexa-servidor/TravaDoDiretorio.h"

#include "common/TextUtils.h"

namespace vexa::servidor {

std::unique_ptr<platform::ByteLockFile> TravarDiretorio(const std::string& dir) {
  const std::string caminho = Caminho(dir, kArquivoDeTrava);
  std::unique_ptr<platform::ByteLockFile> trava;
  bool travado = false;
  try {
    trava = platform::DefaultEnv()->OpenByteLockFile(U16(caminho));
    // Byte 0 without waiting: a lock held by another process makes this false at once, and it does
    // not block.
    travado = trava->Lock(0, /*wait=*/false);
  } catch (const platform::EnvError& e) {
    throw ErroDeInicio("Não foi possível travar o diretório do serviço (" + caminho + "): " + e.what() + ".");
  }
  // A refused lock leaves the unique_ptr to close the file; only EnvError failures become
  // ErroDeInicio.
  if (!travado)
    throw DiretorioEmUso("Outro vexa-servidor já está em execução com o diretório " + dir +
                         " (arquivo " + kArquivoDeTrava + " travado); pare-o ou use outro --dir.");
  return trava;
}

}  // namespace vexa::servidor
