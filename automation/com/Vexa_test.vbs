' Late-bound checks of Vexa.dll from VBScript (run by CTest under Wine
' through cscript after regsvr32). cscript exits 0 even when a script fails,
' so the runner trusts only the last line: "vbscript: <n> checks passed" with
' no line starting "FAIL:" before it.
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

' Every coclass by its ProgID.
' Errors are read before the checks run: a check inside "On Error Resume
' Next" whose arguments fail would be skipped without a word.
Dim progId, obj, errNumber, errText
For Each progId In Array("Vexa.zorVexa", "Vexa.zorTefConfigX", "Vexa.zorTefMultVexa", "Vexa.zorTefCartaoX", _
                         "Vexa.zorTefImpressaoX", "Vexa.zorRetornoLojistaX", "Vexa.zorRetornoClienteX", _
                         "Vexa.zorRespostaOperacaoAprovadaX")
  Set obj = Nothing
  On Error Resume Next
  Set obj = CreateObject(progId)
  errNumber = Err.Number
  On Error GoTo 0
  Check "CreateObject(" & progId & ")", errNumber, 0
Next

' The control, its companions bound to its engine.
Dim vexa, config
Set vexa = CreateObject("Vexa.zorVexa")
Check "Versao", vexa.Versao, "2.0.6.70171"
Set config = vexa.Config
config.NumeroPDV = 12
Check "Config.NumeroPDV", vexa.Config.NumeroPDV, 12
config.AbrirPopUpNativo = 1
Check "Config.AbrirPopUpNativo", vexa.Config.AbrirPopUpNativo, True
vexa.UltimoNumeroControle = "123456"
Check "UltimoNumeroControle", vexa.UltimoNumeroControle, "123456"
vexa.Impressao.ModoExportacao = 1
Check "Impressao.ModoExportacao", vexa.Impressao.ModoExportacao, 1

' A receipt-copy object keeps what it is given.
Dim lojista
Set lojista = CreateObject("Vexa.zorRetornoLojistaX")
lojista.Bandeira = "VISA"
Check "RetornoLojista.Bandeira", lojista.Bandeira, "VISA"

' A failure reaches the script as Err with the message.
Dim alone, pdv
Set alone = CreateObject("Vexa.zorTefConfigX")
On Error Resume Next
pdv = alone.NumeroPDV
errNumber = Err.Number
errText = Err.Description
On Error GoTo 0
Check "Err.Description", errText, _
      "O objeto de configura" & Chr(231) & Chr(227) & "o n" & Chr(227) & "o est" & Chr(225) & _
      " vinculado a um controle zorVexa ativo."
Check "Err.Number <> 0", errNumber <> 0, True
' (Err.Number and Err.Source: Wine's VBScript gives its own number and name
' here; the status and the ProgID in the error information are checked by
' vexa_server_test.)

If failures = 0 Then
  WScript.Echo "vbscript: " & checks & " checks passed"
Else
  WScript.Echo "vbscript: " & failures & " of " & checks & " checks failed"
End If
