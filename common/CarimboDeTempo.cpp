#include "common/CarimboDeTempo.h"

#include <charconv>

namespace vexa {
namespace {

// Writes `valor` in exactly `largura` digits, zeros on the left, at `p`;
// false when it does not fit (never from a real clock).
bool Digitos(char*& p, int valor, int largura) {
  if (valor < 0) return false;
  for (int i = largura - 1; i >= 0; --i, valor /= 10) p[i] = static_cast<char>('0' + valor % 10);
  p += largura;
  return valor == 0;
}

}  // namespace

void AcrescentarCarimboDeTempo(std::string& saida, const platform::LocalDateTime& t) {
  char b[24];
  char* p = b;
  bool cabe = true;
  const auto campo = [&](int valor, int largura, char depois) {
    cabe = Digitos(p, valor, largura) && cabe;
    if (depois != '\0') *p++ = depois;
  };
  campo(t.year, 4, '-');
  campo(t.month, 2, '-');
  campo(t.day, 2, 'T');
  campo(t.hour, 2, ':');
  campo(t.minute, 2, ':');
  campo(t.second, 2, '.');
  campo(t.millisecond, 3, '\0');
  if (cabe) {
    saida.append(b, p);
    return;
  }
  // Out of range: every field written whole.
  saida += std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + "T" +
           std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) + "." +
           std::to_string(t.millisecond);
}

std::string CarimboDeTempo(const platform::LocalDateTime& t) {
  std::string saida;
  AcrescentarCarimboDeTempo(saida, t);
  return saida;
}

void AcrescentarAberturaCarimbada(std::string& saida) {
  platform::Env* env = platform::CurrentEnv();
  saida += "{\"ts\":\"";
  AcrescentarCarimboDeTempo(saida, env->Now());
  saida += "\",\"pid\":";
  char b[24];
  saida.append(b, std::to_chars(b, b + sizeof b, env->ProcessId()).ptr);
}

std::string AberturaCarimbada() {
  std::string saida;
  AcrescentarAberturaCarimbada(saida);
  return saida;
}

}  // namespace vexa
