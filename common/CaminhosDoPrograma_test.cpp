/*
 * Tests the path helpers against a real temporary directory. Fixture files and directories are
 * made through DefaultEnv, and the tests check normalisation, existence, joining, the executable's
 * directory and copying.
 */
#include "common/CaminhosDoPrograma.h"

#include <gtest/gtest.h>

#include "common/TextUtils.h"
#include "platform/Env.h"
#include "common/zorTEFPaths.h"
#include "testsupport/TestHost.h"

namespace vexa {
namespace {

// A real temporary directory; the paths through the platform's own Env.
class CaminhosDoProgramaTest : public ::testing::Test {
 protected:
  // The directory without its trailing delimiter.
  std::string Dir() { return U8(ExcludeTrailingPathDelimiter(dir_.Path())); }
  // Fixture setup uses DefaultEnv, while most helpers under test query CurrentEnv.
  platform::Env* env() { return platform::DefaultEnv(); }

  vexa::testing::TempDir dir_;
};

TEST_F(CaminhosDoProgramaTest, AbsoluteDirectoryIsNormalisedAndMustExist) {
  env()->CreateDirectories(U16(Dir() + "/a/b"));
  EXPECT_EQ(DiretorioExistenteAbsoluto(Dir() + "/a/b"), Dir() + "/a/b");
  // Doubled delimiters, a ".." step and a trailing delimiter all normalise away through FullPath
  // plus SemDelimitadorFinal.
  EXPECT_EQ(DiretorioExistenteAbsoluto(Dir() + "/a//b/../b/"), Dir() + "/a/b");
  EXPECT_EQ(DiretorioExistenteAbsoluto(Dir() + "/a/./"), Dir() + "/a");
  // A root keeps its delimiter, so "/" stays "/" rather than being stripped to an empty string.
  EXPECT_EQ(DiretorioExistenteAbsoluto("/"), std::optional<std::string>("/"));
  EXPECT_EQ(DiretorioExistenteAbsoluto(Dir() + "/nao-existe"), std::nullopt);
  EXPECT_EQ(DiretorioExistenteAbsoluto(""), std::nullopt);
  env()->AppendToFile(U16(Dir() + "/a/arquivo"), "x");
  // A plain file at the path is not a directory, so it also yields std::nullopt.
  EXPECT_EQ(DiretorioExistenteAbsoluto(Dir() + "/a/arquivo"), std::nullopt);
}

TEST_F(CaminhosDoProgramaTest, FilesAndDirectoriesAreTold) {
  env()->CreateDirectories(U16(Dir() + "/d"));
  env()->AppendToFile(U16(Dir() + "/f"), "x");
  EXPECT_TRUE(ArquivoExiste(Dir() + "/f"));
  EXPECT_FALSE(ArquivoExiste(Dir() + "/d"));
  EXPECT_FALSE(ArquivoExiste(Dir() + "/nada"));
  EXPECT_TRUE(DiretorioExiste(Dir() + "/d"));
  EXPECT_FALSE(DiretorioExiste(Dir() + "/f"));
  EXPECT_FALSE(DiretorioExiste(Dir() + "/nada"));
}

TEST_F(CaminhosDoProgramaTest, JoinsWithOneDelimiter) {
  EXPECT_EQ(Caminho("/x/y", "z.ini"), "/x/y/z.ini");
  EXPECT_EQ(Caminho("/x/y", "Impressao/tef.rtm"), "/x/y/Impressao/tef.rtm");
  // The trailing delimiter of "/" is reused, so the result has one slash, not two.
  EXPECT_EQ(Caminho("/", "z.ini"), "/z.ini");
}

TEST_F(CaminhosDoProgramaTest, ExecutableDirectoryHoldsTheTestProgram) {
  const std::string dir = DiretorioDoExecutavel();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), '/');
  EXPECT_TRUE(DiretorioExiste(dir));
  // Directory plus "/" plus file name must rebuild the executable path exactly, so nothing beyond
  // the trailing delimiter was cut.
  EXPECT_EQ(dir + "/" + U8(ExtractFileName(env()->ExecutablePath())), U8(env()->ExecutablePath()));
}

TEST_F(CaminhosDoProgramaTest, CopyMakesTheDirectoryAndReplacesTheFile) {
  env()->AppendToFile(U16(Dir() + "/origem"), "modelo\r\nlinha 2");
  const std::string destino = Dir() + "/novo/Impressao/tef.rtm";
  ASSERT_TRUE(CopiarArquivo(Dir() + "/origem", destino));
  EXPECT_EQ(env()->ReadFile(U16(destino)), "modelo\r\nlinha 2");
  // Changing origem makes the second copy overwrite an existing destino rather than only create
  // one.
  env()->ReplaceFileAtomically(U16(Dir() + "/origem"), "outro");
  ASSERT_TRUE(CopiarArquivo(Dir() + "/origem", destino));
  EXPECT_EQ(env()->ReadFile(U16(destino)), "outro");
  // A source that cannot be read gives false, and the next line checks that no partial destination
  // file is left.
  EXPECT_FALSE(CopiarArquivo(Dir() + "/nao-existe", Dir() + "/copia"));
  EXPECT_FALSE(ArquivoExiste(Dir() + "/copia"));
}

}  // namespace
}  // namespace vexa
