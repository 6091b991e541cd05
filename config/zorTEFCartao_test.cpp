/*
 * Tests the card setters and the installment conversions. Each text setter runs through a table of
 * accepted and refused values. Rejections are checked for their message, the kept old value and a
 * line in the host's exception log, and unchecked fields store anything.
 */
#include "config/zorTEFCartao.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/zorTEFException.h"
#include "testsupport/TestHost.h"

namespace vexa {
namespace {

class CartaoTest : public ::testing::Test {
 protected:
  testing::TestHost host;
  TzorTefCartao cartao;
};

TEST_F(CartaoTest, FreshObjectIsEmpty) {
  EXPECT_EQ(cartao.CreditoDataVencimento(), u"");
  EXPECT_EQ(cartao.NumeroCartao(), u"");
  EXPECT_EQ(cartao.CreditoTipoParcelamento(), 0);
  EXPECT_EQ(cartao.CrediarioDataVencimento(), u"");
  EXPECT_EQ(cartao.CrediarioDiaParcela(), 0);
  EXPECT_EQ(cartao.CreditoCodigoSeguranca(), u"");
}

TEST_F(CartaoTest, TextSettersAcceptOrRejectAndKeepTheOldValue) {
  using Setter = std::function<void(const std::u16string&)>;
  using Getter = std::function<std::u16string()>;
  const std::string dataMsg = "A propriedade CreditoDataVencimento deve ser no formado MMAA (somente números).";
  const std::string cartaoMsg = "O número do cartão deve conter 16 dígitos.";
  const std::string codigoMsg =
      "Código de Segurança inválido. O código deve possuir 3 dígitos e ser composto apenas por números.";
  // Each field carries a valid value that is set before every case, so a refused value can be
  // compared against it.
  struct Field {
    const char* name;
    Setter set;
    Getter get;
    std::u16string valid;
  } fields[] = {
      {"CreditoDataVencimento", [&](auto& v) { cartao.SetCreditoDataVencimento(v); },
       [&] { return cartao.CreditoDataVencimento(); }, u"1230"},
      {"NumeroCartao", [&](auto& v) { cartao.SetNumeroCartao(v); }, [&] { return cartao.NumeroCartao(); },
       u"4111111111111111"},
      {"CreditoCodigoSeguranca", [&](auto& v) { cartao.SetCreditoCodigoSeguranca(v); },
       [&] { return cartao.CreditoCodigoSeguranca(); }, u"123"},
  };
  // Cases pick a field by its index into fields. Date and card number accept any characters of the
  // right length, while the security code refuses letters, spaces and non-ASCII digits.
  struct Case {
    int field;
    std::u16string value;
    std::string error;  // empty: accepted
  } cases[] = {
      {0, u"0129", ""},           {0, u"ab/c", ""},          {0, u"123", dataMsg},
      {0, u"12345", dataMsg},     {0, u"", ""},
      {1, u"1234567890123456", ""}, {1, u"abcdefghijklmnop", ""}, {1, u"123456789012345", cartaoMsg},
      {1, u"12345678901234567", cartaoMsg}, {1, u"123", cartaoMsg}, {1, u"", ""},
      {2, u"007", ""},            {2, u"12", codigoMsg},     {2, u"1234", codigoMsg},
      {2, u"12a", codigoMsg},     {2, u"1 2", codigoMsg},    {2, u"\u0661\u0662\u0663", codigoMsg},
      {2, u"", ""},
  };
  for (const auto& c : cases) {
    Field& f = fields[c.field];
    // Resets the field so its old value is known, whatever the previous case left.
    f.set(f.valid);
    try {
      f.set(c.value);
      // Reaching this line means the setter accepted the value, so the case must expect no error.
      EXPECT_EQ(c.error, "") << f.name << " accepted " << U8(c.value);
      EXPECT_EQ(f.get(), c.value) << f.name;
    } catch (const EzorTEFCheckParams& e) {
      EXPECT_EQ(U8(e.Message()), c.error) << f.name << " " << U8(c.value);
      EXPECT_EQ(f.get(), f.valid) << f.name << " lost its old value";
    }
  }
  // Rejections are logged in the host program directory.
  EXPECT_NE(host.Read(u"TEF_exception.log").find("EzorTEFCheckParams : " + cartaoMsg), std::string::npos);
}

TEST_F(CartaoTest, CrediarioDiaParcela) {
  for (std::int32_t ok : {0, -1, -1000, 1, 5, 99}) {
    cartao.SetCrediarioDiaParcela(ok);
    EXPECT_EQ(cartao.CrediarioDiaParcela(), ok);
  }
  for (std::int32_t bad : {100, 2147483647}) {
    try {
      cartao.SetCrediarioDiaParcela(bad);
      ADD_FAILURE() << bad << " accepted";
    } catch (const EzorTEFCheckParams& e) {
      EXPECT_EQ(U8(e.Message()), "A propriedade CrediarioDiaParcela deve conter no máximo 2 dígitos.");
    }
    // 99 was the last value accepted above, and each refusal must leave it.
    EXPECT_EQ(cartao.CrediarioDiaParcela(), 99);
  }
}

TEST_F(CartaoTest, UnvalidatedFields) {
  // 7 is outside the known types but is stored as given.
  cartao.SetCreditoTipoParcelamento(7);
  EXPECT_EQ(cartao.CreditoTipoParcelamento(), 7);
  cartao.SetCrediarioDataVencimento(u"qualquer coisa");
  EXPECT_EQ(cartao.CrediarioDataVencimento(), u"qualquer coisa");
}

TEST_F(CartaoTest, ParcelamentoConversions) {
  EXPECT_EQ(ParcelamentoToStr(1), u"Admin");
  EXPECT_EQ(ParcelamentoToStr(2), u"Loja");
  for (std::uint8_t other : {0, 3, 255}) EXPECT_EQ(ParcelamentoToStr(other), u"") << int(other);
  // Matching ignores case but not spaces, and empty text gives pAdmin.
  struct Case {
    std::u16string text;
    TParcelamento expected;
  } cases[] = {{u"Loja", pLoja},  {u"LOJA", pLoja},   {u"loja", pLoja},    {u" Loja", pAdmin},
               {u"Loja ", pAdmin}, {u"Admin", pAdmin}, {u"ADMIN", pAdmin}, {u"", pAdmin},
               {u"outro", pAdmin}};
  for (const auto& c : cases) EXPECT_EQ(StrToParcelamento(c.text), c.expected) << U8(c.text);
}

}  // namespace
}  // namespace vexa
