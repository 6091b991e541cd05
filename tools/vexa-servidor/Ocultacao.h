// Keeps secrets out of what the service shows: responses, events and log
// lines never carry an authentication key, a card number or a security
// code.
//
// Threads: pure functions; an Ocultador is used by one thread at a time.
#pragma once

#include <string>
#include <vector>

namespace vexa::servidor {

// Every run of 13 to 19 digits (a card number) with all but its last 4
// digits replaced by asterisks.
std::string OcultarNumerosDeCartao(const std::string& texto);

// Replaces known secret values in texts: each one given to Conhecer
// (at least 4 characters long) becomes its masked form (MascararSegredo,
// common/Mascara.h), and card numbers are hidden as above.
class Ocultador {
 public:
  void Conhecer(const std::string& segredo);
  void Esquecer() { segredos_.clear(); }
  std::string Aplicar(const std::string& texto) const;

 private:
  std::vector<std::string> segredos_;
};

}  // namespace vexa::servidor
