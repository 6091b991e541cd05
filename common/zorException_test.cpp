/*
 * Tests that base exceptions hand their text to a handler once, prefixed or plain depending on the
 * constructor. Also tests that AppendLine writes code page 1252 with CR LF and reports failures as
 * EzorLogException naming the file.
 */
#include "common/zorException.h"

#include <gtest/gtest.h>

#include "testsupport/TestHost.h"

namespace vexa::base {
namespace {

TEST(BaseExceptionTest, HandlerGetsTheTextOnceAtLevelOneAndNoFileIsWritten) {
  testing::TestHost host;
  int calls = 0;
  std::u16string seen;
  int level = 0;
  EzorException e(u"falhou", [&](const std::u16string& m, int l) {
    ++calls;
    seen = m;
    level = l;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(U8(seen), "Exceção: EzorException - Mensagem: falhou");
  // Confirms that no exception log file appears in the host directory when a handler is given.
  EXPECT_FALSE(host.Exists(u"TEF_exception.log"));
}

TEST(BaseExceptionTest, FormatConstructorHandsOverTheMessageAlone) {
  std::u16string seen;
  EkivException e(kFmt, u"valor %d", {std::int64_t{7}}, [&](const std::u16string& m, int) { seen = m; });
  EXPECT_EQ(seen, u"valor 7");
  EXPECT_EQ(e.Message(), u"valor 7");
  EXPECT_EQ(e.ClassName(), u"EkivException");
}

TEST(LineAppenderTest, AppendsInCodePage1252WithCrLf) {
  testing::TestHost host;
  AppendLine(u"ação", host.Dir() + u"a.log");
  AppendLine(u"dois", host.Dir() + u"a.log");
  // ç and ã take one byte each in code page 1252, so "ação" is four bytes followed by CR LF.
  EXPECT_EQ(host.Read(u"a.log"), "a\xe7\xe3o\r\ndois\r\n");
}

TEST(LineAppenderTest, FailureRaisesLogExceptionNamingTheFile) {
  testing::TestHost host;
  // The missing subdirectory is what makes the append fail.
  std::u16string file = host.Dir() + u"nope/a.log";
  try {
    AppendLine(u"x", file);
    ADD_FAILURE() << "no failure";
  } catch (const EzorLogException& e) {
    EXPECT_EQ(e.Message(), u"Não foi possível gravar o arquivo " + file + u".");
  }
}

}  // namespace
}  // namespace vexa::base
