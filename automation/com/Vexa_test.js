// Vexa.dll from JScript, late bound, on the provider simulator
// (VexaSimulador.dll registered under the provider's classes): every coclass
// by ProgID, every property of the companions written and read back, the
// failures' descriptions, and a whole sale with its receipt fields, export,
// reprint, the PIN pad and cancellation. Run by CTest under Wine through
// cscript, which exits 0 even when a script fails: the runner trusts only the
// last line, "jscript: <n> checks passed", with no line starting "FAIL:".
var checks = 0, failures = 0;

// Wine's cscript stops on a character outside ASCII in its output.
function printable(v) {
  return String(v).replace(/[^\x20-\x7e]/g, function (c) {
    return "\\u" + ("000" + c.charCodeAt(0).toString(16)).slice(-4);
  });
}
function fail(what, text) {
  failures++;
  WScript.Echo("FAIL: " + what + ": " + printable(text));
}
function check(what, got, want) {
  checks++;
  if (got !== want) fail(what, "got [" + got + "] (" + typeof got + "), expected [" + want + "] (" + typeof want + ")");
}
function checkContains(what, text, part) {
  checks++;
  if (String(text).indexOf(part) < 0) fail(what, "[" + part + "] not in [" + text + "]");
}
// Runs `call`, which must fail with `description` as the error's text.
function checkFails(what, call, description) {
  checks++;
  try {
    call();
    fail(what, "did not fail");
  } catch (e) {
    if (e.description !== description) fail(what, "failed with [" + e.description + "], expected [" + description + "]");
  }
}

var fso = new ActiveXObject("Scripting.FileSystemObject");
function readText(path) {
  var f = fso.OpenTextFile(path, 1);
  var text = f.AtEndOfStream ? "" : f.ReadAll();
  f.Close();
  return text;
}
function writeText(path, text) {
  var f = fso.CreateTextFile(path, true);
  f.Write(text);
  f.Close();
}

// Every coclass by its ProgID.
var progIds = ["Vexa.zorVexa", "Vexa.zorTefConfigX", "Vexa.zorTefMultVexa", "Vexa.zorTefCartaoX",
               "Vexa.zorTefImpressaoX", "Vexa.zorRetornoLojistaX", "Vexa.zorRetornoClienteX",
               "Vexa.zorRespostaOperacaoAprovadaX"];
for (var i = 0; i < progIds.length; i++) {
  var created = null;
  try { created = new ActiveXObject(progIds[i]); } catch (e) { fail("new ActiveXObject(" + progIds[i] + ")", e.description); }
  check("created " + progIds[i], created !== null, true);
}

// Companions created on their own belong to no control: their members fail.
var unbound = "O objeto de configura\u00e7\u00e3o n\u00e3o est\u00e1 vinculado a um controle zorVexa ativo.";
checkFails("zorTefConfigX alone", function () { return new ActiveXObject("Vexa.zorTefConfigX").NumeroPDV; }, unbound);

// A private directory for settings, logs, exports and the simulator's
// journal; the simulator's settings sit beside the host program.
var dir = fso.BuildPath(fso.GetSpecialFolder(2), fso.GetTempName());
fso.CreateFolder(dir);
var journal = fso.BuildPath(dir, "simulador.diario");
var simSettings = fso.BuildPath(fso.GetParentFolderName(WScript.FullName), "vexa-simulador.json");
writeText(simSettings, '{"arquivoDiario": "' + journal.replace(/\\/g, "\\\\") + '", "senhaAdministrador": "4321"}');
var repo = fso.GetParentFolderName(fso.GetParentFolderName(fso.GetParentFolderName(WScript.ScriptFullName)));

var vexa = new ActiveXObject("Vexa.zorVexa");
check("Versao", vexa.Versao, "2.0.6.70171");
check("Config is one object", vexa.Config === vexa.Config, true);

// Every property of the bound companions, written and read back.
var config = vexa.Config, cartao = vexa.Cartao, impressao = vexa.Impressao;
var properties = [
  [config, "Config", "CNPJ", "12345678000199"], [config, "Config", "NumeroPDV", 7],
  [config, "Config", "ChaveAutenticacao", "chave-de-teste"], [config, "Config", "DiretorioLog", fso.BuildPath(dir, "Log")],
  [config, "Config", "TempoEspera", 0], [config, "Config", "AbrirPopUpNativo", false],
  [config, "Config", "ExibirMensagemGpplus", true],
  [cartao, "Cartao", "CreditoDataVencimento", "1249"], [cartao, "Cartao", "NumeroCartao", "4111111111111111"],
  [cartao, "Cartao", "CreditoTipoParcelamento", 2], [cartao, "Cartao", "CrediarioDataVencimento", "311249"],
  [cartao, "Cartao", "CrediarioDiaParcela", 10], [cartao, "Cartao", "CreditoCodigoSeguranca", "123"],
  [impressao, "Impressao", "NomeImpressora", "Impressora que nao existe"],
  [impressao, "Impressao", "ModeloRtm", fso.BuildPath(repo, "Impressao\\tef.rtm")],
  [impressao, "Impressao", "DiretorioImpressao", dir + "\\"], [impressao, "Impressao", "ModoExportacao", 0],
  [impressao, "Impressao", "ModoImpressao", 1], [impressao, "Impressao", "ImpressaoAutomatica", true]];
for (var p = 0; p < properties.length; p++) {
  var o = properties[p][0], name = properties[p][1] + "." + properties[p][2], key = properties[p][2];
  try {
    o[key] = properties[p][3];
    check(name, o[key], properties[p][3]);
  } catch (e) {
    fail(name, e.description);
  }
}
vexa.UltimoNumeroControle = "00000000001";
check("UltimoNumeroControle", vexa.UltimoNumeroControle, "00000000001");
// A value the card object refuses, with its message.
checkFails("Cartao.NumeroCartao of 3 digits", function () { cartao.NumeroCartao = "123"; },
           "O n\u00famero do cart\u00e3o deve conter 16 d\u00edgitos.");
var lojistaAlone = new ActiveXObject("Vexa.zorRetornoLojistaX");
var clienteAlone = new ActiveXObject("Vexa.zorRetornoClienteX");
var viaProperties = ["Bandeira", "DataHora", "Valor", "NumeroControle"];
for (var v = 0; v < viaProperties.length; v++) {
  lojistaAlone[viaProperties[v]] = "L" + v;
  clienteAlone[viaProperties[v]] = "C" + v;
  check("RetornoLojista." + viaProperties[v], lojistaAlone[viaProperties[v]], "L" + v);
  check("RetornoCliente." + viaProperties[v], clienteAlone[viaProperties[v]], "C" + v);
}

// Settings saved (the key sealed) and loaded back.
var ini = fso.BuildPath(dir, "tefConfig.ini");
vexa.SaveConfig(ini);
check("the key is not in clear in the file", readText(ini).indexOf("chave-de-teste"), -1);
config.NumeroPDV = 99;
vexa.LoadConfig(ini);
check("LoadConfig NumeroPDV", config.NumeroPDV, 7);
vexa.CheckConfig();
vexa.Autenticar();
check("Autenticar", vexa.MensagemIteracao, "Sucesso");

// A credit payment in three instalments, its response and receipt.
var recibo = vexa.Pagar(150, 3, 0);
var parts = ["VIA CLIENTE", "VIA LOJISTA", "VISA", "CREDITO PARCELADO LOJA 3X", "************1111", "VALOR= 150,00"];
for (var k = 0; k < parts.length; k++) checkContains("Pagar receipt", recibo, parts[k]);
var cliente = vexa.GetRetornoCliente(recibo), lojista = vexa.GetRetornoLojista(recibo);
var controle = cliente.NumeroControle;
check("control number length", controle.length, 11);
check("UltimoNumeroControle after Pagar", vexa.UltimoNumeroControle, controle);
check("RetornoCliente.Bandeira", cliente.Bandeira, "VISA");
checkContains("RetornoCliente.Valor", cliente.Valor, "150,00");
check("RetornoLojista.NumeroControle", lojista.NumeroControle, controle);
check("RetornoLojista.DataHora is set", lojista.DataHora.length > 0, true);
var resposta = vexa.RespostaOperacaoAprovada;
check("Resposta.NumeroControle", resposta.NumeroControle, controle);
check("Resposta.NomeBandeiraCartao", resposta.NomeBandeiraCartao, "VISA");
check("Resposta.NomeAdquirente", resposta.NomeAdquirente, "ADQUIRENTE SIMULADO");
check("Resposta.NumeroAfiliacao", resposta.NumeroAfiliacao, "0001234567");
check("Resposta.NumeroCartaoCliente", resposta.NumeroCartaoCliente, "************1111");
check("Resposta.CodigoAutorizacaoAdquirente", resposta.CodigoAutorizacaoAdquirente.length, 6);
check("Resposta.CupomCliente + CupomLojista", resposta.CupomCliente + "\r\n" + resposta.CupomLojista, recibo);
checkContains("Resposta.CupomReduzido", resposta.CupomReduzido, controle);
check("Resposta.DataHoraAutorizacao is set", resposta.DataHoraAutorizacao.length > 0, true);
check("Resposta.CodigoBandeiraCartao", resposta.CodigoBandeiraCartao !== 0, true);
check("automatic export", fso.FileExists(fso.BuildPath(dir, controle + ".txt")), true);

// Export and reprint; printing to a printer that does not exist fails.
vexa.Exportar(recibo, "copia");
checkContains("Exportar", readText(fso.BuildPath(dir, "copia.txt")), "VIA LOJISTA");
checkFails("Exportar with an extension", function () { vexa.Exportar(recibo, "copia.txt"); },
           "N\u00e3o \u00e9 permitido extens\u00e3o no nome do arquivo.");
var reimpresso = vexa.Reimprimir(2, controle);
checkContains("Reimprimir", reimpresso, "REIMPRESSAO");
check("Reimprimir control number", vexa.GetRetornoCliente(reimpresso).NumeroControle, controle);
try {
  vexa.Imprimir(recibo);
  fail("Imprimir on an unknown printer", "did not fail");
} catch (e) {
  checkContains("Imprimir on an unknown printer", e.description, "Impressora que nao existe");
}

// The PIN pad.
check("InformacaoPinPad CPF", vexa.InformacaoPinPad(0), "12345678909");
check("InformacaoPinPad telefone", vexa.InformacaoPinPad(1), "11987654321");
check("InformacaoPinPad senha", vexa.InformacaoPinPad(2), "1234");

// A multi-card session started and undone by the program.
vexa.MultiTef.Iniciar(2);
var primeiro = vexa.GetRetornoCliente(vexa.Pagar(25, 1, 1)).NumeroControle;
vexa.MultiTef.CancelarPagamentos();
checkContains("multi-card undone", readText(journal), "DESFAZIMENTO;controle=" + primeiro);
checkFails("MultiTef.Iniciar(1)", function () { vexa.MultiTef.Iniciar(1); },
           "Quantidade de cart\u00f5es inv\u00e1lida para opera\u00e7\u00e3o MultiTEF. M\u00ednimo de 2 cart\u00f5es");

// Cancellation.
check("Cancelar wrong password", vexa.Cancelar("1234", controle), "1,Senha do administrador inv\u00e1lida");
checkContains("Cancelar", vexa.Cancelar("4321", controle), "ESTORNO");
check("Cancelar again", vexa.Cancelar("4321", controle), "6,Transa\u00e7\u00e3o j\u00e1 cancelada");
checkFails("Pagar with an unknown kind", function () { vexa.Pagar(10, 1, 7); },
           "Forma de pagamento inv\u00e1lida: 7. Use 0 (cr\u00e9dito), 1 (d\u00e9bito) ou 2 (credi\u00e1rio).");

vexa = config = cartao = impressao = resposta = cliente = lojista = null;
CollectGarbage();
fso.DeleteFile(simSettings);
fso.DeleteFolder(dir, true);

WScript.Echo(failures === 0 ? "jscript: " + checks + " checks passed"
                            : "jscript: " + failures + " of " + checks + " checks failed");
