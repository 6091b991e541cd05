#include "receipts/zorTEFVias.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/TextUtils.h"
#include "common/zorTEFException.h"
#include "testsupport/TestHost.h"

namespace vexa {
namespace {

std::u16string Join(const std::vector<std::u16string>& lines, const std::u16string& sep = u"\r\n") {
  std::u16string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? sep : u"") + lines[i];
  return out;
}

// One copy of the example receipt; `extra` goes right after the marker line.
std::vector<std::u16string> Via(const std::u16string& marker, const std::u16string& extra = {}) {
  std::vector<std::u16string> lines = {marker};
  if (!extra.empty()) lines.push_back(extra);
  for (const char16_t* l : {u"LOJA EXEMPLO", u"BANDEIRA TESTE", u"CREDITO A VISTA", u"TERMINAL 0001",
                            u"02/01/2020 10:15", u"AUTORIZACAO 1234", u"VALOR= 10,00", u"CONTROLE= 00000000042",
                            u"CAPPTA CARTOES"})
    lines.push_back(l);
  return lines;
}

std::u16string Exemplo(const std::u16string& extraCliente = {}, const std::u16string& extraLojista = {}) {
  return Join(Via(u"VIA CLIENTE", extraCliente)) + u"\r\n" + Join(Via(u"VIA LOJISTA", extraLojista));
}

struct Campos {
  std::u16string Bandeira, DataHora, Valor, NumeroControle;
  bool operator==(const Campos&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Campos& c) {
  return os << "{" << U8(c.Bandeira) << " | " << U8(c.DataHora) << " | " << U8(c.Valor) << " | "
            << U8(c.NumeroControle) << "}";
}
Campos Cliente(const std::u16string& t) {
  auto r = LerRetornoCliente(t);
  return {r.Bandeira, r.DataHora, r.Valor, r.NumeroControle};
}
Campos Lojista(const std::u16string& t) {
  auto r = LerRetornoLojista(t);
  return {r.Bandeira, r.DataHora, r.Valor, r.NumeroControle};
}

const Campos kEsperado{u"BANDEIRA TESTE", u"02/01/2020 10:15", u"10,00", u"00000000042"};

// The three parsing failures, with their exact messages.
template <typename E, typename Call>
void ExpectFailure(Call call, const std::u16string& t, const std::string& message) {
  try {
    call(t);
    ADD_FAILURE() << "no exception for: " << U8(t.substr(0, 80));
  } catch (const E& e) {
    EXPECT_EQ(U8(e.Message()), message);
  }
}
void ExpectViaClienteInvalida(const std::u16string& t) {
  ExpectFailure<EzorTEFImpressaoViaClienteInvalidaException>(LerRetornoCliente, t, "Via do cliente inválida.");
}
void ExpectViaLojistaInvalida(const std::u16string& t) {
  ExpectFailure<EzorTEFImpressaoViaLojistaInvalidaException>(LerRetornoLojista, t, "Via do lojista inválida.");
}
void ExpectConteudoInvalido(const std::u16string& t) {
  ExpectFailure<EzorTEFConteudoImpressaoInvalidoException>(SepararVias, t, "O conteúdo da impressão é inválido");
}

class ViasTest : public ::testing::Test {
 protected:
  testing::TestHost host;  // the exceptions log beside the host executable
};

TEST_F(ViasTest, WorkedExample) {
  std::u16string t = Exemplo();
  EXPECT_TRUE(ContemVia(t));
  EXPECT_EQ(ExtrairNumeroControle(t), u"00000000042");
  TzorRespostaTEF vias = SepararVias(t);
  EXPECT_EQ(vias.TextoImpressaoCliente, Join(Via(u"VIA CLIENTE")));
  EXPECT_EQ(vias.TextoImpressaoEstabelecimento, Join(Via(u"VIA LOJISTA")));
  EXPECT_TRUE(vias.Identificacao.empty() && vias.RetornoCompleto.empty() && vias.Valor.empty());
  EXPECT_EQ(Cliente(t), kEsperado);
  EXPECT_EQ(Lojista(t), kEsperado);
}

TEST_F(ViasTest, ReprintOrReversalShiftsEveryFieldLineByOne) {
  for (const char16_t* marca : {u"REIMPRESSAO", u"ESTORNO", u"estorno"}) {
    SCOPED_TRACE(U8(marca));
    std::u16string ambas = Exemplo(marca, marca);
    EXPECT_EQ(Cliente(ambas), kEsperado);
    EXPECT_EQ(Lojista(ambas), kEsperado);
    // Only in the customer copy: the merchant reader still shifts and reads
    // one line too far down.
    std::u16string soCliente = Exemplo(marca);
    EXPECT_EQ(Cliente(soCliente), kEsperado);
    Campos deslocado{u"CREDITO A VISTA", u"AUTORIZACAO 1234", u"00000000042", u"APPTA CARTOES"};
    EXPECT_EQ(Lojista(soCliente), deslocado);
  }
}

TEST_F(ViasTest, SemicolonLinesWithQuotesReadLikeCrLf) {
  std::u16string cliente;
  for (const auto& l : Via(u"VIA CLIENTE")) cliente += (cliente.empty() ? u"" : u";") + (u"\"" + l + u"\"");
  std::u16string lojista;
  for (const auto& l : Via(u"VIA LOJISTA")) lojista += (lojista.empty() ? u"" : u";") + (u"\"" + l + u"\"");
  std::u16string t = cliente + u"\r\n" + lojista;
  EXPECT_EQ(Cliente(t), kEsperado);
  EXPECT_EQ(Lojista(t), kEsperado);
  // The split for printing drops the quotes and keeps the separators; the
  // two characters skipped after "CAPPTA CARTOES" are here the closing quote
  // and the CR, so the merchant copy starts with the LF.
  TzorRespostaTEF vias = SepararVias(t);
  EXPECT_EQ(vias.TextoImpressaoCliente, Join(Via(u"VIA CLIENTE"), u";"));
  EXPECT_EQ(vias.TextoImpressaoEstabelecimento, u"\n" + Join(Via(u"VIA LOJISTA"), u";"));
}

TEST_F(ViasTest, LowerCaseMarkers) {
  std::u16string t = Join(Via(u"via cliente")) + u"\r\n" + Join(Via(u"via lojista"));
  EXPECT_TRUE(ContemVia(t));
  TzorRespostaTEF vias = SepararVias(t);
  EXPECT_EQ(vias.TextoImpressaoCliente, Join(Via(u"via cliente")));
  // The position search does not find the marker, so items are counted from
  // the start of the whole text: the same as the customer copy here...
  EXPECT_EQ(Cliente(t), kEsperado);
  EXPECT_EQ(Lojista(t), kEsperado);
  // ...but shifted when another line stands before the marker. Item 7 has
  // no "=", so the amount is that line from its second character.
  std::u16string comCabecalho = u"CABECALHO\r\n" + t;
  Campos doInicio{u"LOJA EXEMPLO", u"TERMINAL 0001", u"UTORIZACAO 1234", u"10,00"};
  EXPECT_EQ(Cliente(comCabecalho), doInicio);
  // Upper-case markers are searched case-sensitively while normalising.
  EXPECT_EQ(NormalizarVia(u"x;via cliente;y", false), u"x;via cliente;y");
  EXPECT_EQ(NormalizarVia(u"x;VIA CLIENTE;y", false), u"VIA CLIENTE;y");
}

TEST_F(ViasTest, OneCopyOnly) {
  std::u16string cliente = Join(Via(u"VIA CLIENTE"));
  TzorRespostaTEF vias = SepararVias(cliente);
  EXPECT_EQ(vias.TextoImpressaoCliente, cliente);
  EXPECT_TRUE(vias.TextoImpressaoEstabelecimento.empty());
  EXPECT_EQ(Cliente(cliente), kEsperado);
  ExpectViaLojistaInvalida(cliente);

  std::u16string lojista = Join(Via(u"VIA LOJISTA"));
  vias = SepararVias(lojista);
  EXPECT_TRUE(vias.TextoImpressaoCliente.empty());
  EXPECT_EQ(vias.TextoImpressaoEstabelecimento, lojista);
  EXPECT_EQ(Lojista(lojista), kEsperado);
  ExpectViaClienteInvalida(lojista);
}

TEST_F(ViasTest, EmptyText) {
  EXPECT_FALSE(ContemVia(u""));
  ExpectConteudoInvalido(u"");
  ExpectViaClienteInvalida(u"");
  ExpectViaLojistaInvalida(u"");
  EXPECT_EQ(ExtrairNumeroControle(u""), u"");
  EXPECT_EQ(ExtrairPrimeiraVia(u""), u"");
  EXPECT_EQ(ExtrairSegundaVia(u""), u"");
  EXPECT_EQ(NormalizarVia(u"", false), u"");
}

TEST_F(ViasTest, FailuresAreLoggedBesideTheHostExecutable) {
  ExpectConteudoInvalido(u"nada");
  ExpectViaClienteInvalida(u"nada");
  ExpectViaLojistaInvalida(u"nada");
  std::string log = host.Read(u"TEF_exception.log");
  EXPECT_NE(log.find("EzorTEFConteudoImpressaoInvalidoException : O conteúdo da impressão é inválido\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("EzorTEFImpressaoViaClienteInvalidaException : Via do cliente inválida.\r\n"), std::string::npos);
  EXPECT_NE(log.find("EzorTEFImpressaoViaLojistaInvalidaException : Via do lojista inválida.\r\n"), std::string::npos);
}

TEST_F(ViasTest, TooFewItemsFailWithTheCopysMessage) {
  // Nine items from the marker line are needed (ten with the shift).
  std::vector<std::u16string> curta = Via(u"VIA CLIENTE");
  curta.resize(8);  // items 0..7: no control-number line
  ExpectViaClienteInvalida(Join(curta));
  std::vector<std::u16string> nove = Via(u"VIA CLIENTE");
  nove.resize(9);
  EXPECT_EQ(Cliente(Join(nove)), kEsperado);
  std::vector<std::u16string> noveComReimpressao = Via(u"VIA CLIENTE", u"REIMPRESSAO");
  noveComReimpressao.resize(9);
  ExpectViaClienteInvalida(Join(noveComReimpressao));
  std::vector<std::u16string> lojista = Via(u"VIA LOJISTA");
  lojista.resize(8);
  ExpectViaLojistaInvalida(Join(lojista));
  // A short customer copy runs on into the merchant copy's lines.
  std::u16string t = u"VIA CLIENTE\r\nLOJA EXEMPLO\r\nBANDEIRA CURTA\r\n" + Join(Via(u"VIA LOJISTA"));
  Campos esperado{u"BANDEIRA CURTA", u"BANDEIRA TESTE", u"ERMINAL 0001", u"2/01/2020 10:15"};
  EXPECT_EQ(Cliente(t), esperado);
}

TEST_F(ViasTest, NormalizarVia) {
  struct Caso {
    std::u16string entrada;
    bool lojista;
    std::u16string saida;
  } casos[] = {
      {u"A  B", false, u"AB"},                       // a pair of spaces goes
      {u"A   B", false, u"A B"},                     // three leave one
      {u"A    B", false, u"AB"},                     // four leave none
      {u"\"A\";\"B\"", false, u"A;B"},               // quotes go
      {u"A\r\nB\rC\nD", false, u"A;B\rC\nD"},        // only CR LF pairs become ";"
      {u"\r\r\n\n", false, u"\r;\n"},
      {u"X\r\nVIA CLIENTE\r\nVIA LOJISTA", false, u"VIA CLIENTE;VIA LOJISTA"},
      {u"X\r\nVIA CLIENTE\r\nVIA LOJISTA", true, u"VIA LOJISTA"},
      {u"X\r\nVIA CLIENTE", true, u"X;VIA CLIENTE"},  // marker absent: whole text
      {u"VIA  CLIENTE", false, u"VIACLIENTE"},        // squeezing happens first
      {u"VIA\" CLIENTE", false, u"VIA CLIENTE"},      // quotes go before the search
  };
  for (const auto& c : casos) EXPECT_EQ(U8(NormalizarVia(c.entrada, c.lojista)), U8(c.saida)) << U8(c.entrada);
}

TEST_F(ViasTest, FieldLinesWithRunsOfSpacesAndEqualsSigns) {
  auto linhas = Via(u"VIA CLIENTE");
  linhas[2] = u"  BANDEIRA   TESTE  ";   // pairs squeezed, then trimmed
  linhas[7] = u"VALOR=10,00";            // the char after "=" is always skipped
  linhas[8] = u"CONTROLE  =   42 = 7";   // first "=" counts; three spaces leave one
  Campos c = Cliente(Join(linhas));
  EXPECT_EQ(c.Bandeira, u"BANDEIRA TESTE");
  EXPECT_EQ(c.Valor, u"0,00");
  EXPECT_EQ(c.NumeroControle, u"42 = 7");
  linhas[7] = u"VALOR  10";  // no "=": from the 2nd char of "VALOR10"
  linhas[8] = u"=";
  c = Cliente(Join(linhas));
  EXPECT_EQ(c.Valor, u"ALOR10");
  EXPECT_EQ(c.NumeroControle, u"");
}

TEST_F(ViasTest, ExtractionWithoutMarkersKeepsThePositionRules) {
  std::u16string t = u"0123456789ABCDEFGHIJKLMNOP";
  // No "CONTROLE=": the 11 characters from position 10.
  EXPECT_EQ(ExtrairNumeroControle(t), u"9ABCDEFGHIJ");
  EXPECT_EQ(ExtrairNumeroControle(u"CONTROLE=X12345"), u"12345");  // stops at the end
  EXPECT_EQ(ExtrairNumeroControle(u"CONTROLE="), u"");
  // The position search is case-sensitive: a lower-case marker is absent.
  EXPECT_EQ(ExtrairNumeroControle(u"controle= 00000000042"), u" 0000000004");
  // No "CAPPTA CARTOES": the first copy is the first 13 characters, the
  // second everything from position 16.
  EXPECT_EQ(ExtrairPrimeiraVia(t), u"0123456789ABC");
  EXPECT_EQ(ExtrairSegundaVia(t), u"FGHIJKLMNOP");
  // The first occurrence counts, and quotes go in both.
  std::u16string dois = u"\"A\"CAPPTA CARTOES\r\n\"B\"CAPPTA CARTOES";
  EXPECT_EQ(ExtrairPrimeiraVia(dois), u"ACAPPTA CARTOES");
  EXPECT_EQ(ExtrairSegundaVia(dois), u"BCAPPTA CARTOES");
  EXPECT_EQ(ExtrairSegundaVia(u"CAPPTA CARTOES"), u"");
  EXPECT_EQ(ExtrairSegundaVia(u"CAPPTA CARTOESx"), u"");
  EXPECT_EQ(ExtrairSegundaVia(u"CAPPTA CARTOESxy"), u"");
  EXPECT_EQ(ExtrairSegundaVia(u"CAPPTA CARTOESxyz"), u"z");
}

TEST_F(ViasTest, BadInputNeverReadsOutOfRange) {
  std::u16string grande;
  while (grande.size() < 100 * 1024) grande += Exemplo() + u"\r\n";
  std::u16string nul = Exemplo();
  nul[3] = u'\0';  // "VIA\0CLIENTE": no customer marker any more
  std::u16string foraCp1252 = Exemplo();
  foraCp1252.replace(foraCp1252.find(u"BANDEIRA"), 8, u"\u4E2D\U0001F600");

  EXPECT_EQ(Cliente(grande), kEsperado);
  EXPECT_EQ(Lojista(grande), kEsperado);
  EXPECT_EQ(ExtrairNumeroControle(grande), u"00000000042");
  EXPECT_EQ(SepararVias(grande).TextoImpressaoCliente, Join(Via(u"VIA CLIENTE")));

  ExpectViaClienteInvalida(nul);
  EXPECT_EQ(Lojista(nul), kEsperado);
  // Only the merchant marker is left: the first copy prints as the merchant's.
  TzorRespostaTEF vias = SepararVias(nul);
  EXPECT_TRUE(vias.TextoImpressaoCliente.empty());
  EXPECT_EQ(vias.TextoImpressaoEstabelecimento, Join(Via(u"VIA CLIENTE")).replace(3, 1, 1, u'\0'));

  Campos c = Cliente(foraCp1252);
  EXPECT_EQ(c.Bandeira, u"\u4E2D\U0001F600 TESTE");
  EXPECT_EQ(c.NumeroControle, u"00000000042");

  for (const char16_t* lixo : {u";", u";;;;;;;;", u"\"", u"=", u"VIA CLIENTE", u"VIA LOJISTA;;;;;;;;",
                              u"CONTROLE=", u"CAPPTA CARTOES"}) {
    SCOPED_TRACE(U8(lixo));
    std::u16string t = lixo;
    ExtrairNumeroControle(t);
    ExtrairPrimeiraVia(t);
    ExtrairSegundaVia(t);
    NormalizarVia(t, true);
    if (!ContemVia(t)) ExpectConteudoInvalido(t);
    if (t.find(u"VIA CLIENTE") == std::u16string::npos) ExpectViaClienteInvalida(t);
  }
  ExpectViaClienteInvalida(u"VIA CLIENTE");
  // Nine empty items: read, all empty.
  EXPECT_EQ(Lojista(u"VIA LOJISTA;;;;;;;;"), (Campos{u"", u"", u"", u""}));
}

}  // namespace
}  // namespace vexa
