// How vexa-pos ends: its exit codes and the two errors that end a command.
#pragma once

#include <string>

namespace vexa::pos {

constexpr int kSaidaOk = 0;
constexpr int kSaidaNegada = 1;
constexpr int kSaidaFalha = 2;
constexpr int kSaidaUso = 64;

// Wrong usage: exit status 64 with the message and a hint.
struct ErroUso {
  std::string mensagem;
};
// A failure: exit status 2 with the message.
struct ErroFalha {
  std::string mensagem;
};

}  // namespace vexa::pos
