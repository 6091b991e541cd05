#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Env.h"
#include "platform/Text.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/TestHost.h"

namespace vexa::platform {
namespace {

Env* env() { return DefaultEnv(); }

TEST(PosixEnvTest, FullPathNormalises) {
  EXPECT_EQ(env()->FullPath(u"/a//b/./c/../d"), u"/a/b/d");
  EXPECT_EQ(env()->FullPath(u"/a\\b\\"), u"/a/b/");
  EXPECT_EQ(env()->FullPath(u"/.."), u"/");
}

TEST(PosixEnvTest, DirectoriesAndFiles) {
  testing::TempDir dir;
  std::u16string deep = dir.Path() + u"x/y/z";
  EXPECT_FALSE(env()->DirectoryExists(deep));
  EXPECT_TRUE(env()->CreateDirectories(deep));
  EXPECT_TRUE(env()->DirectoryExists(deep));
  env()->AppendToFile(deep + u"/f", "a");
  env()->AppendToFile(deep + u"/f", "b");
  EXPECT_EQ(env()->ReadFile(deep + u"/f"), "ab");
  EXPECT_TRUE(env()->FileExists(deep + u"/f"));
  EXPECT_FALSE(env()->FileExists(deep));
  EXPECT_THROW(env()->ReadFile(deep), EnvError);
  EXPECT_THROW(env()->ReadFile(deep + u"/none"), EnvError);
  // A file in the way of a directory.
  EXPECT_FALSE(env()->CreateDirectories(deep + u"/f/sub"));
}

TEST(PosixEnvTest, AtomicReplaceCreatesOwnerOnlyAndKeepsModeOnRewrite) {
  testing::TempDir dir;
  std::u16string f = dir.Path() + u"c.ini";
  env()->ReplaceFileAtomically(f, "one");
  struct stat st {};
  ASSERT_EQ(::stat(ToUtf8(f).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  env()->ReplaceFileAtomically(f, "two");
  EXPECT_EQ(env()->ReadFile(f), "two");
  // A failed replace leaves the old file.
  EXPECT_THROW(env()->ReplaceFileAtomically(dir.Path() + u"no/c.ini", "x"), EnvError);
  EXPECT_EQ(env()->ReadFile(f), "two");
}

TEST(PosixEnvTest, UpperCaseAndMd5) {
  EXPECT_EQ(env()->UpperCase(u"transação"), u"TRANSAÇÃO");
  EXPECT_EQ(HexLower(env()->Md5("")), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(PosixEnvTest, SecretsRoundTripAndRejectTampering) {
  testing::TempDir dir;
  std::string keyFile = dir.NativePath() + "k/secret.key";
  testing::ScopedEnv keyFileVariable("VEXA_SECRET_KEY_FILE", keyFile);
  std::string sealed = env()->ProtectSecret("4111111111111111");
  EXPECT_EQ(sealed.find("4111"), std::string::npos);
  EXPECT_EQ(env()->UnprotectSecret(sealed), "4111111111111111");
  struct stat st {};
  ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  sealed[sealed.size() / 2] ^= 1;
  EXPECT_THROW(env()->UnprotectSecret(sealed), EnvError);
  EXPECT_THROW(env()->UnprotectSecret("short"), EnvError);
}

TEST(PosixEnvTest, DialogsWithoutTerminalAnswerCancel) {
  // The test runner has no controlling terminal under CTest; when it has
  // one (run by hand), skip rather than wait for a person.
  FILE* tty = std::fopen("/dev/tty", "r");
  if (tty != nullptr) {
    std::fclose(tty);
    GTEST_SKIP() << "a terminal is attached";
  }
  std::u16string value = u"x";
  EXPECT_FALSE(env()->InputBox(u"TEF", u"?", value));
  EXPECT_FALSE(env()->ConfirmOkCancel(u"?"));
}

TEST(PosixEnvTest, RegionalFormatsFallBackToBrazilianInTheCLocale) {
  testing::ScopedEnv cLocale("LC_ALL", "C");
  RegionalFormats r = env()->Regional();
  EXPECT_EQ(r.dateSeparator, u'/');
  EXPECT_EQ(r.timeSeparator, u':');
  EXPECT_EQ(r.shortDateFormat, u"dd/mm/yyyy");
}

}  // namespace
}  // namespace vexa::platform
