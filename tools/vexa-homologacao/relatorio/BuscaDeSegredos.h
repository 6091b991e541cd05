// The secret scan of the homologation package: what must never reach the
// provider in the clear.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexa::homologacao {

// One secret found; the secret itself is never kept.
struct Segredo {
  std::string arquivo;  // the file's name in the package
  int linha = 0;        // from 1
  std::string tipo;     // what it is, in Portuguese
  bool operator==(const Segredo&) const = default;
  bool operator<(const Segredo& o) const;
  // "<arquivo>:<linha>: <tipo>"
  std::string Texto() const;
};

// Scans the lines of `conteudo` (the file `arquivo` of the package) for:
// - a full card number: 13 to 19 digits, together or in groups of 4 split
//   by one space or hyphen, standing alone (no letter or digit beside it),
//   not starting with 0, passing the Luhn check (a masked number never
//   passes: its asterisks split it);
// - a security code or a password in the clear: a JSON member (also when
//   quoted inside a JSON string, or with its quotes written as HTML
//   entities) whose name speaks of one (senha, password, cvv, cvc, codigo
//   de seguranca...) and whose value is not empty and not all asterisks;
// - `senhaAdministrador` (when not empty) standing alone.
std::vector<Segredo> BuscarSegredos(const std::string& arquivo, std::string_view conteudo,
                                    const std::string& senhaAdministrador);

}  // namespace vexa::homologacao
