// Texts between the library and the terminal: line ends, amounts, files
// given on the command line.
#pragma once

#include <string>

namespace vexa::pos {

// CR LF (and lone CR) to LF, for the terminal and files written from it.
std::string ParaTerminal(const std::u16string& texto);

// Any line end to CR LF, the receipts' own line end; no UTF-8 byte order
// mark, no line end at the end.
std::u16string ParaRecibo(const std::string& bytes);

// An amount as the terminal shows it: two decimals, decimal comma.
std::string TextoValor(double v);

// The whole file `caminho` ("-": standard input). ErroFalha names it as
// `oque` ("O roteiro", ...) when it is missing, a directory or unreadable.
std::string LerArquivo(const std::string& caminho, const char* oque);

}  // namespace vexa::pos
