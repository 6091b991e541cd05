/*
 * Checks the CRC-32 against known values, then writes an archive to a temporary folder and has the
 * system's unzip and python3 read it back, comparing each entry's name, size, UTF-8 flag, date and
 * SHA-256 with the same bytes hashed by sha256sum.
 */
#include "ArquivoZip.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Env.h"
#include "platform/Text.h"
#include "testsupport/RunCommand.h"
#include "testsupport/TestHost.h"

namespace vexa::homologacao {
namespace {

using vexa::testing::RunCommand;
using vexa::testing::TempDir;

TEST(Crc32, CheckValues) {
  EXPECT_EQ(Crc32(""), 0u);
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

// The archive is read back by the real unzip and by python3's zipfile: every
// entry with its exact bytes, UTF-8 names, an empty file and binary data.
TEST(ArquivoZip, RealToolsReadEveryEntryBack) {
  TempDir dir;
  std::string binario;
  // 70000 bytes is more than 16 bits can count, and since 7 is odd every byte value from 0 to 255
  // appears.
  for (int i = 0; i < 70000; ++i) binario.push_back(char((i * 7) & 0xFF));
  const std::pair<std::string, std::string> entradas[] = {
      {"relatorio.html", "<!DOCTYPE html>\n<p>olá</p>\n"},
      {"vazio.txt", ""},
      {"evidencias/H01/1/transcrição.jsonl", "{\"chamada\":\"Caso\"}\n"},
      {"evidencias/H01/1/impressoes/001-00000000042.pdf", binario},
  };
  // The seconds are even because zip stores time in two-second steps, so 2 comes back exactly in
  // python's date_time.
  ArquivoZip zip({2026, 12, 13, 17, 50, 2});
  for (const auto& [nome, conteudo] : entradas) zip.Adicionar(nome, conteudo);
  const std::string arquivo = dir.NativePath() + "pacote.zip";
  platform::CurrentEnv()->ReplaceFileAtomically(platform::FromUtf8(arquivo), zip.Bytes());

  int status = -1;
  std::string saida = RunCommand("unzip -t '" + arquivo + "' 2>&1", status);
  EXPECT_EQ(status, 0) << saida;
  EXPECT_NE(saida.find("No errors detected"), std::string::npos) << saida;

  // Names, sizes, date, the UTF-8 flag and the bytes, as python sees them.
  std::string script = dir.NativePath() + "ler.py";
  platform::CurrentEnv()->ReplaceFileAtomically(platform::FromUtf8(script), R"py(
import sys, zipfile, hashlib
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for i in z.infolist():
        assert i.flag_bits & 0x800, i.filename
        assert i.date_time == (2026, 12, 13, 17, 50, 2), i.date_time
        print(i.filename, i.file_size, hashlib.sha256(z.read(i)).hexdigest())
)py");
  // The script prints one line per entry in the archive's order, so the expected text below must
  // follow the order of the Adicionar calls.
  std::string lista = RunCommand("python3 '" + script + "' '" + arquivo + "' 2>&1", status);
  ASSERT_EQ(status, 0) << lista;
  std::string esperado;
  for (const auto& [nome, conteudo] : entradas) {
    int s = -1;
    std::string arq = dir.NativePath() + "x";
    platform::CurrentEnv()->ReplaceFileAtomically(platform::FromUtf8(arq), conteudo);
    // Each content is written to the same file x and hashed; the first 64 characters of
    // sha256sum's output are the hex digest, the same form as hexdigest().
    std::string soma = RunCommand("sha256sum '" + arq + "'", s).substr(0, 64);
    esperado += nome + " " + std::to_string(conteudo.size()) + " " + soma + "\n";
  }
  EXPECT_EQ(lista, esperado);
}

}  // namespace
}  // namespace vexa::homologacao
