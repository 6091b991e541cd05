' The record of operations through Vexa.dll from VBScript, late bound, on
' the provider simulator (VexaSimulador.dll registered). Run twice by
' CTest (testsupport/automation/com/wine-test) through cscript:
'   VexaOperacoes_test.vbs interromper DIR
'     starts a credit sale of R$ 12,34 (reference "pedido-77") that the
'     simulator holds in its latency; the runner kills this process once the
'     sale is in the record (the host program directory's
'     vexa-operacoes.diario). Prints nothing when all goes as planned.
'   VexaOperacoes_test.vbs verificar DIR
'     a new control finds that sale through Vexa.zorVexaOperacoes (with its
'     amount, kind and state) and acknowledges it; the last line is
'     "vbscript-operacoes: <n> checks passed", with no line starting "FAIL:".
' DIR is the directory for the settings, the logs and the simulator's journal.
Option Explicit
Dim checks, failures
checks = 0
failures = 0

Sub Check(what, got, want)
  checks = checks + 1
  If got <> want Then
    failures = failures + 1
    WScript.Echo "FAIL: " & what & ": got [" & got & "], expected [" & want & "]"
  End If
End Sub

Sub CheckContains(what, text, part)
  checks = checks + 1
  If InStr(1, text, part, vbBinaryCompare) = 0 Then
    failures = failures + 1
    WScript.Echo "FAIL: " & what & ": [" & part & "] not in [" & text & "]"
  End If
End Sub

Sub WriteText(path, text)
  Dim f
  Set f = fso.CreateTextFile(path, True)
  f.Write text
  f.Close
End Sub

Dim fso, modo, dir, simSettings, hostDir
Set fso = CreateObject("Scripting.FileSystemObject")
modo = WScript.Arguments(0)
dir = WScript.Arguments(1)
hostDir = fso.GetParentFolderName(WScript.FullName)
simSettings = fso.BuildPath(hostDir, "vexa-simulador.json")

Function NovoControle()
  Dim v
  Set v = CreateObject("Vexa.zorVexa")
  v.Config.CNPJ = "12345678000199"
  v.Config.NumeroPDV = 7
  v.Config.ChaveAutenticacao = "chave-de-teste"
  v.Config.DiretorioLog = fso.BuildPath(dir, "Log")
  v.Config.TempoEspera = 0
  v.Impressao.ImpressaoAutomatica = False
  v.Cartao.NumeroCartao = "4111111111111111"
  v.Cartao.CreditoDataVencimento = "1249"
  v.Cartao.CreditoCodigoSeguranca = "123"
  Set NovoControle = v
End Function

Dim vexa, registro
If modo = "interromper" Then
  ' Every provider step waits ten minutes: the sale stays with the provider.
  WriteText simSettings, "{""arquivoDiario"": """ & Replace(fso.BuildPath(dir, "simulador.diario"), "\", "\\") & _
                         """, ""latenciaMs"": 600000}"
  Set vexa = NovoControle()
  vexa.Autenticar
  Set registro = CreateObject("Vexa.zorVexaOperacoes")
  registro.Vincular vexa
  registro.ReferenciaOperacao = "pedido-77"
  vexa.Pagar 12.34, 1, 0
  WScript.Echo "FAIL: the sale returned instead of waiting to be killed"
  WScript.Quit 1
End If

WriteText simSettings, "{""arquivoDiario"": """ & Replace(fso.BuildPath(dir, "simulador.diario"), "\", "\\") & """}"
Set vexa = NovoControle()
Set registro = CreateObject("Vexa.zorVexaOperacoes")

' Unbound, its members fail with a Portuguese message; Vincular takes a
' control of this library only.
Dim lista
On Error Resume Next
lista = registro.OperacoesInterrompidas
Check "unbound: fails", Err.Number <> 0, True
CheckContains "unbound: message", Err.Description, "controle zorVexa"
Err.Clear
registro.Vincular CreateObject("Scripting.Dictionary")
Check "Vincular(not a control) fails", Err.Number <> 0, True
CheckContains "Vincular(not a control): message", Err.Description, "Vincular espera um controle zorVexa"
Err.Clear
On Error GoTo 0

registro.Vincular vexa
' The killed run's sale, once its process is gone for the system too (a
' killed process's locks are freed a little after it ends; Wine's cscript
' has no WScript.Sleep, so the list is asked again at once).
Dim tentativas
tentativas = 0
lista = registro.OperacoesInterrompidas
Do While UBound(lista) < 0 And tentativas < 2000
  tentativas = tentativas + 1
  lista = registro.OperacoesInterrompidas
Loop
Check "interrupted operations", UBound(lista) + 1, 1
Dim op, id
If UBound(lista) = 0 Then
  Set op = lista(0)
  id = op.Id
  Check "Tipo", op.Tipo, "pagamento"
  Check "Valor", op.Valor, 12.34
  Check "Parcelas", op.Parcelas, 1
  Check "Forma", op.Forma, 0
  Check "Referencia", op.Referencia, "pedido-77"
  ' Vexa.dll has no view of the provider's books: it says so.
  Check "EstadoNoProvedor", op.EstadoNoProvedor, "desconhecido"
  Check "Comprovante", op.Comprovante, ""
  Check "NumeroControle", op.NumeroControle, ""
  Check "Original", op.Original, ""
  Check "Processo", op.Processo > 0, True
  Check "Inicio", Len(op.Inicio), 19
  Check "Id", Len(id) > 0, True
  Dim item
  For Each item In lista
    Check "For Each", item.Id, id
  Next
End If

' A sale of this control is recorded and closed: not interrupted.
vexa.Autenticar
registro.ReferenciaOperacao = "pedido-78"
Check "ReferenciaOperacao", registro.ReferenciaOperacao, "pedido-78"
CheckContains "Pagar", vexa.Pagar(1, 1, 0), "VIA CLIENTE"
Check "after a sale", UBound(registro.OperacoesInterrompidas) + 1, 1

' Acknowledged, it is no longer listed, also for a new control; an unknown
' id fails.
registro.ReconhecerOperacaoInterrompida id
Check "after acknowledging", UBound(registro.OperacoesInterrompidas) + 1, 0
On Error Resume Next
registro.ReconhecerOperacaoInterrompida id
Check "acknowledging twice fails", Err.Number <> 0, True
CheckContains "acknowledging twice: message", Err.Description, "encontrada"
Err.Clear
On Error GoTo 0
Dim outro, outroControle
Set outro = CreateObject("Vexa.zorVexaOperacoes")
Set outroControle = NovoControle()
outro.Vincular outroControle
Check "a new control", UBound(outro.OperacoesInterrompidas) + 1, 0

' Bound to a control that is gone, it fails instead of acting on nothing.
Set vexa = Nothing
Set outroControle = Nothing
On Error Resume Next
lista = registro.OperacoesInterrompidas
Check "control gone: fails", Err.Number <> 0, True
CheckContains "control gone: message", Err.Description, "controle zorVexa"
Err.Clear
On Error GoTo 0

Set registro = Nothing
Set outro = Nothing
fso.DeleteFile simSettings

If failures = 0 Then
  WScript.Echo "vbscript-operacoes: " & checks & " checks passed"
Else
  WScript.Echo "vbscript-operacoes: " & failures & " of " & checks & " checks failed"
End If
