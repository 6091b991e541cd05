#include "simulator/SimJournal.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/TextUtils.h"
#include "testsupport/TestHost.h"

namespace vexa::sim {
namespace {

using vexa::testing::TestHost;

Transacao Pagamento(std::int64_t numero) {
  Transacao t;
  t.controle = FormatarControle(numero);
  t.tipo = TipoTransacao::kCredito;
  t.centavos = 1000 * numero;
  t.bandeira = u"VISA";
  t.codigoBandeira = 1;
  t.finalCartao = u"1111";
  t.data = {2025, 1, 2, 10, 15, 30, 0};
  t.autorizacao = u"123456";
  return t;
}

// Settlement records as files hold them: one payment per line (files
// written before sessions were settled by one record) and several per line.
TEST(JournalTest, SettlementRecordsOldAndNew) {
  const EstadoTransacao P = EstadoTransacao::kPendente, C = EstadoTransacao::kConfirmada,
                        D = EstadoTransacao::kDesfeita;
  struct Caso {
    const char* nome;
    std::string linhas;  // after the payments 1 and 2
    EstadoTransacao um, dois;
    int ignoradas;
  } casos[] = {
      {"one line per payment", "CONFIRMACAO;controle=00000000001;fim\nDESFAZIMENTO;controle=00000000002;fim\n", C, D,
       0},
      {"both in one line", "CONFIRMACAO;controle=00000000001,00000000002;fim\n", C, C, 0},
      {"both undone in one line", "DESFAZIMENTO;controle=00000000002,00000000001;fim\r\n", D, D, 0},
      {"one settled before",
       "CONFIRMACAO;controle=00000000001;fim\nDESFAZIMENTO;controle=00000000001,00000000002;fim\n", C, D, 0},
      {"a malformed number refuses the line", "CONFIRMACAO;controle=00000000001,2;fim\n", P, P, 1},
      {"an empty list", "CONFIRMACAO;controle=;fim\n", P, P, 1},
      {"no pending payment named", "CONFIRMACAO;controle=00000000077,00000000078;fim\n", P, P, 1},
      {"a second settlement", "CONFIRMACAO;controle=00000000001;fim\nDESFAZIMENTO;controle=00000000001;fim\n", C, P,
       1},
      {"torn before its end", "CONFIRMACAO;controle=00000000001,0000000000", P, P, 1},
      {"whole but unfinished", "CONFIRMACAO;controle=00000000001,00000000002;fim", C, C, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TestHost host;
    const std::u16string arquivo = host.Dir() + u"diario";
    platform::CurrentEnv()->AppendToFile(
        arquivo, Diario::LinhaPagamento(Pagamento(1)) + "\n" + Diario::LinhaPagamento(Pagamento(2)) + "\n" + c.linhas);
    Diario d(arquivo);
    d.Carregar();
    EXPECT_EQ(d.Buscar(u"00000000001")->estado, c.um);
    EXPECT_EQ(d.Buscar(u"00000000002")->estado, c.dois);
    EXPECT_EQ(d.LinhasIgnoradas(), c.ignoradas);
    EXPECT_EQ(d.Pendentes().size(), static_cast<size_t>((c.um == P) + (c.dois == P)));
    // What this journal writes next starts a line of its own and is read back.
    d.GravarConfirmacao({u"00000000001", u"00000000002"});
    Diario outro(arquivo);
    outro.Carregar();
    EXPECT_EQ(outro.Buscar(u"00000000001")->estado, c.um == P ? C : c.um);
    EXPECT_EQ(outro.Buscar(u"00000000002")->estado, c.dois == P ? C : c.dois);
    EXPECT_TRUE(outro.Pendentes().empty());
  }
}

// Counts the bytes the journal reads from files.
class ContaLeitura : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  std::string ReadFile(const std::u16string& p) override {
    std::string s = EnvWrapper::ReadFile(p);
    lidos += s.size();
    return s;
  }
  std::optional<std::string> ReadFileFrom(const std::u16string& p, std::uint64_t offset) override {
    std::optional<std::string> s = EnvWrapper::ReadFileFrom(p, offset);
    if (s) lidos += s->size();
    return s;
  }
  std::uint64_t lidos = 0;
};

// Once read, the file is not read again in full: bringing the journal up to
// date reads only what was appended, by this journal or another process.
TEST(JournalTest, ReadsOnlyWhatWasAppended) {
  TestHost host;
  const std::u16string arquivo = host.Dir() + u"diario";
  ContaLeitura conta(platform::CurrentEnv());
  platform::ScopedEnv scoped(&conta);
  Diario d(arquivo);
  Diario outro(arquivo);  // another process writing to the same file
  for (std::int64_t n = 1; n <= 200; ++n) {
    Diario& quem = n % 2 == 0 ? d : outro;
    quem.Carregar();
    ASSERT_EQ(quem.ProximoControle(), FormatarControle(n));
    const std::string antes = host.Read(arquivo);
    conta.lidos = 0;
    quem.GravarPagamento(Pagamento(n));
    quem.GravarConfirmacao({FormatarControle(n)});
    quem.Carregar();
    const std::string depois = host.Read(arquivo);
    EXPECT_EQ(conta.lidos, depois.size() - antes.size()) << n;  // its own two records only
  }
  EXPECT_EQ(d.Operacoes(), 200u);
  EXPECT_EQ(d.Buscar(FormatarControle(199))->estado, EstadoTransacao::kConfirmada);  // written by the other
  EXPECT_EQ(d.Buscar(FormatarControle(199))->centavos, 199000);
  EXPECT_EQ(d.UltimaFinal()->controle, FormatarControle(200));
  EXPECT_TRUE(d.Pendentes().empty());
  EXPECT_EQ(d.LinhasIgnoradas(), 0);
}

// A journal file that went away, or was replaced by a shorter one, is read
// anew as another file.
TEST(JournalTest, AReplacedFileIsReadAgain) {
  TestHost host;
  const std::u16string arquivo = host.Dir() + u"diario";
  Diario d(arquivo);
  for (std::int64_t n = 1; n <= 3; ++n) d.GravarPagamento(Pagamento(n));
  d.GravarConfirmacao({u"00000000001", u"00000000002", u"00000000003"});
  ASSERT_EQ(d.ProximoControle(), u"00000000004");
  platform::CurrentEnv()->ReplaceFileAtomically(arquivo, Diario::LinhaPagamento(Pagamento(9)) + "\n");
  d.Carregar();
  EXPECT_EQ(d.Operacoes(), 1u);
  EXPECT_EQ(d.ProximoControle(), u"00000000010");
  EXPECT_EQ(d.Pendentes().count(u"00000000009"), 1u);
  EXPECT_FALSE(d.Buscar(u"00000000001"));
  ASSERT_EQ(std::remove(U8(arquivo).c_str()), 0);
  d.Carregar();
  EXPECT_EQ(d.Operacoes(), 0u);
  EXPECT_EQ(d.ProximoControle(), u"00000000001");
  EXPECT_TRUE(d.Pendentes().empty());
}

}  // namespace
}  // namespace vexa::sim
