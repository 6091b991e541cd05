/*
 * Checks the exact JSON text that SerializeDataSources and SerializeDataSet give: the empty cases,
 * escaping, field value conversion, record and dataset order, and master/detail nesting.
 * MasterDetailTest builds orders with ids 1 to 3 and items pointing at orders 1, 2 and 1, and its
 * Item and Pedido helpers build the expected record arrays. Serialize goes through U8, so
 * expectations are written as UTF-8 narrow strings.
 */
#include "receipts/zorReportSerializer.h"

#include <gtest/gtest.h>

#include "common/TextUtils.h"
#include "receipts/zorDataSet.h"

namespace vexa {
namespace {

std::string Serialize(const TzorDataSourceList& list) { return U8(SerializeDataSources(&list)); }

TEST(ReportSerializerTest, MissingOrEmptyListGivesEmptyText) {
  EXPECT_EQ(SerializeDataSources(nullptr), u"");
  TzorDataSourceList empty;
  EXPECT_EQ(SerializeDataSources(&empty), u"");
}

TEST(ReportSerializerTest, PrintDataSetInCompactForm) {
  TzorDataSet dados(u"Dados");
  dados.AddField(u"ViaCliente", TzorFieldType::ftString, 500);
  dados.AddField(u"ViaEstabelecimento", TzorFieldType::ftString, 500);
  dados.Append();
  // The slashes in the date come out as backslash-solidus, while the CR LF stays unescaped in the
  // expected text.
  dados.SetValue(u"ViaCliente", u"VIA CLIENTE\r\n02/01/2020");
  dados.SetValue(u"ViaEstabelecimento", u"VIA LOJISTA");
  TzorDataSource source(&dados);
  EXPECT_EQ(Serialize({&source}),
            "[{\"Items\":[[{\"Name\":\"ViaCliente\",\"Value\":\"VIA CLIENTE\r\n02\\/01\\/2020\",\"Size\":500,"
            "\"Type\":\"string\"},{\"Name\":\"ViaEstabelecimento\",\"Value\":\"VIA LOJISTA\",\"Size\":500,"
            "\"Type\":\"string\"}]],\"Name\":\"Dados\"}]");
  EXPECT_TRUE(dados.Eof());  // the cursor is left past the last record
}

TEST(ReportSerializerTest, EmptyDataSetStillGivesOneRecord) {
  TzorDataSet d(u"Vazio");
  d.AddField(u"A", TzorFieldType::ftWideString, 10);
  d.AddField(u"N", TzorFieldType::ftInteger, 4);
  TzorDataSource source(&d);
  EXPECT_EQ(Serialize({&source}),
            "[{\"Items\":[[{\"Name\":\"A\",\"Value\":\"\",\"Size\":10,\"Type\":\"string\"},"
            "{\"Name\":\"N\",\"Value\":\"\",\"Size\":4,\"Type\":\"string\"}]],\"Name\":\"Vazio\"}]");
  // A dataset without fields gives one empty record array.
  TzorDataSet semCampos(u"S");
  TzorDataSource s2(&semCampos);
  // With no fields the do-while still writes one record, which then holds nothing.
  EXPECT_EQ(Serialize({&s2}), "[{\"Items\":[[]],\"Name\":\"S\"}]");
}

TEST(ReportSerializerTest, RecordsAndDataSetsInOrderNonTextFieldsAsStrings) {
  TzorDataSet a(u"A");
  a.AddField(u"N", TzorFieldType::ftInteger, 4);
  for (int n : {7, -12}) {
    a.Append();
    a.SetValue(u"N", n);
  }
  a.Append();  // an unset integer reads as empty
  TzorDataSet b(u"B");
  b.AddField(u"T", TzorFieldType::ftWideString, 3);
  b.Append();
  b.SetValue(u"T", u"abcdef");  // cut to 3 code units
  TzorDataSource sa(&a), sb(&b);
  // Output follows the list's order, B before A, not the order the datasets were built in.
  EXPECT_EQ(Serialize({&sb, &sa}),
            "[{\"Items\":[[{\"Name\":\"T\",\"Value\":\"abc\",\"Size\":3,\"Type\":\"string\"}]],\"Name\":\"B\"},"
            "{\"Items\":[[{\"Name\":\"N\",\"Value\":\"7\",\"Size\":4,\"Type\":\"string\"}],"
            "[{\"Name\":\"N\",\"Value\":\"-12\",\"Size\":4,\"Type\":\"string\"}],"
            "[{\"Name\":\"N\",\"Value\":\"\",\"Size\":4,\"Type\":\"string\"}]],\"Name\":\"A\"}]");
  // A second run gives the same text: the cursor is moved back to the start.
  EXPECT_EQ(U8(SerializeDataSet(a)), U8(SerializeDataSet(a)));
}

TEST(ReportSerializerTest, OnlyFourCharactersAreEscaped) {
  TzorDataSet d(u"E/\"\\");
  d.AddField(u"V", TzorFieldType::ftWideString, 100);
  d.Append();
  // The explicit length 17 keeps the embedded NUL and all that follows it: 16 characters, the last
  // a surrogate pair counting as two code units.
  d.SetValue(u"V", std::u16string(u"a\"b/c\\d\0e\r\n\t\x01\u00e7\u4e2d\U0001F600", 17));
  // In both the value and the dataset name only the quotation mark, solidus, reverse solidus and
  // NUL gain escapes; CR, LF, tab, U+0001 and the non-ASCII characters pass through.
  EXPECT_EQ(U8(SerializeDataSet(d)),
            std::string("{\"Items\":[[{\"Name\":\"V\",\"Value\":\"a\\\"b\\/c\\\\d\\u0000e\r\n\t\x01"
                        "\xc3\xa7\xe4\xb8\xad\xf0\x9f\x98\x80\",\"Size\":100,\"Type\":\"string\"}]],"
                        "\"Name\":\"E\\/\\\"\\\\\"}"));
}

TEST(ReportSerializerTest, AnsiFieldIsConvertedToCp1252AndCutInBytes) {
  TzorDataSet d(u"D");
  d.AddField(u"V", TzorFieldType::ftString, 6);
  d.Append();
  d.SetValue(u"V", u"ação€中x");  // 6 bytes in cp1252: "ação€?"
  // Worked: a, ç, ã, o and € take one byte each, 中 becomes '?' as the sixth byte, and x is cut.
  EXPECT_EQ(U8(d.Value(u"V")), "ação€?");
  // A shorter plain value replaces the earlier one whole.
  d.SetValue(u"V", u"abc");
  EXPECT_EQ(d.Value(u"V"), u"abc");
}

class MasterDetailTest : public ::testing::Test {
 protected:
  MasterDetailTest() {
    // Size 0 on the integer fields is written as it stands into each field object.
    pedidos.AddField(u"Id", TzorFieldType::ftInteger, 0);
    pedidos.AddField(u"Cliente", TzorFieldType::ftWideString, 20);
    itens.AddField(u"PedidoId", TzorFieldType::ftInteger, 0);
    itens.AddField(u"Produto", TzorFieldType::ftString, 10);
    itens.SetIndexFieldNames(u"PedidoId");
    itens.SetMasterFields(u"Id");
    pedidos.AddDetail(itens);
    // Records are added only after every field is defined, since AddField refuses once records
    // exist.
    Add(pedidos, {u"1", u"Ana"});
    Add(pedidos, {u"2", u"Bia"});
    Add(pedidos, {u"3", u"Caio"});
    Add(itens, {u"1", u"Cafe"});
    Add(itens, {u"2", u"Pao"});
    Add(itens, {u"1", u"Leite"});
  }
  // Sets values by position through the field names, so each vector follows the field order.
  static void Add(TzorDataSet& d, std::vector<std::u16string> values) {
    d.Append();
    for (size_t i = 0; i < values.size(); ++i) d.SetValue(d.Fields()[i].Name, values[i]);
  }
  static std::string Item(const char* pedido, const char* produto) {
    return std::string("[{\"Name\":\"PedidoId\",\"Value\":\"") + pedido +
           "\",\"Size\":0,\"Type\":\"string\"},{\"Name\":\"Produto\",\"Value\":\"" + produto +
           "\",\"Size\":10,\"Type\":\"string\"}]";
  }
  static std::string Pedido(const char* id, const char* cliente, const std::string& itensJson) {
    return std::string("[{\"Name\":\"Id\",\"Value\":\"") + id +
           "\",\"Size\":0,\"Type\":\"string\"},{\"Name\":\"Cliente\",\"Value\":\"" + cliente +
           "\",\"Size\":20,\"Type\":\"string\"},{\"Items\":[" + itensJson +
           "],\"Name\":\"Itens\",\"Type\":\"dataset\",\"IndexFieldNames\":\"PedidoId\",\"MasterFields\":\"Id\"}]";
  }

  TzorDataSet pedidos{u"Pedidos"};
  TzorDataSet itens{u"Itens"};
};

TEST_F(MasterDetailTest, DetailStandsOnlyNestedInItsMastersRecords) {
  TzorDataSource sItens(&itens), sPedidos(&pedidos);
  TzorDataSourceList list{&sItens, &sPedidos};
  // itens is a detail of pedidos, which is in the list, so it is left out of the top level.
  EXPECT_TRUE(IsDetailDataSet(list, itens));
  EXPECT_FALSE(IsDetailDataSet(list, pedidos));
  // Order 3 has no item: its nested detail still has one record, empty.
  std::string expected = "[{\"Items\":[" + Pedido("1", "Ana", Item("1", "Cafe") + "," + Item("1", "Leite")) + "," +
                         Pedido("2", "Bia", Item("2", "Pao")) + "," + Pedido("3", "Caio", Item("", "")) +
                         "],\"Name\":\"Pedidos\"}]";
  // Order 1 nests both of its items, Cafe and Leite, in the order they were appended.
  EXPECT_EQ(Serialize(list), expected);
  // The detail alone in the list is top-level and shows its records under
  // the master's current record: none while the master is past its last...
  TzorDataSourceList soItens{&sItens};
  EXPECT_FALSE(IsDetailDataSet(soItens, itens));
  // The earlier Serialize call is what left pedidos past its last record.
  EXPECT_EQ(Serialize(soItens), "[{\"Items\":[" + Item("", "") + "],\"Name\":\"Itens\"}]");
  // ...and order 1's items when it stands on order 1.
  pedidos.First();
  EXPECT_EQ(Serialize(soItens), "[{\"Items\":[" + Item("1", "Cafe") + "," + Item("1", "Leite") + "],\"Name\":\"Itens\"}]");
}

TEST_F(MasterDetailTest, DetailIsRecognisedByIdentityNotByName) {
  TzorDataSet outro(u"Itens");
  TzorDataSource sPedidos(&pedidos), sOutro(&outro);
  TzorDataSourceList list{&sPedidos, &sOutro, nullptr};
  // outro shares the name Itens but was never added with AddDetail, so it is a top-level dataset.
  EXPECT_FALSE(IsDetailDataSet(list, outro));
  TzorDataSource vazio(nullptr);
  list.push_back(&vazio);  // data sources without a dataset are skipped
  std::string text = Serialize(list);
  EXPECT_TRUE(text.starts_with("[{\"Items\":[[{\"Name\":\"Id\""));
  // The null entry and vazio add nothing; outro, without fields, is written as one empty record.
  EXPECT_TRUE(text.ends_with("\"Name\":\"Pedidos\"},{\"Items\":[[]],\"Name\":\"Itens\"}]")) << text;
}

TEST_F(MasterDetailTest, MisuseIsRefused) {
  // itens is already the detail of pedidos, so making pedidos a detail of itens would close a
  // loop.
  EXPECT_THROW(itens.AddDetail(pedidos), EzorDataSetError);  // a cycle
  EXPECT_THROW(pedidos.AddDetail(pedidos), EzorDataSetError);
  // Both refused links left pedidos without a master.
  EXPECT_EQ(pedidos.Master(), nullptr);
  EXPECT_THROW(pedidos.SetValue(u"Nada", u"x"), EzorDataSetError);
  // "12a" is not a number, and 99999999999 is beyond the 32-bit integer range.
  EXPECT_THROW(pedidos.SetValue(u"Id", u"12a"), EzorDataSetError);
  EXPECT_THROW(pedidos.SetValue(u"Id", u"99999999999"), EzorDataSetError);
  // Records exist, so field changes are refused.
  EXPECT_THROW(pedidos.AddField(u"Novo", TzorFieldType::ftString, 1), EzorDataSetError);
  pedidos.EmptyDataSet();
  EXPECT_THROW(pedidos.SetValue(u"Id", u"1"), EzorDataSetError);  // no current record
  // The failed SetValue added no record.
  EXPECT_EQ(pedidos.RecordCount(), 0u);
  {
    TzorDataSet temporario(u"T");
    pedidos.AddDetail(temporario);
    // temporario joins itens as the second detail of pedidos.
    EXPECT_EQ(pedidos.Details().size(), 2u);
  }
  EXPECT_EQ(pedidos.Details().size(), 1u);  // a destroyed detail unlinks itself
}

}  // namespace
}  // namespace vexa
