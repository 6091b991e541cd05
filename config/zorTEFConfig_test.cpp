/*
 * Tests the configuration against a temporary host directory that TestHost provides. The directory
 * resolution tests also change the working directory. Each test gets a fresh TestHost and
 * TzorTEFConfig. Cases are kept in tables and labelled, so that one failure names its step.
 */
#include "config/zorTEFConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/zorTEFException.h"
#include "common/zorTEFPaths.h"
#include "platform/Text.h"
#include "testsupport/TestHost.h"

namespace vexa {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  testing::TestHost host;
  TzorTEFConfig config;

  // Only existence matters for resolution; the "[TEF]" content just makes a valid file.
  void Touch(const std::u16string& path) { std::ofstream(platform::ToUtf8(path)) << "[TEF]\r\n"; }
  void MakeDir(const std::u16string& path) { std::filesystem::create_directories(platform::ToUtf8(path)); }
};

// Runs with another directory as the working directory.
class WorkingDirectory {
 public:
  // If getcwd fails, old_ is cleared and the destructor restores nothing. Otherwise c_str() stops
  // at the first NUL of the 4096-byte buffer.
  explicit WorkingDirectory(const std::u16string& dir) : old_(4096, '\0') {
    if (::getcwd(old_.data(), old_.size()) == nullptr) old_.clear();
    // chdir changes the working directory for the whole process, so every relative name below
    // resolves against it.
    EXPECT_EQ(::chdir(platform::ToUtf8(dir).c_str()), 0);
  }
  ~WorkingDirectory() {
    if (!old_.empty()) {
      EXPECT_EQ(::chdir(old_.c_str()), 0);
    }
  }

 private:
  std::string old_;
};

// Also checks that constructing the configuration does not create the Log directory.
TEST_F(ConfigTest, FreshConfigurationHasInitialValues) {
  EXPECT_EQ(config.CNPJ(), u"");
  EXPECT_EQ(config.NumeroPDV(), 0);
  EXPECT_EQ(config.ChaveAutenticacao(), u"");
  EXPECT_EQ(config.DiretorioLogArmazenado(), u"");
  EXPECT_EQ(config.TempoEspera(), 0);
  EXPECT_FALSE(config.AbrirPopUpNativo());
  EXPECT_FALSE(config.ExibirMensagemGpplus());
  EXPECT_FALSE(host.Exists(u"Log"));
}

// Each case label starts with the ResolverArquivoConfig step it exercises.
TEST_F(ConfigTest, ResolverArquivoConfigSteps) {
  const std::u16string h = host.Dir();
  testing::TempDir work;
  const std::u16string w = work.Path();
  MakeDir(h + u"conf");
  MakeDir(w + u"sub");
  Touch(w + u"local.ini");
  Touch(h + u"host.ini");
  Touch(h + u"ambos.ini");
  // "ambos.ini" exists in both places, so step 2 relative to the working directory has to win over
  // step 5.
  Touch(w + u"ambos.ini");
  Touch(h + u"conf/abs.ini");
  // Set after the files are made; the previous directory is restored when the test ends.
  WorkingDirectory cwd(w);
  struct Case {
    const char* step;
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {"1 empty", u"", h + u"tefConfig.ini"},
      {"2 existing absolute file", h + u"conf/abs.ini", h + u"conf/abs.ini"},
      {"2 existing file, Windows delimiters", h + u"conf\\abs.ini", h + u"conf/abs.ini"},
      {"2 existing file relative to the working directory", u"local.ini", w + u"local.ini"},
      {"2 the working directory before the host", u"ambos.ini", w + u"ambos.ini"},
      {"2 normalised", h + u"conf/../conf/./abs.ini", h + u"conf/abs.ini"},
      {"3 directory with delimiter", h + u"conf/", h + u"conf/tefConfig.ini"},
      {"3 directory without delimiter: its parent", h + u"conf", h + u"tefConfig.ini"},
      {"3 relative directory with delimiter", u"sub\\", u"sub/tefConfig.ini"},
      {"4 existing directory, new file", h + u"conf/novo.ini", h + u"conf/novo.ini"},
      {"4 relative existing directory", u"sub/novo.ini", u"sub/novo.ini"},
      {"5 file found in the host directory", u"/nao/existe/host.ini", h + u"host.ini"},
      {"5 bare name found in the host directory", u"host.ini", h + u"host.ini"},
      {"6 bare new name", u"novo.ini", h + u"novo.ini"},
      {"7 missing directory", u"/nao/existe/novo.ini", h + u"tefConfig.ini"},
      {"7 missing directory without a name", u"/nao/existe/", h + u"tefConfig.ini"},
      {"host root form", u"\\conf\\abs.ini", h + u"conf/abs.ini"},
  };
  // Comparing as UTF-8 makes failure output readable; the step label identifies the case.
  for (const auto& c : cases) EXPECT_EQ(U8(ResolverArquivoConfig(c.in)), U8(c.out)) << c.step;
}

TEST_F(ConfigTest, DiretorioLogDefaultsResolvesAndCreates) {
  // The first read both returns the absolute default and creates it on disk.
  EXPECT_EQ(config.DiretorioLog(), host.Dir() + u"Log/");
  EXPECT_TRUE(std::filesystem::is_directory(platform::ToUtf8(host.Dir() + u"Log")));

  struct Case {
    std::u16string stored;
    std::u16string created;
  } cases[] = {
      {u"\\Log", host.Dir() + u"Log"},
      {u"logs\\a\\b", host.Dir() + u"logs/a/b"},
      {u"rel/x/", host.Dir() + u"rel/x"},
      {host.Dir() + u"abs/y", host.Dir() + u"abs/y"},
  };
  for (const auto& c : cases) {
    // The cases reuse one configuration, each replacing the stored directory.
    config.SetDiretorioLog(c.stored);
    EXPECT_EQ(config.DiretorioLog(), c.stored) << "returned as stored";
    EXPECT_TRUE(std::filesystem::is_directory(platform::ToUtf8(c.created))) << U8(c.created);
  }
}

TEST_F(ConfigTest, DiretorioLogThatCannotBeCreated) {
  // A regular file named "arquivo" makes "arquivo/Log" impossible to create.
  std::ofstream(platform::ToUtf8(host.Dir() + u"arquivo")) << "x";
  config.SetDiretorioLog(u"arquivo/Log");
  try {
    config.DiretorioLog();
    ADD_FAILURE() << "no exception";
  } catch (const EzorTEFException& e) {
    EXPECT_EQ(e.ClassName(), u"EzorTEFException");
    EXPECT_EQ(U8(e.Message()), "O diretório para salvar os Logs, é inválido.");
  }
  // The exception is logged in the host directory's TEF_exception.log.
  EXPECT_NE(host.Read(u"TEF_exception.log").find("O diretório para salvar os Logs, é inválido."),
            std::string::npos);
}

TEST_F(ConfigTest, IniIsMadeOnFirstUseWithoutTouchingTheDisk) {
  TzorCustomIni& ini = config.Ini();
  // Repeated calls return the same object.
  EXPECT_EQ(&ini, &config.Ini());
  auto* file = dynamic_cast<TzorIniFile*>(&ini);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->FileName(), host.Dir() + u"tefConfig.ini");
  // No file is written merely by creating the INI object.
  EXPECT_FALSE(host.Exists(u"tefConfig.ini"));

  // A stack object: borrowing must never free it.
  TzorMemIniFile caller;
  config.SetBorrowedIni(&caller);
  EXPECT_EQ(&config.Ini(), &caller);
  // Replacing a borrowed object with an owned one leaves the caller's object alone.
  config.SetOwnedIni(std::make_unique<TzorMemIniFile>());
  EXPECT_NE(&config.Ini(), &caller);
}

TEST_F(ConfigTest, CheckConfigRulesInOrder) {
  struct Case {
    std::u16string cnpj;
    std::int32_t pdv;
    std::u16string chave;
    std::string error;  // empty: passes
  } cases[] = {
      {u"", 0, u"", "A propriedade CNPJ está vazia."},
      {u"123", 0, u"", "O CNPJ não possui 14 digitos. 123"},
      {u"123456789012345", 1, u"k", "O CNPJ não possui 14 digitos. 123456789012345"},
      {u"12345678000199", 0, u"", "A propriedade NumeroPDV está vazia ou seu valor é zero."},
      {u"12345678000199", -5, u"k", "A propriedade NumeroPDV está vazia ou seu valor é zero."},
      {u"12345678000199", 1000, u"", "A propriedade NumeroPDV pode conter no máximo 3 dígitos. 1000"},
      {u"12345678000199", 999, u"", "A propriedade ChaveAutenticacao está vazia."},
      {u"abcdefghijklmn", 1, std::u16string(36, u'k'), ""},
      {u"12345678000199", 999, u"795180024C04479982560F61B3C2C06E", ""},
      {u"12345678000199", 1, std::u16string(33, u'k') + u"WXYZ",
       "A chave de autenticação pode conter no máximo 36 dígitos. " + std::string(33, '*') + "WXYZ"},
  };
  // Every case overwrites all three checked fields on the same configuration; an empty error means
  // CheckConfig must not throw.
  for (const auto& c : cases) {
    config.SetCNPJ(c.cnpj);
    config.SetNumeroPDV(c.pdv);
    config.SetChaveAutenticacao(c.chave);
    try {
      config.CheckConfig();
      EXPECT_EQ(c.error, "") << "passed";
    } catch (const EzorTEFException& e) {
      EXPECT_EQ(e.ClassName(), u"EzorTEFException");
      EXPECT_EQ(U8(e.Message()), c.error);
    }
  }
  // Every rule is logged in the log directory; the key never appears whole.
  std::string log = host.Read(u"Log/TEF_exception.log");
  EXPECT_NE(log.find("EzorTEFException : A propriedade CNPJ está vazia."), std::string::npos);
  EXPECT_NE(log.find(std::string(33, '*') + "WXYZ"), std::string::npos);
  // 33 consecutive "k" would mean the key was logged unmasked.
  EXPECT_EQ(log.find(std::string(33, 'k')), std::string::npos);
  EXPECT_FALSE(host.Exists(u"TEF_exception.log"));
}

TEST_F(ConfigTest, CheckConfigLogsInTheConfiguredDirectory) {
  // A relative name resolved under the host directory.
  config.SetDiretorioLog(u"meus-logs");
  EXPECT_THROW(config.CheckConfig(), EzorTEFException);
  EXPECT_NE(host.Read(u"meus-logs/TEF_exception.log").find("A propriedade CNPJ está vazia."), std::string::npos);
}

}  // namespace
}  // namespace vexa
