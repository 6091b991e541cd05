/*
 * Checks sealing against a real key file whose path each test sets through VEXA_SECRET_KEY_FILE.
 * Sealed values carry the prefix, differ on each call and round-trip, while empty and unprefixed
 * text pass through. Damaged or foreign values and unusable key files fail with fixed messages,
 * and over-long values are refused. The INI file holds only the sealed form, and Base64 is checked
 * on its own against known vectors and malformed input.
 */
#include "config/zorSecretValue.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "common/zorTEFException.h"
#include "platform/Text.h"
#include "testsupport/ScopedEnvVar.h"
#include "testsupport/TestHost.h"

namespace vexa {
namespace {

// A host directory with the user's secret key file inside it.
class SecretTest : public ::testing::Test {
 protected:
  testing::TestHost host;
  std::string keyFile = platform::ToUtf8(host.Dir()) + "chave/secret.key";
  // Members initialize in declaration order, so host and keyFile exist before the variable is set
  // for the whole test.
  testing::ScopedEnvVar keyFileVariable{"VEXA_SECRET_KEY_FILE", keyFile};

  // Returns the expected exception's message, or "<no exception>", so a missing throw shows as a
  // plain mismatch.
  static std::string RevealError(const std::u16string& stored) {
    try {
      RevelarSegredo(stored, u"NumeroCartao");
    } catch (const EzorTEFConfigException& e) {
      return U8(e.Message());
    }
    return "<no exception>";
  }
};

TEST_F(SecretTest, SealedValuesCarryThePrefixAndRoundTrip) {
  // Mixes digits, a short value and non-ASCII text so the UTF-8 conversion is covered both ways.
  for (std::u16string plain : {u"4111111111111111", u"123", u"chave-\u00e7\u00e3o-\u4e2d", u"q1w2"}) {
    std::u16string stored = ProtegerSegredo(plain, u"NumeroCartao");
    EXPECT_EQ(stored.rfind(kPrefixoSegredo, 0), 0u) << U8(stored);
    if (plain.size() >= 4) {  // shorter ones may occur in the base64 by chance
      EXPECT_EQ(stored.find(plain), std::u16string::npos);
    }
    EXPECT_NE(stored, ProtegerSegredo(plain, u"NumeroCartao"));  // a fresh nonce every time
    EXPECT_EQ(RevelarSegredo(stored, u"NumeroCartao"), plain);
  }
  // The key file was made on first use, for its owner only.
  struct stat st {};
  ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
  // Only the permission bits are compared: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SecretTest, EmptyAndClearValues) {
  EXPECT_EQ(ProtegerSegredo(u"", u"NumeroCartao"), u"");
  EXPECT_EQ(RevelarSegredo(u"", u"NumeroCartao"), u"");
  EXPECT_EQ(RevelarSegredo(u"4111111111111111", u"NumeroCartao"), u"4111111111111111");
  // Another version's prefix is not recognised, so that text comes back as clear.
  EXPECT_EQ(RevelarSegredo(u"vexa-enc:v2:abc", u"NumeroCartao"), u"vexa-enc:v2:abc");
}

TEST_F(SecretTest, DamagedOrForeignValuesFailClearly) {
  const std::u16string stored = ProtegerSegredo(u"4111111111111111", u"NumeroCartao");
  const size_t prefix = std::char_traits<char16_t>::length(kPrefixoSegredo);
  std::string sealed;
  ASSERT_TRUE(Base64Decode(stored.substr(prefix), sealed));
  sealed[sealed.size() / 2] ^= 1;  // one bit of the ciphertext
  // Re-encoding keeps the base64 valid, so only the opening step can notice the change.
  const std::u16string flipped = kPrefixoSegredo + U16(Base64Encode(sealed));
  const std::string expected =
      "O valor protegido de NumeroCartao não pôde ser lido: está corrompido ou foi gravado por outro usuário.";
  // Each case fails at a different step. The flipped bit and the dropped last quartet still
  // decode, "@@@@" does not, "QUJD" decodes to only three bytes, and the prefix alone leaves
  // nothing to open. Every case must give the same message.
  struct Case {
    const char* what;
    std::u16string stored;
  } cases[] = {
      {"altered byte", flipped},
      {"cut short", stored.substr(0, stored.size() - 4)},
      {"not base64", std::u16string(kPrefixoSegredo) + u"@@@@"},
      {"too short to be sealed", std::u16string(kPrefixoSegredo) + u"QUJD"},
      {"prefix alone", kPrefixoSegredo},
  };
  for (const auto& c : cases) EXPECT_EQ(RevealError(c.stored), expected) << c.what;

  // Another user's key.
  std::string otherKey = platform::ToUtf8(host.Dir()) + "outra/secret.key";
  // A key path not used yet stands in for another user's key, so the value sealed under the first
  // key must not open.
  keyFileVariable.Set(otherKey);
  EXPECT_EQ(RevealError(stored), expected);
  // The message never carries the value; the exception log has the line.
  EXPECT_EQ(host.Read(u"TEF_exception.log").find("4111"), std::string::npos);
}

TEST_F(SecretTest, ValueTooLongToStoreIsRefused) {
  try {
    // 2000 characters are refused while 1400 still fit, so the stored-length limit lies between
    // their sealed sizes.
    ProtegerSegredo(std::u16string(2000, u'k'), u"ChaveAutenticacao");
    ADD_FAILURE() << "no exception";
  } catch (const EzorTEFConfigException& e) {
    EXPECT_EQ(U8(e.Message()), "O valor de ChaveAutenticacao é longo demais para ser gravado protegido.");
  }
  // The longest value that fits still round-trips through a file.
  std::u16string plain(1400, u'k');
  // A real file checks that the sealed text also survives the INI writer and reader.
  TzorIniFile ini(host.Dir() + u"t.ini");
  GravarSegredo(ini, u"TEF", u"ChaveAutenticacao", plain);
  EXPECT_EQ(LerSegredo(ini, u"TEF", u"ChaveAutenticacao"), plain);
}

// A key file of the wrong size, an empty one left by an older version that
// was killed while making the key included, fails the seal and is kept as
// it is: a key file is never replaced.
TEST_F(SecretTest, UnusableKeyFileFailsTheSealAndIsKept) {
  const std::string ruim = platform::ToUtf8(host.Dir()) + "ruim.key";
  keyFileVariable.Set(ruim);
  // A 5-byte file and an empty one are each written just before the seal is tried.
  for (const char* content : {"curta", ""}) {
    {
      std::FILE* f = std::fopen(ruim.c_str(), "wb");
      std::fputs(content, f);
      std::fclose(f);
    }
    try {
      ProtegerSegredo(u"123", u"CreditoCodigoSeguranca");
      ADD_FAILURE() << "no exception";
    } catch (const EzorTEFConfigException& e) {
      EXPECT_EQ(U8(e.Message()), "Não foi possível proteger o valor de CreditoCodigoSeguranca.");
    }
    EXPECT_EQ(host.Read(u"ruim.key"), content);
  }
}

TEST_F(SecretTest, FileHoldsOnlyTheSealedForm) {
  TzorIniFile ini(host.Dir() + u"t.ini");
  GravarSegredo(ini, u"CARTAO", u"NumeroCartao", u"4111111111111111");
  GravarSegredo(ini, u"CARTAO", u"CreditoCodigoSeguranca", u"");
  std::string file = host.Read(u"t.ini");
  EXPECT_EQ(file.find("4111111111111111"), std::string::npos);
  // The file must start with the section and the prefixed value, with CRLF line ends. An empty
  // secret is stored as an empty value, not sealed.
  EXPECT_EQ(file.rfind("[CARTAO]\r\nNumeroCartao=vexa-enc:v1:", 0), 0u) << file;
  EXPECT_NE(file.find("\r\nCreditoCodigoSeguranca=\r\n"), std::string::npos);
  EXPECT_EQ(LerSegredo(ini, u"CARTAO", u"NumeroCartao"), u"4111111111111111");
  EXPECT_EQ(LerSegredo(ini, u"CARTAO", u"CreditoCodigoSeguranca"), u"");
  EXPECT_EQ(LerSegredo(ini, u"CARTAO", u"Ausente"), u"");
}

TEST(Base64Test, KnownVectorsAndRefusals) {
  struct Case {
    std::string plain;
    std::string encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00", 3), "//4A"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.encoded);
    std::string back;
    EXPECT_TRUE(Base64Decode(U16(c.encoded), back)) << c.encoded;
    EXPECT_EQ(back, c.plain);
  }
  std::string out;
  // Refused: wrong length, '=' too early, data after '=', a space that makes nine characters,
  // padding in a quartet that is not last, and non-ASCII characters.
  for (std::u16string bad : {u"Zg=", u"Z===", u"Zg=a", u"Zm9v Zg==", u"Zg==Zg==", u"\u00e7\u00e7\u00e7\u00e7"})
    EXPECT_FALSE(Base64Decode(bad, out)) << U8(bad);
}

}  // namespace
}  // namespace vexa
