/*
 * Builds an uncompressed ZIP archive in memory. Adicionar appends each entry's local header and
 * bytes to locais_, and records its name, CRC, size and offset. Bytes then writes a central
 * directory from those records, followed by the end-of-central-directory record. Every entry
 * carries the single timestamp quando_ and is flagged as having a UTF-8 name. Counts and sizes are
 * checked against the 16- and 32-bit fields, since no ZIP64 records are written.
 */
#include "ArquivoZip.h"

#include <array>
#include <limits>
#include <stdexcept>

namespace vexa::homologacao {
namespace {

constexpr std::uint16_t kVersao = 20;         // 2.0: stored entries, folders
constexpr std::uint16_t kNomesUtf8 = 0x0800;  // general purpose bit 11

// Little-endian writer. It takes a 32-bit value but writes only its low two bytes.
void U16(std::string& out, std::uint32_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}
void U32(std::string& out, std::uint32_t v) {
  U16(out, v & 0xFFFF);
  U16(out, v >> 16);
}

std::uint16_t HoraDos(const DataHoraZip& q) {
  // DOS time has 5 bits of hour, 6 of minute and seconds halved, so odd seconds round down.
  // 10:30:45 gives (10<<11)|(30<<5)|22 = 21462.
  return std::uint16_t((q.hora << 11) | (q.minuto << 5) | (q.segundo / 2));
}
std::uint16_t DataDos(const DataHoraZip& q) {
  // The year is a 7-bit offset from 1980, so it is clamped to 1980..2107. 2024 is stored as 44.
  int ano = q.ano < 1980 ? 0 : (q.ano > 2107 ? 127 : q.ano - 1980);
  return std::uint16_t((ano << 9) | (q.mes << 5) | q.dia);
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  // Reflected CRC-32 table with polynomial 0xEDB88320, built once on first call. The pre- and
  // post-inversion with 0xFFFFFFFF give the ZIP checksum, and empty input yields 0.
  static const std::array<std::uint32_t, 256> tabela = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = tabela[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void ArquivoZip::Adicionar(const std::string& nome, std::string_view conteudo) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Entry offsets and sizes are stored in 32 bits and the count in 16. Adding this 30-byte header,
  // the name and the content must therefore keep locais_ within 32 bits.
  if (entradas_.size() >= 0xFFFF || nome.size() > 0xFFFF ||
      locais_.size() + 30 + nome.size() + conteudo.size() > kMax) {
    throw std::runtime_error("O pacote de homologação ficou grande demais para um arquivo zip.");
  }
  // The offset is the size of locais_ before this header is written, which is where the header
  // starts.
  Entrada e{nome, Crc32(conteudo), std::uint32_t(conteudo.size()), std::uint32_t(locais_.size())};
  U32(locais_, 0x04034b50);
  U16(locais_, kVersao);
  U16(locais_, kNomesUtf8);
  U16(locais_, 0);  // stored
  U16(locais_, HoraDos(quando_));
  U16(locais_, DataDos(quando_));
  U32(locais_, e.crc);
  // Stored entries have equal compressed and uncompressed sizes.
  U32(locais_, e.tamanho);  // compressed size
  U32(locais_, e.tamanho);
  U16(locais_, std::uint32_t(nome.size()));
  U16(locais_, 0);  // no extra field
  locais_ += nome;
  locais_.append(conteudo.data(), conteudo.size());
  entradas_.push_back(std::move(e));
}

std::string ArquivoZip::Bytes() const {
  std::string central;
  for (const Entrada& e : entradas_) {
    U32(central, 0x02014b50);
    U16(central, kVersao);  // made by: MS-DOS attributes, 2.0
    U16(central, kVersao);
    U16(central, kNomesUtf8);
    U16(central, 0);
    U16(central, HoraDos(quando_));
    U16(central, DataDos(quando_));
    U32(central, e.crc);
    U32(central, e.tamanho);
    U32(central, e.tamanho);
    U16(central, std::uint32_t(e.nome.size()));
    U16(central, 0);  // extra
    U16(central, 0);  // comment
    U16(central, 0);  // disk
    U16(central, 0);  // internal attributes
    U32(central, 0);  // external attributes
    U32(central, e.posicao);
    central += e.nome;
  }
  // The central directory's offset and size go into 32-bit fields of the end record.
  if (std::uint64_t(locais_.size()) + central.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::runtime_error("O pacote de homologação ficou grande demais para um arquivo zip.");
  }
  std::string out = locais_ + central;
  U32(out, 0x06054b50);
  U16(out, 0);
  U16(out, 0);
  U16(out, std::uint32_t(entradas_.size()));
  U16(out, std::uint32_t(entradas_.size()));
  U32(out, std::uint32_t(central.size()));
  // The central directory starts right after all local entries, so its offset is the size of
  // locais_.
  U32(out, std::uint32_t(locais_.size()));
  U16(out, 0);  // comment length
  return out;
}

}  // namespace vexa::homologacao
