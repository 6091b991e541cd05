/*
 * Checks where and in what form exceptions write their log line. Each test gets a fresh TestHost,
 * whose directory is what the path helpers report as the executable's directory.
 */
#include "common/zorTEFException.h"

#include <gtest/gtest.h>

#include <regex>

#include "common/ComError.h"
#include "common/Components.h"
#include "testsupport/TestHost.h"

namespace vexa {
namespace {

class ExceptionLogTest : public ::testing::Test {
 protected:
  testing::TestHost host;
};

TEST_F(ExceptionLogTest, EmptyDirectoryLogsBesideTheHostExecutable) {
  EzorTEFCheckParams e(u"A senha não foi informada");
  EXPECT_EQ(e.ClassName(), u"EzorTEFCheckParams");
  std::string log = host.Read(u"TEF_exception.log");
  // The file must hold exactly this one line ending in CR LF, so nothing else was logged.
  std::regex line(R"(^\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3}\] \d+ - EzorTEFCheckParams : A senha não foi informada\r\n$)");
  EXPECT_TRUE(std::regex_match(log, line)) << log;
}

TEST_F(ExceptionLogTest, AbsoluteDirectoryWithOrWithoutDelimiterIsTheSameFile) {
  std::u16string dir = host.Dir() + u"logs";
  ASSERT_TRUE(platform::CurrentEnv()->CreateDirectories(dir));
  EzorTEFException a(u"um", dir);
  // The same directory with a trailing slash: JoinLogPath adds a delimiter only when one is
  // missing, so both lines land in one file.
  EzorTEFException b(u"dois", dir + u"/");
  std::string log = host.Read(u"logs/TEF_exception.log");
  EXPECT_NE(log.find("EzorTEFException : um\r\n"), std::string::npos);
  EXPECT_NE(log.find("EzorTEFException : dois\r\n"), std::string::npos);
  // Nothing went to the default place beside the host.
  EXPECT_FALSE(host.Exists(u"TEF_exception.log"));
}

TEST_F(ExceptionLogTest, RelativeDirectoryIsUnderTheHostNotTheWorkingDirectory) {
  ASSERT_TRUE(platform::CurrentEnv()->CreateDirectories(host.Dir() + u"rel"));
  // "rel" has no drive part, so ResolverCaminho puts it after the host directory.
  EzorTEFException e(u"x", u"rel");
  EXPECT_TRUE(host.Exists(u"rel/TEF_exception.log"));
}

TEST_F(ExceptionLogTest, FormatConstructorEndsWithTheValue) {
  // kFmt selects the formatting constructor; the single argument fills the %s.
  EzorTEFException e(kFmt, u"O CNPJ não possui 14 digitos. %s", {std::u16string(u"123")});
  EXPECT_EQ(U8(e.Message()), "O CNPJ não possui 14 digitos. 123");
  EXPECT_STREQ(e.what(), "O CNPJ não possui 14 digitos. 123");
  std::string log = host.Read(u"TEF_exception.log");
  EXPECT_NE(log.find("O CNPJ não possui 14 digitos. 123\r\n"), std::string::npos);
}

TEST_F(ExceptionLogTest, UnwritableLogSurfacesTheAppendFailure) {
  // The log directory does not exist: the append fails and that failure,
  // not the exception being built, reaches the raise site's caller.
  EXPECT_THROW(EzorTEFException(u"x", host.Dir() + u"missing/dir"), EComError);
}

TEST_F(ExceptionLogTest, UnavailableUtilitiesComponentSurfacesItsError) {
  // Without a utilities factory the line cannot be written, and the component's error reaches the
  // caller.
  components::SetUtilsFactory(nullptr);
  try {
    EzorTEFCheckParams e(u"x");
    ADD_FAILURE() << "no failure";
  } catch (const EComError& e) {
    EXPECT_EQ(e.Status(), kClassNotRegistered);
  }
  // Restores the factories for later tests.
  components::ResetFactories();
}

TEST_F(ExceptionLogTest, UsesTheUserSeparators) {
  // Environment wrapper that overrides only Regional; the ScopedEnv below makes it current, so the
  // stamp uses '.' between date parts and '-' between time parts.
  struct DotsEnv : platform::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    platform::RegionalFormats Regional() override {
      platform::RegionalFormats r;
      r.dateSeparator = u'.';
      r.timeSeparator = u'-';
      return r;
    }
  } dots(&host.Env());
  platform::ScopedEnv scoped(&dots);
  EzorTEFException e(u"x");
  // Date parts are joined by '.', and time parts and milliseconds by '-'.
  std::regex line(R"(^\[\d\d\.\d\d\.\d{4} \d\d-\d\d-\d\d-\d{3}\] .*)");
  EXPECT_TRUE(std::regex_search(host.Read(u"TEF_exception.log"), line));
}

}  // namespace
}  // namespace vexa
