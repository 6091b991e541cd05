' Time of one whole simulated payment through Vexa.dll: a debit payment of
' the realistic simulator (every step through the provider's objects: start,
' messages, the PIN pad's card, approval, confirmation), late bound from
' VBScript. Run by bench/run-wine-provider-bench through cscript with Vexa.dll
' and one build of VexaSimulador.dll registered.
'
' Arguments: [payments per repetition (200)] [repetitions (7)]
' The figure is the median over the repetitions of the time per payment.
' The last line is the summary the runner trusts:
'   "bench: pagamento <ms> ms"
Option Explicit

Dim payments, repetitions
payments = 200
repetitions = 7
If WScript.Arguments.Count > 0 Then payments = CLng(WScript.Arguments(0))
If WScript.Arguments.Count > 1 Then repetitions = CLng(WScript.Arguments(1))

Dim fso, dir, simSettings, f
Set fso = CreateObject("Scripting.FileSystemObject")
dir = fso.BuildPath(fso.GetSpecialFolder(2), fso.GetTempName())
fso.CreateFolder dir
simSettings = fso.BuildPath(fso.GetParentFolderName(WScript.FullName), "vexa-simulador.json")
Set f = fso.CreateTextFile(simSettings, True)
f.Write "{""arquivoDiario"": """ & Replace(fso.BuildPath(dir, "simulador.diario"), "\", "\\") & """}"
f.Close

Dim vexa, config
Set vexa = CreateObject("Vexa.zorVexa")
Set config = vexa.Config
config.CNPJ = "12345678000199"
config.NumeroPDV = 7
config.ChaveAutenticacao = "chave-de-bench"
config.DiretorioLog = fso.BuildPath(dir, "Log")
config.TempoEspera = 0
vexa.Autenticar

Function Elapsed(started)
  Dim seconds
  seconds = Timer - started
  If seconds < 0 Then seconds = seconds + 86400
  Elapsed = seconds
End Function

Function TimePayments()
  Dim i, t, recibo
  t = Timer
  For i = 1 To payments
    recibo = vexa.Pagar(10, 1, 1)
  Next
  TimePayments = Elapsed(t)
  If InStr(1, recibo, "VIA CLIENTE", vbBinaryCompare) = 0 Then Err.Raise 5, , "Pagar: " & recibo
End Function

Function Median(values)
  Dim a, n, i, j, v
  n = UBound(values) + 1
  ReDim a(n - 1)
  For i = 0 To n - 1
    a(i) = values(i)
  Next
  For i = 1 To n - 1
    v = a(i)
    j = i - 1
    Do While j >= 0
      If a(j) <= v Then Exit Do
      a(j + 1) = a(j)
      j = j - 1
    Loop
    a(j + 1) = v
  Next
  If n Mod 2 = 1 Then
    Median = a(n \ 2)
  Else
    Median = (a(n \ 2 - 1) + a(n \ 2)) / 2
  End If
End Function

' Milliseconds per payment, with a '.' whatever the locale.
Function Ms(seconds)
  Ms = Replace(CStr(Int(seconds / payments * 1000000 + 0.5) / 1000), ",", ".")
End Function

Dim times, r
ReDim times(repetitions - 1)
TimePayments  ' warm-up: the first payment binds the provider's classes
For r = 0 To repetitions - 1
  times(r) = TimePayments()
  WScript.Echo "repetition " & (r + 1) & ": " & Ms(times(r)) & " ms per payment"
Next
Set config = Nothing
Set vexa = Nothing
fso.DeleteFile simSettings
fso.DeleteFolder dir, True
WScript.Echo "bench: pagamento " & Ms(Median(times)) & " ms"
