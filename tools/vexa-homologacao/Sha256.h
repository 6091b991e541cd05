// SHA-256 (FIPS 180-4) of a byte string, as 64 lowercase hex digits: the
// fingerprint of the case definitions recorded with every result.
#pragma once

#include <string>

namespace vexa::homologacao {

std::string Sha256Hex(const std::string& bytes);

}  // namespace vexa::homologacao
