// `config`: every setting as SECAO.Chave=valor (secrets masked), or saved
// to a file.
#include <cstdio>

#include "common/CaminhosDoPrograma.h"
#include "common/Mascara.h"
#include "common/TextUtils.h"
#include "config/zorTEFConfig.h"
#include "platform/Env.h"
#include "tools/vexa-pos/Comandos.h"
#include "tools/vexa-pos/Saida.h"

namespace vexa::pos {

using namespace automation;

namespace {

// The file that SaveConfig writes for `destino`, by the library's rules. A
// name with a directory part must be that very file: a directory, or a
// directory that does not exist, is refused here, since the rules would
// then write another file (the program's own tefConfig.ini among them). A
// name without a directory goes where the rules put it (the working
// directory when the file is there, else the program directory).
std::string ArquivoParaSalvar(const std::string& destino) {
  auto* env = platform::CurrentEnv();
  if (DiretorioExiste(destino)) throw ErroFalha{"\"" + destino + "\" é um diretório; informe o nome do arquivo."};
  const std::u16string escolhido = env->FullPath(ResolverArquivoConfig(U16(destino)));
  const size_t barra = destino.find_last_of("/\\");
  if (barra != std::string::npos) {
    const std::string diretorio = barra == 0 ? destino.substr(0, 1) : destino.substr(0, barra);
    if (!DiretorioExiste(diretorio)) throw ErroFalha{"O diretório \"" + diretorio + "\" não existe."};
    if (escolhido != env->FullPath(ReplaceAll(U16(destino), u"\\", u"/")))
      throw ErroFalha{"A configuração seria gravada em \"" + U8(escolhido) + "\", não em \"" + destino + "\"."};
  }
  return U8(escolhido);
}

void Linha(const char* chave, const std::string& valor) { std::printf("%s=%s\n", chave, valor.c_str()); }
std::string Booleano(VariantBool v) { return v != kVariantFalse ? "1" : "0"; }

void MostrarTef(Sessao& s) {
  auto& c = s.Config();
  std::u16string t;
  std::int32_t n = 0;
  VariantBool b = 0;
  s.Checar(c.get_CNPJ(t)), Linha("TEF.CNPJ", U8(t));
  s.Checar(c.get_NumeroPDV(n)), Linha("TEF.NumeroPDV", std::to_string(n));
  s.Checar(c.get_ChaveAutenticacao(t)), Linha("TEF.ChaveAutenticacao", U8(MascararSegredo(t)));
  s.Checar(c.get_DiretorioLog(t)), Linha("TEF.DiretorioLog", U8(t));
  s.Checar(c.get_TempoEspera(n)), Linha("TEF.TempoEspera", std::to_string(n));
  s.Checar(c.get_AbrirPopUpNativo(b)), Linha("TEF.AbrirPopUpNativo", Booleano(b));
  s.Checar(c.get_ExibirMensagemGpplus(b)), Linha("TEF.ExibirMensagemGpplus", Booleano(b));
}

void MostrarImpressao(Sessao& s) {
  auto& i = s.Impressao();
  std::u16string t;
  VariantBool b = 0;
  s.Checar(i.get_ModeloRtm(t)), Linha("IMPRESSAO.ModeloRtm", U8(t));
  s.Checar(i.get_NomeImpressora(t)), Linha("IMPRESSAO.NomeImpressora", U8(t));
  s.Checar(i.get_DiretorioImpressao(t)), Linha("IMPRESSAO.DiretorioImpressao", U8(t));
  s.Checar(i.get_ImpressaoAutomatica(b)), Linha("IMPRESSAO.ImpressaoAutomatica", Booleano(b));
}

void MostrarCartao(Sessao& s) {
  auto& k = s.Cartao();
  std::u16string t;
  std::int32_t n = 0;
  s.Checar(k.get_CreditoDataVencimento(t)), Linha("CARTAO.CreditoDataVencimento", U8(t));
  s.Checar(k.get_NumeroCartao(t)), Linha("CARTAO.NumeroCartao", U8(MascararSegredo(t)));
  TParcelamento p{};
  s.Checar(k.get_CreditoTipoParcelamento(p));
  Linha("CARTAO.CreditoTipoParcelamento", p == pAdmin ? "Admin" : p == pLoja ? "Loja" : "");
  s.Checar(k.get_CrediarioDataVencimento(t)), Linha("CARTAO.CrediarioDataVencimento", U8(t));
  s.Checar(k.get_CrediarioDiaParcela(n)), Linha("CARTAO.CrediarioDiaParcela", std::to_string(n));
  s.Checar(k.get_CreditoCodigoSeguranca(t)), Linha("CARTAO.CreditoCodigoSeguranca", U8(MascararSegredo(t, false)));
}

int Salvar(Contexto& c) {
  Sessao& s = c.sessao;
  if (c.opcoes.argumentos.size() - 1 != 2) throw ErroUso{"Uso: vexa-pos config salvar ARQ"};
  const std::string arquivo = ArquivoParaSalvar(c.opcoes.argumentos[2]);
  s.CarregarConfiguracao();
  s.Checar(s.Controle().SaveConfig(U16(arquivo)));
  std::printf("Configuração gravada em %s\n", arquivo.c_str());
  return kSaidaOk;
}

}  // namespace

int CmdConfig(Contexto& c) {
  const std::vector<std::string>& args = c.opcoes.argumentos;
  const std::string acao = args.size() > 1 ? args[1] : "mostrar";
  if (acao == "salvar") return Salvar(c);
  if (acao != "mostrar") throw ErroUso{"Ação de config desconhecida: \"" + acao + "\" (use mostrar ou salvar ARQ)."};
  if (args.size() - 1 > 1) throw ErroUso{"Uso: vexa-pos config [mostrar|salvar ARQ]"};
  c.sessao.CarregarConfiguracao();
  MostrarTef(c.sessao);
  MostrarImpressao(c.sessao);
  MostrarCartao(c.sessao);
  return kSaidaOk;
}

}  // namespace vexa::pos
