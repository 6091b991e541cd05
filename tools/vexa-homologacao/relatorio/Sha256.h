// SHA-256 (FIPS 180-4) of bytes in memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::homologacao {

// The 32-byte digest of `bytes`.
std::array<std::uint8_t, 32> Sha256(std::string_view bytes);

// The digest of `bytes` as 64 lower-case hexadecimal digits (as sha256sum
// prints it).
std::string Sha256Hex(std::string_view bytes);

}  // namespace vexa::homologacao
