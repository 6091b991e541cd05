// Runs a shell command in a test, for the real tools the tests check their
// results with (qpdf, pdftotext, pdfinfo, lpstat...).
#pragma once

#include <cstdio>
#include <string>

namespace vexa::testing {

// Runs `command` through the shell; returns its standard output and sets
// `status` to its exit status (-1 when it could not run).
inline std::string RunCommand(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int raw = ::pclose(pipe);
  status = raw == -1 ? -1 : (raw >> 8) & 0xFF;
  return out;
}

}  // namespace vexa::testing
