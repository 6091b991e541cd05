' A whole sale through Vexa.dll from VBScript, late bound, on the provider
' simulator (VexaSimulador.dll registered under the provider's classes): the
' settings saved and loaded, authentication, a credit payment with its
' approved response and receipt fields, export, reprint, printing, the PIN
' pad, a two-card session, denials and cancellation. Run by CTest under
' Wine through cscript, which exits 0 even when a script fails: the runner trusts
' only the last line, "vbscript-venda: <n> checks passed", with no line
' starting "FAIL:" before it.
Option Explicit
Dim checks, failures
checks = 0
failures = 0

' Wine's cscript stops on a character outside ASCII in its output, and its
' VBScript has no ChrW or AscW (Chr gives the code page 1252 characters the
' texts below need): other characters are shown as "?".
Function Printable(text)
  Const kAscii = " !""#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_`abcdefghijklmnopqrstuvwxyz{|}~"
  Dim i, ch
  Printable = ""
  For i = 1 To Len(text)
    ch = Mid(text, i, 1)
    If InStr(1, kAscii, ch, vbBinaryCompare) = 0 Then ch = "?"
    Printable = Printable & ch
  Next
End Function

Sub Check(what, got, want)
  checks = checks + 1
  If got <> want Then
    failures = failures + 1
    WScript.Echo "FAIL: " & what & ": got [" & Printable(got) & "], expected [" & Printable(want) & "]"
  End If
End Sub

Sub CheckContains(what, text, part)
  checks = checks + 1
  If InStr(1, text, part, vbBinaryCompare) = 0 Then
    failures = failures + 1
    WScript.Echo "FAIL: " & what & ": [" & Printable(part) & "] not in [" & Printable(text) & "]"
  End If
End Sub

Function ReadText(path)
  Dim f
  Set f = fso.OpenTextFile(path, 1)
  ReadText = f.ReadAll
  f.Close
End Function

Sub WriteText(path, text)
  Dim f
  Set f = fso.CreateTextFile(path, True)
  f.Write text
  f.Close
End Sub

' A private directory for the settings, the logs, the exports and the
' simulator's journal; the simulator's settings sit beside the host program.
Dim fso, dir, simSettings, journal
Set fso = CreateObject("Scripting.FileSystemObject")
dir = fso.BuildPath(fso.GetSpecialFolder(2), fso.GetTempName())
fso.CreateFolder dir
journal = fso.BuildPath(dir, "simulador.diario")
simSettings = fso.BuildPath(fso.GetParentFolderName(WScript.FullName), "vexa-simulador.json")
WriteText simSettings, "{""arquivoDiario"": """ & Replace(journal, "\", "\\") & """, ""senhaAdministrador"": ""4321""}"

Dim vexa, config, impressao, cartao, ini
Set vexa = CreateObject("Vexa.zorVexa")
Set config = vexa.Config
config.CNPJ = "12345678000199"
config.NumeroPDV = 7
config.ChaveAutenticacao = "chave-de-teste"
config.DiretorioLog = fso.BuildPath(dir, "Log")
config.TempoEspera = 0
Set impressao = vexa.Impressao
impressao.DiretorioImpressao = dir
' The receipt template shipped with the library (Impressao\tef.rtm).
Dim repo
repo = fso.GetParentFolderName(fso.GetParentFolderName(fso.GetParentFolderName(WScript.ScriptFullName)))
impressao.ModeloRtm = fso.BuildPath(repo, "Impressao\tef.rtm")
impressao.ModoImpressao = 1      ' miExportar
impressao.ModoExportacao = 0     ' meTXT
impressao.ImpressaoAutomatica = True

' Settings saved, the key sealed (never in clear), loaded back and checked.
ini = fso.BuildPath(dir, "tefConfig.ini")
vexa.SaveConfig ini
Check "SaveConfig wrote the file", fso.FileExists(ini), True
Check "the key is not in clear in the file", InStr(ReadText(ini), "chave-de-teste"), 0
config.NumeroPDV = 99
vexa.LoadConfig ini
Check "LoadConfig NumeroPDV", config.NumeroPDV, 7
Check "LoadConfig ChaveAutenticacao", config.ChaveAutenticacao, "chave-de-teste"
vexa.CheckConfig

vexa.Autenticar
Check "Autenticar MensagemIteracao", vexa.MensagemIteracao, "Sucesso"

' Card data in advance answers the card questions of a credit payment.
Set cartao = vexa.Cartao
cartao.NumeroCartao = "4111111111111111"
cartao.CreditoDataVencimento = "1249"
cartao.CreditoCodigoSeguranca = "123"
cartao.CreditoTipoParcelamento = 2   ' pLoja

Dim recibo, controle, cliente, lojista, resposta, part
recibo = vexa.Pagar(150, 3, 0)
For Each part In Array("VIA CLIENTE", "VIA LOJISTA", "VISA", "CREDITO PARCELADO LOJA 3X", "************1111", "VALOR= 150,00")
  CheckContains "Pagar receipt", recibo, part
Next
Set cliente = vexa.GetRetornoCliente(recibo)
controle = cliente.NumeroControle
Check "control number length", Len(controle), 11
Check "GetRetornoCliente.Bandeira", cliente.Bandeira, "VISA"
Set lojista = vexa.GetRetornoLojista(recibo)
Check "GetRetornoLojista.NumeroControle", lojista.NumeroControle, controle
Check "UltimoNumeroControle", vexa.UltimoNumeroControle, controle
Check "automatic export of the receipt", fso.FileExists(fso.BuildPath(dir, controle & ".txt")), True
CheckContains "the payment is confirmed", ReadText(journal), "CONFIRMACAO;controle=" & controle

Set resposta = vexa.RespostaOperacaoAprovada
Check "Resposta.NumeroControle", resposta.NumeroControle, controle
Check "Resposta.NomeBandeiraCartao", resposta.NomeBandeiraCartao, "VISA"
Check "Resposta.NomeAdquirente", resposta.NomeAdquirente, "ADQUIRENTE SIMULADO"
Check "Resposta.NumeroAfiliacao", resposta.NumeroAfiliacao, "0001234567"
Check "Resposta.NumeroCartaoCliente", resposta.NumeroCartaoCliente, "************1111"
Check "Resposta.CodigoAutorizacaoAdquirente length", Len(resposta.CodigoAutorizacaoAdquirente), 6
Check "Resposta.CupomCliente + CupomLojista", resposta.CupomCliente & vbCrLf & resposta.CupomLojista, recibo
CheckContains "Resposta.CupomReduzido", resposta.CupomReduzido, controle
Check "Resposta.DataHoraAutorizacao is set", Len(resposta.DataHoraAutorizacao) > 0, True
Check "Resposta.CodigoBandeiraCartao is set", resposta.CodigoBandeiraCartao <> 0, True

' Export on demand, reprint, printing.
vexa.Exportar recibo, "copia"
CheckContains "Exportar", ReadText(fso.BuildPath(dir, "copia.txt")), "VIA CLIENTE"
Dim reimpresso
reimpresso = vexa.Reimprimir(1, controle)
CheckContains "Reimprimir", reimpresso, "REIMPRESSAO"
Check "Reimprimir control number", vexa.GetRetornoCliente(reimpresso).NumeroControle, controle
impressao.NomeImpressora = "Impressora que nao existe"
' (The error is read before the checks run: a check inside "On Error Resume
' Next" whose arguments fail would be skipped without a word.)
Dim errNumber, errText
On Error Resume Next
vexa.Imprimir recibo
errNumber = Err.Number
errText = Err.Description
On Error GoTo 0
Check "Imprimir on an unknown printer fails", errNumber <> 0, True
CheckContains "Imprimir failure", errText, "Impressora que nao existe"

' The PIN pad.
Check "InformacaoPinPad CPF", vexa.InformacaoPinPad(0), "12345678909"
Check "InformacaoPinPad telefone", vexa.InformacaoPinPad(1), "11987654321"
Check "InformacaoPinPad senha", vexa.InformacaoPinPad(2), "1234"

' A denial is the operation's result, "code,reason".
Check "Pagar denied by the network", vexa.Pagar(10.51, 1, 1), "6,Transa" & Chr(231) & Chr(227) & "o negada pela rede adquirente"

' Two cards in one session (debit: the PIN pad reads the card). Both
' approved: the confirmation question goes to the event handler, and with
' none (cscript cannot sink events) the empty answer undoes the session.
Dim multi, texto, primeiro, segundo
Set multi = vexa.MultiTef
multi.Iniciar 2
primeiro = vexa.GetRetornoCliente(vexa.Pagar(10, 1, 1)).NumeroControle
segundo = vexa.GetRetornoCliente(vexa.Pagar(20, 1, 1)).NumeroControle
texto = ReadText(journal)
' The session is undone as one record naming both payments.
CheckContains "both cards undone", texto, "DESFAZIMENTO;controle=" & primeiro & "," & segundo & ";"
' One approved, one denied: the program confirms what was approved ...
multi.Iniciar 2
primeiro = vexa.GetRetornoCliente(vexa.Pagar(30, 1, 1)).NumeroControle
Check "second card denied", vexa.Pagar(10.51, 1, 1), "6,Transa" & Chr(231) & Chr(227) & "o negada pela rede adquirente"
multi.ConfirmarPagamentos
CheckContains "approved card confirmed", ReadText(journal), "CONFIRMACAO;controle=" & primeiro
' ... or undoes it.
multi.Iniciar 2
primeiro = vexa.GetRetornoCliente(vexa.Pagar(40, 1, 1)).NumeroControle
multi.CancelarPagamentos
CheckContains "approved card undone", ReadText(journal), "DESFAZIMENTO;controle=" & primeiro

' Cancellation: the wrong password is a denial; the right one cancels once.
Check "Cancelar wrong password", vexa.Cancelar("1234", controle), "1,Senha do administrador inv" & Chr(225) & "lida"
CheckContains "Cancelar", vexa.Cancelar("4321", controle), "ESTORNO"
Check "Cancelar again", vexa.Cancelar("4321", controle), "6,Transa" & Chr(231) & Chr(227) & "o j" & Chr(225) & " cancelada"

' A call the library refuses reaches the script as Err with its message.
On Error Resume Next
texto = vexa.Pagar(10, 1, 7)
errNumber = Err.Number
errText = Err.Description
On Error GoTo 0
Check "Pagar with an unknown kind fails", errNumber <> 0, True
Check "Pagar failure text", errText, "Forma de pagamento inv" & Chr(225) & "lida: 7. Use 0 (cr" & Chr(233) & _
      "dito), 1 (d" & Chr(233) & "bito) ou 2 (credi" & Chr(225) & "rio)."

Set resposta = Nothing
Set cliente = Nothing
Set lojista = Nothing
Set multi = Nothing
Set cartao = Nothing
Set impressao = Nothing
Set config = Nothing
Set vexa = Nothing
fso.DeleteFile simSettings
fso.DeleteFolder dir, True

If failures = 0 Then
  WScript.Echo "vbscript-venda: " & checks & " checks passed"
Else
  WScript.Echo "vbscript-venda: " & failures & " of " & checks & " checks failed"
End If
