/*
 * Tests ParseTemplate and LoadTemplate: header keys in any case with ',' or '.' decimals, comments
 * and blank lines only before [body], which braces become placeholders, defaults, each rejection
 * message, file lookup in a TestHost directory, and the shipped template for 80 mm paper. Message
 * returns the caught EComError's text as UTF-8, so each case can match a fragment of it.
 */
#include "report/ReportTemplate.h"

#include <gtest/gtest.h>

#include "common/ComError.h"
#include "platform/Text.h"
#include "testsupport/TestHost.h"

namespace vexa::report {
namespace {

using platform::ToUtf8;

std::string Message(const std::string& text) {
  try {
    ParseTemplate(text, u"/x/modelo.rtm");
  } catch (const EComError& e) {
    return ToUtf8(e.Message());
  }
  return "(no error)";
}

TEST(ReportTemplate, ReadsHeaderAndBody) {
  ReportTemplate t = ParseTemplate(
      "# comentário\r\n"
      "; outro comentário\r\n"
      "\r\n"
      "page-width = 58\r\n"
      "  MARGIN-LEFT=2,5  \r\n"
      "margin-right = 2.5\r\n"
      "margin-top = 0\r\n"
      "margin-bottom = 10\r\n"
      "font-size = 9\r\n"
      "[Body]\r\n"
      "# not a comment here\r\n"
      "Cliente: {Dados.ViaCliente} fim\r\n"
      "\r\n"
      "  {page-break}  \r\n"
      "{x} {Dados.} {.Campo} {Dados.Via Cliente} {Dados.A}{Dados.B}\n",
      u"m.rtm");
  // "[Body]" was accepted because the marker is compared lower-cased, and "2,5" shows the comma as
  // decimal separator.
  EXPECT_DOUBLE_EQ(t.pageWidthMm, 58.0);
  EXPECT_DOUBLE_EQ(t.marginLeftMm, 2.5);
  EXPECT_DOUBLE_EQ(t.marginRightMm, 2.5);
  EXPECT_DOUBLE_EQ(t.marginTopMm, 0.0);
  EXPECT_DOUBLE_EQ(t.marginBottomMm, 10.0);
  EXPECT_DOUBLE_EQ(t.fontSizePt, 9.0);
  // 53 mm = 150.24 pt; a glyph of 9 pt Courier is 5.4 pt wide.
  EXPECT_EQ(t.Columns(), 27);
  // The last line's "\n" adds no sixth, empty line.
  ASSERT_EQ(t.body.size(), 5u);

  // After [body] a leading '#' is plain text.
  EXPECT_EQ(ToUtf8(t.body[0].parts.at(0).text), "# not a comment here");
  const auto& l1 = t.body[1].parts;
  ASSERT_EQ(l1.size(), 3u);
  EXPECT_EQ(ToUtf8(l1[0].text), "Cliente: ");
  EXPECT_TRUE(l1[1].isField);
  EXPECT_EQ(ToUtf8(l1[1].dataSet), "Dados");
  EXPECT_EQ(ToUtf8(l1[1].field), "ViaCliente");
  EXPECT_EQ(ToUtf8(l1[2].text), " fim");
  // An empty body line has no parts and is not a page break; it still prints as an empty line.
  EXPECT_TRUE(t.body[2].parts.empty());
  EXPECT_FALSE(t.body[2].pageBreak);
  EXPECT_TRUE(t.body[3].pageBreak);
  // Braces that do not hold DataSet.Field stay literal text.
  const auto& l4 = t.body[4].parts;
  ASSERT_EQ(l4.size(), 3u);
  // Every brace pair that fails Ident.Ident is merged into one literal, up to the space before
  // {Dados.A}.
  EXPECT_EQ(ToUtf8(l4[0].text), "{x} {Dados.} {.Campo} {Dados.Via Cliente} ");
  EXPECT_EQ(ToUtf8(l4[1].field), "A");
  EXPECT_EQ(ToUtf8(l4[2].field), "B");

  std::u16string first;
  ASSERT_TRUE(t.FirstField(first));
  EXPECT_EQ(ToUtf8(first), "Dados");
}

TEST(ReportTemplate, DefaultsWhenHeaderIsEmpty) {
  // The byte-order mark is skipped, and [body] is found on a last line without a terminator.
  ReportTemplate t = ParseTemplate("\xEF\xBB\xBF[body]", u"m.rtm");
  EXPECT_DOUBLE_EQ(t.pageWidthMm, 80.0);
  EXPECT_DOUBLE_EQ(t.fontSizePt, 8.0);
  EXPECT_TRUE(t.body.empty());
  std::u16string first;
  EXPECT_FALSE(t.FirstField(first));
}

TEST(ReportTemplate, RejectsMalformedTemplates) {
  // "-8" and "99999999999" fail as "not a number" rather than by range: ParseNumber takes no sign
  // and refuses values over 1e6. The last case leaves 40 - 20 - 20 = 0 mm between the margins.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "O modelo de relatório \"/x/modelo.rtm\" é inválido: falta a linha [body]"},
      {"page-width = 80\n", "é inválido: falta a linha [body]"},
      {"page-width = 80\nbody\n[body]\n", "é inválido (linha 2): esperava \"chave = valor\" ou [body]"},
      {"paper = 80\n[body]\n", "(linha 1): chave desconhecida \"paper\""},
      {"\n\nfont-size = oito\n[body]\n", "(linha 3): o valor de \"font-size\" não é um número"},
      {"font-size = -8\n[body]\n", "o valor de \"font-size\" não é um número"},
      {"font-size = 8.5.1\n[body]\n", "o valor de \"font-size\" não é um número"},
      {"font-size =\n[body]\n", "o valor de \"font-size\" não é um número"},
      {"font-size = 99999999999\n[body]\n", "o valor de \"font-size\" não é um número"},
      {"font-size = 100\n[body]\n", "(linha 1): \"font-size\" deve estar entre 4 e 72"},
      {"page-width = 5\n[body]\n", "\"page-width\" deve estar entre 20 e 1000"},
      {"margin-top = 101\n[body]\n", "\"margin-top\" deve estar entre 0 e 100"},
      {"page-width = 40\nmargin-left = 20\nmargin-right = 20\n[body]\n",
       "é inválido: as margens laterais não deixam espaço para o texto"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(Message(c.text).find(c.message), std::string::npos) << "template: " << c.text << "\ngot: "
                                                                  << Message(c.text);
  }
}

TEST(ReportTemplate, LoadsFilesAndNamesTheMissingOne) {
  vexa::testing::TestHost host;
  // Writes a template into the host's directory so LoadTemplate reads a real file through the
  // current Env.
  platform::CurrentEnv()->ReplaceFileAtomically(host.Dir() + u"a.rtm", "font-size = 10\n[body]\n{Dados.X}\n");
  EXPECT_DOUBLE_EQ(LoadTemplate(host.Dir() + u"a.rtm").fontSizePt, 10.0);

  struct Case {
    std::u16string path;
    std::string message;
  } cases[] = {
      {host.Dir() + u"falta.rtm", "O modelo de relatório \"" + ToUtf8(host.Dir()) + "falta.rtm\" não foi encontrado."},
      {u"", "Nenhum modelo de relatório foi informado."},
      // A directory is no template file.
      {host.Dir(), "O modelo de relatório \"" + ToUtf8(host.Dir()) + "\" não foi encontrado."},
  };
  for (const auto& c : cases) {
    try {
      LoadTemplate(c.path);
      ADD_FAILURE() << "no error for " << ToUtf8(c.path);
    } catch (const EComError& e) {
      // rfind at 0 checks that the message starts with the expected text.
      EXPECT_EQ(ToUtf8(e.Message()).rfind(c.message, 0), 0u) << ToUtf8(e.Message());
    }
  }
}

TEST(ReportTemplate, ShippedDefaultIsFor80mmPaper) {
  // The template shipped with the sources: client copy, page break, establishment copy, with 48
  // columns on 80 mm paper.
  ReportTemplate t = LoadTemplate(platform::FromUtf8(VEXA_SOURCE_DIR "/Impressao/tef.rtm"));
  EXPECT_DOUBLE_EQ(t.pageWidthMm, 80.0);
  EXPECT_EQ(t.Columns(), 48);
  std::u16string first;
  ASSERT_TRUE(t.FirstField(first));
  EXPECT_EQ(ToUtf8(first), "Dados");
  ASSERT_EQ(t.body.size(), 3u);
  EXPECT_EQ(ToUtf8(t.body[0].parts.at(0).field), "ViaCliente");
  EXPECT_TRUE(t.body[1].pageBreak);
  EXPECT_EQ(ToUtf8(t.body[2].parts.at(0).field), "ViaEstabelecimento");
}

}  // namespace
}  // namespace vexa::report
