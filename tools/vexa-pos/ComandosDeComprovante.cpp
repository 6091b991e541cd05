// The commands on receipt files: print, export, read a copy's fields.
#include <array>
#include <cstdio>

#include "common/CaminhosDoPrograma.h"
#include "common/TextUtils.h"
#include "tools/vexa-pos/Comandos.h"
#include "tools/vexa-pos/Resultado.h"
#include "tools/vexa-pos/Saida.h"
#include "tools/vexa-pos/Texto.h"

namespace vexa::pos {

using namespace automation;

// Argument 1 is the receipt file. The configuration is loaded and the template ensured before the
// emptiness check, so both happen even when nothing gets printed.
int CmdImprimir(Contexto& c) {
  Sessao& s = c.sessao;
  std::u16string texto = ParaRecibo(LerArquivo(c.opcoes.argumentos[1], "O arquivo do comprovante"));
  s.CarregarConfiguracao();
  s.GarantirModelo();
  std::u16string impressora;
  s.Checar(s.Impressao().get_NomeImpressora(impressora));
  if (texto.empty()) {
    std::printf("Comprovante vazio: nada a imprimir.\n");
    return kSaidaOk;
  }
  s.Checar(s.Controle().Imprimir(texto));
  // An empty printer name in the configuration is reported as the default printer.
  std::printf("Comprovante enviado para a impressora %s.\n", impressora.empty() ? "padrão" : U8(impressora).c_str());
  return kSaidaOk;
}

int CmdExportar(Contexto& c) {
  Sessao& s = c.sessao;
  std::u16string texto = ParaRecibo(LerArquivo(c.opcoes.argumentos[1], "O arquivo do comprovante"));
  // With no format option the export is TXT, and with no name option an empty name goes to both
  // Exportar and CaminhoExportado.
  TmodoExportacao formato = c.opcoes.formato.value_or(meTXT);
  std::u16string nome = c.opcoes.nome ? U16(*c.opcoes.nome) : u"";
  s.CarregarConfiguracao();
  s.GarantirModelo();
  s.Checar(s.Impressao().put_ModoExportacao(formato));
  s.Checar(s.Controle().Exportar(texto, nome));
  // The path is derived from the same text, name and format given to Exportar. When it is empty or
  // no file exists there, only the configured print directory is reported.
  std::string caminho = s.CaminhoExportado(texto, nome, formato);
  if (!caminho.empty() && ArquivoExiste(caminho)) {
    std::printf("%s\n", caminho.c_str());
  } else {
    std::u16string dir;
    s.Checar(s.Impressao().get_DiretorioImpressao(dir));
    std::printf("Comprovante exportado para o diretório %s\n", U8(dir).c_str());
  }
  return kSaidaOk;
}

// Argument 1 is the copy and argument 2 the file. Unlike the other two commands, this one loads no
// configuration before reading the fields.
int CmdRetorno(Contexto& c) {
  Sessao& s = c.sessao;
  const std::string& via = c.opcoes.argumentos[1];
  if (via != "cliente" && via != "lojista") throw ErroUso{"Via inválida: \"" + via + "\" (use cliente ou lojista)."};
  std::u16string texto = ParaRecibo(LerArquivo(c.opcoes.argumentos[2], "O arquivo do comprovante"));
  std::array<std::string, 4> campos;
  // Either copy type goes through CamposDaVia, whose four fields are printed in order as Bandeira,
  // DataHora, Valor and NumeroControle.
  if (via == "cliente") {
    std::shared_ptr<IRetornoCliente> r;
    s.Checar(s.Controle().GetRetornoCliente(texto, r));
    campos = CamposDaVia(s, *r);
  } else {
    std::shared_ptr<IRetornoLojista> r;
    s.Checar(s.Controle().GetRetornoLojista(texto, r));
    campos = CamposDaVia(s, *r);
  }
  std::printf("Bandeira=%s\nDataHora=%s\nValor=%s\nNumeroControle=%s\n", campos[0].c_str(), campos[1].c_str(),
              campos[2].c_str(), campos[3].c_str());
  return kSaidaOk;
}

}  // namespace vexa::pos
