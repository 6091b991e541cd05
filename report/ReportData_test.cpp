/*
 * Tests ParseReportData on text shaped like the serialiser's output, on every standard escape with
 * free member order, on empty input, on nested detail datasets and null values, and on the
 * Portuguese error for truncated or malformed input. ErrorOf runs the parser and returns the
 * caught EComError's message as UTF-8. This lets the table-driven test match a fragment of the
 * message instead of only the exception type. The truncation test cuts one valid document at every
 * length and requires each non-blank prefix to raise an error with the same fixed prefix and
 * status.
 */
#include "report/ReportData.h"

#include <gtest/gtest.h>

#include "common/ComError.h"
#include "platform/Text.h"
#include "testsupport/report/ReportTestSupport.h"

namespace vexa::report {
namespace {

using platform::ToUtf8;
using testing::DadosJson;
using testing::kViaCliente;
using testing::kViaEstabelecimento;

// Returns "(no error)" when parsing succeeds, so a case that should have failed shows up as a
// substring mismatch with its input printed.
std::string ErrorOf(const std::u16string& json) {
  try {
    ParseReportData(json);
  } catch (const EComError& e) {
    return ToUtf8(e.Message());
  }
  return "(no error)";
}

TEST(ReportData, ReadsTheSerialisersTextWithRawControlCharacters) {
  // The NUL is added as a one-character string because converting a char16_t literal that holds \0
  // to std::u16string would stop at the NUL.
  std::u16string cliente = kViaCliente + u"\ttab" + std::u16string(1, u'\0') + u"nul";
  std::u16string json = DadosJson(cliente, kViaEstabelecimento);
  // The serialiser leaves CR LF raw and escapes the solidus.
  ASSERT_NE(json.find(u"\r\n"), std::u16string::npos);
  ASSERT_NE(json.find(u"12.345.678\\/0001"), std::u16string::npos);

  auto data = ParseReportData(json);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(ToUtf8(data[0].name), "Dados");
  ASSERT_EQ(data[0].records.size(), 1u);
  const auto& record = data[0].records[0];
  // The parser keeps the raw tab and NUL unchanged in the value. Cleaning control characters is
  // left to FillTemplate.
  ASSERT_EQ(record.fields.size(), 2u);
  EXPECT_EQ(record.fields[0].value, cliente);
  EXPECT_EQ(record.fields[0].size, 500);
  EXPECT_EQ(ToUtf8(record.fields[0].type), "string");
  // Find compares ASCII letters without case, so the all-lower-case name still finds the field. A
  // name the record lacks gives null.
  ASSERT_NE(record.Find(u"viaestabelecimento"), nullptr);
  EXPECT_EQ(record.Find(u"viaestabelecimento")->value, kViaEstabelecimento);
  EXPECT_EQ(record.Find(u"Outro"), nullptr);
}

// Size -3 shows that negative sizes are accepted. The unknown "Extra" member, with values of every
// JSON type, must be skipped without error.
TEST(ReportData, AcceptsEveryStandardEscapeAnyMemberOrderAndWhiteSpace) {
  std::u16string json =
      u" \r\n[ { \"Name\" : \"D\" , \"Items\" : [ [ { \"Type\":\"string\", \"Size\" : -3 , "
      u"\"Value\" : \"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e7\\u00C3\\ud83d\\ude00\\u0000\", \"Name\" : \"F\" , "
      u"\"Extra\" : [1, 2.5e-3, true, false, null, {}] } ] ] } ] \n";
  auto data = ParseReportData(json);
  ASSERT_EQ(data.size(), 1u);
  const auto& f = data[0].records.at(0).fields.at(0);
  EXPECT_EQ(ToUtf8(f.name), "F");
  EXPECT_EQ(f.size, -3);
  EXPECT_EQ(f.value, std::u16string(u"a\"b\\c/d\b\f\n\r\tçÃ\U0001F600") + u'\0');
}

// "[[]]" is one record with no fields, which differs from an empty Items list that gives no record
// at all.
TEST(ReportData, EmptyTextAndEmptyListsGiveNoData) {
  EXPECT_TRUE(ParseReportData(u"").empty());
  EXPECT_TRUE(ParseReportData(u" \r\n\t").empty());
  EXPECT_TRUE(ParseReportData(u"[]").empty());
  auto data = ParseReportData(u"[{\"Name\":\"Dados\",\"Items\":[]},{\"Name\":\"E\",\"Items\":[[]]}]");
  ASSERT_EQ(data.size(), 2u);
  EXPECT_TRUE(data[0].records.empty());
  ASSERT_EQ(data[1].records.size(), 1u);
  EXPECT_TRUE(data[1].records[0].fields.empty());
}

// Names placed after Items check that member order is free. The detail object sits among the first
// record's fields and must land in details, not in fields.
TEST(ReportData, ReadsNestedDetailDataSetsAndNullValues) {
  std::u16string json =
      u"[{\"Items\":[[{\"Name\":\"Id\",\"Value\":\"1\",\"Size\":4,\"Type\":\"string\"},"
      u"{\"Items\":[[{\"Name\":\"Linha\",\"Value\":null,\"Size\":40,\"Type\":\"string\"}]],\"Name\":\"Det\","
      u"\"Type\":\"dataset\",\"IndexFieldNames\":\"Id\",\"MasterFields\":\"Id\"}],"
      u"[{\"Name\":\"Id\",\"Value\":\"2\",\"Size\":4,\"Type\":\"string\"}]],\"Name\":\"Mestre\"}]";
  auto data = ParseReportData(json);
  ASSERT_EQ(data.size(), 1u);
  ASSERT_EQ(data[0].records.size(), 2u);
  const auto& first = data[0].records[0];
  ASSERT_EQ(first.fields.size(), 1u);
  ASSERT_EQ(first.details.size(), 1u);
  EXPECT_EQ(ToUtf8(first.details[0].name), "Det");
  EXPECT_EQ(ToUtf8(first.details[0].indexFieldNames), "Id");
  EXPECT_EQ(ToUtf8(first.details[0].masterFields), "Id");
  // A null Value reads as an empty string.
  EXPECT_EQ(first.details[0].records.at(0).fields.at(0).value, u"");
  EXPECT_EQ(ToUtf8(data[0].records[1].fields.at(0).value), "2");
}

TEST(ReportData, EveryTruncationIsAClearError) {
  std::u16string json = DadosJson(kViaCliente, kViaEstabelecimento);
  ASSERT_NO_THROW(ParseReportData(json));
  // Only proper prefixes are tried, since the full text parses. Blank prefixes are skipped because
  // blank text is valid and gives no dataset.
  for (size_t n = 1; n < json.size(); ++n) {
    std::u16string cut = json.substr(0, n);
    bool blank = cut.find_first_not_of(u" \r\n\t") == std::u16string::npos;
    if (blank) continue;
    try {
      ParseReportData(cut);
      ADD_FAILURE() << "no error for the first " << n << " characters";
    } catch (const EComError& e) {
      // rfind at position 0 checks that the message starts with the fixed prefix.
      ASSERT_EQ(ToUtf8(e.Message()).rfind("Os dados do relatório (ReportData) são inválidos: ", 0), 0u)
          << ToUtf8(e.Message());
      ASSERT_EQ(e.Status(), kUnspecifiedFailure);
    }
  }
}

TEST(ReportData, HostileInputGivesAClearError) {
  // 200 nested brackets are far past the 64-level limit, so the parser must stop with an error
  // instead of descending further.
  const std::u16string deep = std::u16string(200, u'[') + std::u16string(200, u']');
  // Fragments name the path to the fault as [dataset index](name).Items[record][field](name).
  // Syntax errors give a 1-based position: in "[1,]" the unexpected ']' is the 4th character.
  // 2147483648 is one past the largest 32-bit integer.
  struct Case {
    std::u16string json;
    const char* message;
  } cases[] = {
      {u"{\"Name\":\"Dados\",\"Items\":[]}", "a raiz deveria ser uma lista de conjuntos de dados, mas é um objeto"},
      {u"\"texto\"", "a raiz deveria ser uma lista de conjuntos de dados, mas é um texto"},
      {u"[1]", "[0] deveria ser um objeto de conjunto de dados, mas é um número"},
      {u"[{\"Items\":[]}]", "[0] não tem o membro \"Name\""},
      {u"[{\"Name\":7,\"Items\":[]}]", "[0].Name deveria ser um texto, mas é um número"},
      {u"[{\"Name\":\"D\"}]", "[0](D) não tem o membro \"Items\""},
      {u"[{\"Name\":\"D\",\"Items\":{}}]", "[0](D).Items deveria ser uma lista, mas é um objeto"},
      {u"[{\"Name\":\"D\",\"Items\":[\"x\"]}]", "[0](D).Items[0] deveria ser uma lista de campos, mas é um texto"},
      {u"[{\"Name\":\"D\",\"Items\":[[true]]}]", "[0](D).Items[0][0] deveria ser um objeto, mas é um valor lógico"},
      {u"[{\"Name\":\"D\",\"Items\":[[{\"Value\":\"v\"}]]}]", "[0](D).Items[0][0] não tem o membro \"Name\""},
      {u"[{\"Name\":\"D\",\"Items\":[[{\"Name\":\"F\"}]]}]", "[0](D).Items[0][0](F) não tem o membro \"Value\""},
      {u"[{\"Name\":\"D\",\"Items\":[[{\"Name\":\"F\",\"Value\":12}]]}]",
       "[0](D).Items[0][0](F).Value deveria ser um texto, mas é um número"},
      {u"[{\"Name\":\"D\",\"Items\":[[{\"Name\":\"F\",\"Value\":\"\",\"Size\":\"500\"}]]}]",
       "(F).Size deveria ser um número inteiro, mas é um texto"},
      {u"[{\"Name\":\"D\",\"Items\":[[{\"Name\":\"F\",\"Value\":\"\",\"Size\":1.5}]]}]",
       "(F).Size deveria ser um número inteiro"},
      {u"[{\"Name\":\"D\",\"Items\":[[{\"Name\":\"F\",\"Value\":\"\",\"Size\":2147483648}]]}]",
       "(F).Size está fora da faixa de 32 bits"},
      {u"[{\"Name\":\"D\",\"Items\":[[{\"Name\":\"F\",\"Value\":\"\",\"Size\":99999999999999999999999}]]}]",
       "(F).Size está fora da faixa de 32 bits"},
      {u"[{\"Name\":\"D\",\"Items\":[[{\"Name\":\"F\",\"Value\":\"\",\"Type\":1}]]}]",
       "(F).Type deveria ser um texto, mas é um número"},
      {u"[{\"Name\":\"D\",\"Items\":[[{\"Items\":[],\"Name\":\"E\",\"MasterFields\":[]}]]}]",
       "(E).MasterFields deveria ser um texto, mas é uma lista"},
      {u"[] []", "há conteúdo depois do fim do documento (posição 4)"},
      {u"[1,]", "valor inesperado (posição 4)"},
      {u"[01]", "esperava \",\" ou \"]\" (posição 3)"},
      {u"[-]", "número malformado"},
      {u"[1.]", "número malformado"},
      {u"[1e]", "número malformado"},
      {u"[tru]", "valor inesperado"},
      {u"{\"a\" 1}", "esperava \":\""},
      {u"{1:2}", "esperava o nome de um membro entre aspas"},
      {u"{\"a\":1 \"b\":2}", "esperava \",\" ou \"}\""},
      {u"[\"\\x\"]", "sequência de escape desconhecida (posição 3)"},
      {u"[\"\\u12G4\"]", "sequência \\u com dígito hexadecimal inválido"},
      {u"[\"\\u12\"]", "sequência \\u com dígito hexadecimal inválido"},
      {u"[\"\\u1", "sequência \\u incompleta"},
      {u"[\"abc", "texto entre aspas sem fim (posição 2)"},
      {deep, "aninhamento profundo demais"},
  };
  // EXPECT rather than ASSERT, so every failing case is reported in one run.
  for (const auto& c : cases) {
    std::string got = ErrorOf(c.json);
    EXPECT_NE(got.find(c.message), std::string::npos) << "json: " << ToUtf8(c.json) << "\ngot: " << got;
  }
}

}  // namespace
}  // namespace vexa::report
