// What the kit needs from the operating system beyond files (std::filesystem
// and platform::Env): running a program, and, on Windows, where the
// provider's class ids lead. PlataformaPosix.cpp / PlataformaWin32.cpp.
#pragma once

#include <string>
#include <vector>

namespace vexa::homologacao {

// Runs `args[0]` with the arguments `args` (no shell; the program is looked
// up in PATH when it has no directory part) and waits for it. Its exit
// code; -1 when it could not be started; 128+N when ended by signal N.
int Executar(const std::vector<std::string>& args);

// Like Executar, with the program's standard output written to the file
// `saida` (UTF-8 path; created, or emptied first, readable by the user only
// where the system has such rights).
int Executar(const std::vector<std::string>& args, const std::string& saida);

// Starts `args` without waiting (the POS, after a power loss). False when
// it could not be started.
bool Iniciar(const std::vector<std::string>& args);

// Whether standard input is a terminal.
bool EntradaInterativa();

// Windows: the DLL each of the provider's class ids leads to, in the
// 64-bit and the 32-bit registry views ("" when not registered in that
// view), one entry per class and view: "ClienteCappta (64 bits): C:\...".
// Empty elsewhere.
std::vector<std::string> ServidoresDoProvedor(std::vector<std::string>& erros);

// The operating system and the machine, for the report.
std::string SistemaOperacional();
std::string NomeDaMaquina();

}  // namespace vexa::homologacao
