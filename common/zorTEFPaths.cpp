/*
 * Path helpers built on the current platform environment. The host executable's directory comes
 * from the environment's ExecutablePath. ResolverCaminho puts a path without a drive part after
 * that directory, and the environment's FullPath then normalises the result.
 */
#include "common/zorTEFPaths.h"

#include "common/zorTEFException.h"
#include "platform/Env.h"
#include "platform/PathSyntax.h"

namespace vexa {

using platform::IsPathDelimiter;

std::u16string ExtractFilePath(const std::u16string& path) {
  // Scans from the end, with i one past the index so the unsigned loop stops at zero. For
  // "a\\b/c.ini" it stops at the '/' and returns "a\\b/".
  for (size_t i = path.size(); i > 0; --i)
    if (IsPathDelimiter(path[i - 1])) return path.substr(0, i);
  return {};
}

// Everything after that prefix, which is the whole path when it has no delimiter.
std::u16string ExtractFileName(const std::u16string& path) { return path.substr(ExtractFilePath(path).size()); }

std::u16string IncludeTrailingPathDelimiter(const std::u16string& path) {
  if (!path.empty() && IsPathDelimiter(path.back())) return path;
  return path + platform::kPathDelimiter;
}

std::u16string ExcludeTrailingPathDelimiter(const std::u16string& path) {
  if (!path.empty() && IsPathDelimiter(path.back())) return path.substr(0, path.size() - 1);
  return path;
}

std::u16string DiretorioExecutavel() { return ExtractFilePath(platform::CurrentEnv()->ExecutablePath()); }

std::u16string GetDiretorioAtual() {
  std::u16string dir = DiretorioExecutavel();
  if (!platform::CurrentEnv()->DirectoryExists(dir)) {
    throw EzorTEFDirNotFoundException(u"Não foi possível encontrar o Diretório Atual: " + dir);
  }
  return dir;
}

std::u16string ResolverCaminho(const std::u16string& path) {
  if (path.empty()) return {};
  // Plain concatenation: the directory already ends in a delimiter, so "Log" becomes dir + "Log".
  // For "\\Log" the doubled delimiter is left for FullPath to collapse.
  std::u16string full = platform::HasDrivePart(path) ? path : GetDiretorioAtual() + path;
  return platform::CurrentEnv()->FullPath(full);
}

}  // namespace vexa
