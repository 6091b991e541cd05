/*
 * Tests the path helpers against a TestHost, including that relative paths resolve against the
 * host directory and not the working directory.
 */
#include "common/zorTEFPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/zorTEFException.h"
#include "platform/Text.h"
#include "testsupport/TestHost.h"

namespace vexa {
namespace {

class PathsTest : public ::testing::Test {
 protected:
  testing::TestHost host;
};

TEST_F(PathsTest, DiretorioAtualIsTheHostDirectoryWithDelimiter) {
  EXPECT_EQ(GetDiretorioAtual(), host.Dir());
}

TEST_F(PathsTest, MissingHostDirectoryRaisesAndLogsThere) {
  // Points the host directory at a missing folder, so GetDiretorioAtual raises and the exception's
  // own log append then fails in that same folder.
  host.Env().SetHostDir(host.Dir() + u"gone/");
  try {
    GetDiretorioAtual();
    ADD_FAILURE() << "no failure";
  } catch (const EzorTEFDirNotFoundException&) {
    // The line could not be written either: the directory is missing.
    ADD_FAILURE() << "the log append should have failed first";
  } catch (const std::exception&) {
  }
}

TEST_F(PathsTest, ResolverCaminhoRules) {
  const std::u16string d = host.Dir();
  struct Case {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"", u""},
      {u"Log\\", d + u"Log/"},
      {u"\\Log", d + u"Log"},
      {u"Log", d + u"Log"},
      {u"../irmao", ExtractFilePath(ExcludeTrailingPathDelimiter(d)) + u"irmao"},
      {u"/var//tmp/./x/", u"/var/tmp/x/"},
      {u"a/b/../c", d + u"a/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ToUtf8(ResolverCaminho(c.in)), platform::ToUtf8(c.out)) << platform::ToUtf8(c.in);
}

TEST_F(PathsTest, RelativePathIgnoresTheWorkingDirectory) {
  testing::TempDir other;
  // Buffer for the working directory, which is restored once the path is resolved.
  std::string old(4096, '\0');
  ASSERT_NE(::getcwd(old.data(), old.size()), nullptr);
  ASSERT_EQ(::chdir(other.NativePath().c_str()), 0);
  std::u16string resolved = ResolverCaminho(u"Log/");
  // Restored before checking, so a failed expectation does not leave the process in the other
  // directory.
  ASSERT_EQ(::chdir(old.c_str()), 0);
  EXPECT_EQ(resolved, host.Dir() + u"Log/");
}

TEST(PathHelpersTest, SplitAndJoin) {
  EXPECT_EQ(ExtractFilePath(u"a\\b/c.ini"), u"a\\b/");
  EXPECT_EQ(ExtractFileName(u"a\\b/c.ini"), u"c.ini");
  EXPECT_EQ(ExtractFilePath(u"c.ini"), u"");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/x"), u"/x/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/x\\"), u"/x\\");
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/x/"), u"/x");
}

}  // namespace
}  // namespace vexa
