// Where the library's files go: every default location is relative to the
// directory of the host program's executable, never to the working
// directory and never to this library's own file.
#pragma once

#include <string>

namespace vexa {

// The directory of the host executable with a trailing delimiter. Raises
// EzorTEFDirNotFoundException "Não foi possível encontrar o Diretório Atual: "
// + directory when it does not exist.
std::u16string GetDiretorioAtual();

// The same directory without the existence check (used while building an
// exception, where a second failure must not happen).
std::u16string DiretorioExecutavel();

// Absolute form of `path`: empty stays empty; a path without a drive part is
// put directly after GetDiretorioAtual(); the result is normalised ("." and
// "..", doubled delimiters); a trailing delimiter stays.
std::u16string ResolverCaminho(const std::u16string& path);

// Small path helpers (both "\" and "/" are delimiters).
std::u16string IncludeTrailingPathDelimiter(const std::u16string& path);
std::u16string ExcludeTrailingPathDelimiter(const std::u16string& path);
// Everything up to and including the last delimiter; empty when none.
std::u16string ExtractFilePath(const std::u16string& path);
// Everything after the last delimiter.
std::u16string ExtractFileName(const std::u16string& path);

}  // namespace vexa
