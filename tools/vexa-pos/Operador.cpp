/*
 * Answers the library's questions for the operator at the console. Perguntar and Confirmar get
 * their answers through Resposta, which takes lines from the answers file first, then from the
 * terminal while input lasts, and after that gives an empty answer. Perguntar also recognises the
 * multi-card confirmation by its opening text. It records that the question was asked and whether
 * the answer was "1", and the multi-card command reads this afterwards.
 */
#include "tools/vexa-pos/Operador.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>

#include "common/TextUtils.h"
#include "simulator/Transcript.h"
#include "tools/vexa-pos/Texto.h"

namespace vexa::pos {

namespace {

const char16_t kConfirmacaoMultiCartoes[] = u"Transações Aprovadas.";

}  // namespace

Operador::Operador(const Opcoes& o) : confirmar_(o.confirmar) {
  // The terminal is used only when standard input is a terminal and --nao-interativo was not
  // given.
  interativo_ = !o.naoInterativo && ::isatty(STDIN_FILENO) == 1;
  if (o.respostas) {
    std::string conteudo = LerArquivo(*o.respostas, "O arquivo de respostas");
    std::istringstream in(conteudo);
    std::string linha;
    while (std::getline(in, linha)) {
      // A trailing CR is removed, so files with CRLF line endings give the same answers.
      if (!linha.empty() && linha.back() == '\r') linha.pop_back();
      respostas_.push_back(linha);
    }
  }
}

std::u16string Operador::Perguntar(const std::u16string& pergunta) {
  // rfind with position 0 acts as a prefix test: only questions that begin with the confirmation
  // text are treated as the confirmation.
  if (pergunta.rfind(kConfirmacaoMultiCartoes, 0) != 0) return Resposta(pergunta);
  perguntouConfirmacao_ = true;
  std::u16string r;
  if (confirmar_) {
    std::fprintf(stderr, "? %s\n", ParaTerminal(pergunta).c_str());
    r = u"1";
  } else {
    r = Resposta(pergunta);
  }
  // The answer is trimmed, so " 1 " confirms. Any other answer, an empty one included, counts as
  // undo.
  confirmou_ = Trim(r) == u"1";
  std::fprintf(stderr, "%s\n", confirmou_ ? "Resposta: 1 (confirmar)" : "Resposta: desfazer");
  return r;
}

bool Operador::Confirmar(const std::u16string& mensagem) {
  if (confirmar_) return true;
  // The "1-OK 2-Cancelar" choice is appended to the message. Only "1" means OK, so an empty answer
  // cancels.
  return Trim(Resposta(mensagem + u"\r\n1-OK 2-Cancelar")) == u"1";
}

std::u16string Operador::Resposta(const std::u16string& pergunta) {
  std::fprintf(stderr, "? %s\n", ParaTerminal(pergunta).c_str());
  if (!respostas_.empty()) {
    const std::u16string r = U16(respostas_.front());
    respostas_.pop_front();
    // Card numbers and security codes are shown as the transcript shows them.
    std::fprintf(stderr, "> %s\n", sim::RespostaMascarada(pergunta, r).c_str());
    return r;
  }
  if (interativo_) return RespostaDoTerminal();
  std::fprintf(stderr, "> (sem resposta)\n");
  return u"";
}

// A line typed at the terminal; at its end (no more input) the operator
// is no longer asked, and the answer is empty.
std::u16string Operador::RespostaDoTerminal() {
  std::fprintf(stderr, "> ");
  std::fflush(stderr);
  std::string linha;
  if (std::getline(std::cin, linha)) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    return U16(linha);
  }
  std::fprintf(stderr, "\n");
  // Once input ends the terminal is no longer read, so later questions get an empty answer at
  // once.
  interativo_ = false;
  std::fprintf(stderr, "> (sem resposta)\n");
  return u"";
}

}  // namespace vexa::pos
