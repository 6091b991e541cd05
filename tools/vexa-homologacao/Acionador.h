// The acionador: a command the POS developer gives (--acionador) that the
// kit runs for each operator step instead of waiting for a person. The
// command is split into arguments here, never by a shell; placeholders are
// replaced inside each argument, so a value (an amount, a control number)
// never adds an argument or changes the program that runs. The program
// (the first word) takes no placeholder.
//
// Splitting: words separated by spaces or tabs; "..." and '...' group
// (inside "...", \" and \\ are a quote and a backslash; any other backslash
// is kept, so Windows paths need no doubling).
//
// Placeholders: {caso} {tentativa} {passo} (the step's number, from 1; {n}
// is the same) {acao} {valor} {valores} (amounts joined with "+") {forma}
// {parcelas} {controle} {via} {dado} {respostas} (joined with "|")
// {confirmar} (1 or 0) {dir} (the POS's host directory) {passo-json} (the
// whole step as one JSON argument). A placeholder with no value becomes "".
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vexa::homologacao {

// Throws ErroDeCaso (Juiz.h) with a Portuguese message on an unclosed
// quote, an empty command, an unknown placeholder or one in the program.
std::vector<std::string> DividirComando(const std::string& comando);

// The values of the placeholders for one step (its fields already resolved).
std::map<std::string, std::string> ValoresDoPasso(const std::string& caso, int tentativa, int passo,
                                                   const nlohmann::json& p, const std::string& dir);

std::vector<std::string> ArgumentosDoAcionador(const std::vector<std::string>& modelo,
                                               const std::map<std::string, std::string>& valores);

}  // namespace vexa::homologacao
