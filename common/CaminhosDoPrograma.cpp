/*
 * Implements the path helpers by turning UTF-8 paths into UTF-16 and asking the platform Env.
 * Directory results pass through SemDelimitadorFinal, so only a root keeps its trailing delimiter.
 * DiretorioDoExecutavel alone asks DefaultEnv; the other helpers ask CurrentEnv.
 */
#include "common/CaminhosDoPrograma.h"

#include "common/TextUtils.h"
#include "common/zorTEFPaths.h"
#include "platform/Env.h"
#include "platform/PathSyntax.h"

namespace vexa {

namespace {

using platform::IsPathDelimiter;

// A root keeps its delimiter: "/", and "C:\" ("C:" alone names the drive's
// current directory).
bool Raiz(const std::u16string& dir) { return dir.size() == 1 || (dir.size() == 3 && dir[1] == u':'); }

// Strips every trailing delimiter, not only one, but stops at a root: "a//" becomes "a", and
// "C:\\" (four characters) stops at "C:\" once it is three characters long.
std::u16string SemDelimitadorFinal(std::u16string dir) {
  while (!dir.empty() && IsPathDelimiter(dir.back()) && !Raiz(dir)) dir.pop_back();
  return dir;
}

}  // namespace

std::string DiretorioDoExecutavel() {
  const std::u16string dir = ExtractFilePath(platform::DefaultEnv()->ExecutablePath());
  return dir.empty() ? "." : U8(SemDelimitadorFinal(dir));
}

std::optional<std::string> DiretorioExistenteAbsoluto(const std::string& dir) {
  auto* env = platform::CurrentEnv();
  const std::u16string completo = env->FullPath(U16(dir));
  // An empty `dir` gives std::nullopt whatever FullPath makes of it.
  if (dir.empty() || !env->DirectoryExists(completo)) return std::nullopt;
  return U8(SemDelimitadorFinal(completo));
}

bool ArquivoExiste(const std::string& caminho) { return platform::CurrentEnv()->FileExists(U16(caminho)); }

bool DiretorioExiste(const std::string& caminho) { return platform::CurrentEnv()->DirectoryExists(U16(caminho)); }

std::string Caminho(const std::string& dir, const std::string& nome) {
  // When `dir` is empty this test fails and a delimiter is still inserted, so ("", "x") gives a
  // rooted "/x"-style path.
  if (!dir.empty() && IsPathDelimiter(static_cast<char16_t>(dir.back()))) return dir + nome;
  return dir + U8(std::u16string(1, platform::kPathDelimiter)) + nome;
}

bool CopiarArquivo(const std::string& origem, const std::string& destino) {
  auto* env = platform::CurrentEnv();
  try {
    const std::string conteudo = env->ReadFile(U16(origem));
    const std::u16string alvo = U16(destino);
    const std::u16string diretorio = ExtractFilePath(alvo);
    // A missing directory that cannot be created returns false before anything is written.
    if (!diretorio.empty() && !env->DirectoryExists(diretorio) && !env->CreateDirectories(diretorio)) return false;
    env->ReplaceFileAtomically(alvo, conteudo, platform::Env::Durability::kNotFlushed);
    return true;
  } catch (const platform::EnvError&) {
    // Only EnvError becomes false; any other exception propagates to the caller.
    return false;
  }
}

}  // namespace vexa
