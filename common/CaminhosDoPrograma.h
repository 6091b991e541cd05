// Paths as the programs built on the library name them: UTF-8 text, every
// file-system question answered by the platform's Env (platform/Env.h).
// Both "\" and "/" are delimiters; a directory is given without a trailing
// delimiter, except a root ("/", "C:\").
#pragma once

#include <optional>
#include <string>

namespace vexa {

// The directory of this process's executable, as the platform's own Env
// (DefaultEnv) says, whatever Env is installed; "." when the executable's
// path has no directory part.
std::string DiretorioDoExecutavel();

// The absolute, normalised form of `dir` (CurrentEnv()->FullPath) when it
// names an existing directory; std::nullopt otherwise.
std::optional<std::string> DiretorioExistenteAbsoluto(const std::string& dir);

// Whether something that is not a directory exists at `caminho`.
bool ArquivoExiste(const std::string& caminho);
bool DiretorioExiste(const std::string& caminho);

// `nome` (which may hold delimiters of its own) inside `dir`, joined with
// this platform's delimiter unless `dir` already ends with one.
std::string Caminho(const std::string& dir, const std::string& nome);

// Copies the file `origem` to `destino`, creating `destino`'s directory
// when it is missing. The copy replaces `destino` atomically (a process
// killed mid-way leaves no partial copy behind); a new file is readable
// and writable by its owner only. False when `origem` cannot be read or
// `destino` cannot be written.
bool CopiarArquivo(const std::string& origem, const std::string& destino);

}  // namespace vexa
