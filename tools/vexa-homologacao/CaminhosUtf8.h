// Paths are UTF-8 text in the kit (as in the rest of the programs built on
// the library); these convert them to and from std::filesystem paths.
#pragma once

#include <filesystem>
#include <string>

namespace vexa::homologacao {

inline std::filesystem::path Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace vexa::homologacao
