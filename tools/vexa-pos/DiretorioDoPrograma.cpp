#include "tools/vexa-pos/DiretorioDoPrograma.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/CaminhosDoPrograma.h"
#include "tools/vexa-pos/Saida.h"

namespace vexa::pos {

namespace {

// A new directory under $TMPDIR (or /tmp). The platform's Env makes no
// temporary directories: this tool runs on POSIX only.
std::string NovoDiretorioTemporario() {
  const char* tmp = std::getenv("TMPDIR");
  std::string modelo = std::string(tmp ? tmp : "/tmp") + "/vexa-demo-XXXXXX";
  std::vector<char> buf(modelo.begin(), modelo.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr)
    throw ErroFalha{"Não foi possível criar um diretório temporário: " + std::string(std::strerror(errno))};
  return buf.data();
}

}  // namespace

DiretorioDoPrograma::DiretorioDoPrograma(const Opcoes& o, bool novo) {
  if (novo && !o.dir) {
    caminho_ = criado_ = NovoDiretorioTemporario();
    return;
  }
  if (!o.dir) {
    caminho_ = DiretorioDoExecutavel();
    return;
  }
  // Only the missing directory itself is made, not its parents (the
  // system's reason when that fails).
  if (novo && !DiretorioExiste(*o.dir)) {
    if (::mkdir(o.dir->c_str(), 0755) != 0)
      throw ErroFalha{"Não foi possível criar o diretório \"" + *o.dir + "\": " + std::strerror(errno)};
    criado_ = *o.dir;
  }
  const std::optional<std::string> absoluto = DiretorioExistenteAbsoluto(*o.dir);
  if (!absoluto) throw ErroFalha{"O diretório \"" + *o.dir + "\" não existe."};
  caminho_ = *absoluto;
}

DiretorioDoPrograma::~DiretorioDoPrograma() {
  // rmdir removes only an empty directory.
  if (!criado_.empty()) ::rmdir(criado_.c_str());
}

}  // namespace vexa::pos
