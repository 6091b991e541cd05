// A zip archive built in memory: stored (uncompressed) entries with their
// CRC-32, names in UTF-8 (flagged as such), as any unzip tool reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::homologacao {

// The CRC-32 (ISO-HDLC, as zip and PNG use it) of `bytes`.
std::uint32_t Crc32(std::string_view bytes);

// The date and time stamped on every entry (local time, as zip keeps it).
struct DataHoraZip {
  int ano = 1980, mes = 1, dia = 1, hora = 0, minuto = 0, segundo = 0;
};

class ArquivoZip {
 public:
  explicit ArquivoZip(DataHoraZip quando) : quando_(quando) {}
  // Adds a file named `nome` (relative, '/' between folders) with `conteudo`.
  // Throws std::runtime_error when the archive would exceed what a zip
  // without 64-bit extensions holds (4 GiB, 65535 entries).
  void Adicionar(const std::string& nome, std::string_view conteudo);
  // The bytes of the whole archive.
  std::string Bytes() const;

 private:
  struct Entrada {
    std::string nome;
    std::uint32_t crc = 0, tamanho = 0, posicao = 0;
  };
  DataHoraZip quando_;
  std::string locais_;  // local headers and data, in order
  std::vector<Entrada> entradas_;
};

}  // namespace vexa::homologacao
