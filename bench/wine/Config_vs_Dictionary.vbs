' Time per late-bound property read: Config.NumeroPDV of a Vexa.zorVexa
' control (the Config object fetched once, before the loops) against Count of
' a Scripting.Dictionary, in the same run. Run by bench/run-wine-bench through
' cscript after regsvr32 Vexa.dll.
'
' Arguments: [iterations per loop (200000)] [repetitions (7)]
' Each repetition times the three loops one after another (an empty loop, the
' dictionary, the control); the figures are the medians over the
' repetitions. The last line is the summary the runner trusts:
'   "bench: dictionary <d> us, zorVexa <v> us, ratio <r>"
Option Explicit

Dim iterations, repetitions
iterations = 200000
repetitions = 7
If WScript.Arguments.Count > 0 Then iterations = CLng(WScript.Arguments(0))
If WScript.Arguments.Count > 1 Then repetitions = CLng(WScript.Arguments(1))

Dim vexa, config, dict
Set vexa = CreateObject("Vexa.zorVexa")
Set config = vexa.Config
config.NumeroPDV = 12
Set dict = CreateObject("Scripting.Dictionary")
dict.Add "a", 1
dict.Add "b", 2

' Seconds since midnight; a loop that runs over midnight is timed again.
Function Elapsed(started)
  Dim seconds
  seconds = Timer - started
  If seconds < 0 Then seconds = seconds + 86400
  Elapsed = seconds
End Function

Function TimeEmpty()
  Dim i, x, t
  t = Timer
  For i = 1 To iterations
    x = i
  Next
  TimeEmpty = Elapsed(t)
End Function

Function TimeDictionary()
  Dim i, x, t
  t = Timer
  For i = 1 To iterations
    x = dict.Count
  Next
  TimeDictionary = Elapsed(t)
  If x <> 2 Then Err.Raise 5, , "Dictionary.Count read " & x
End Function

Function TimeControl()
  Dim i, x, t
  t = Timer
  For i = 1 To iterations
    x = config.NumeroPDV
  Next
  TimeControl = Elapsed(t)
  If x <> 12 Then Err.Raise 5, , "Config.NumeroPDV read " & x
End Function

Function Median(values)
  Dim a, n, i, j, v
  n = UBound(values) + 1
  ReDim a(n - 1)
  For i = 0 To n - 1
    a(i) = values(i)
  Next
  For i = 1 To n - 1  ' insertion sort: a handful of values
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

' Microseconds per call, with a '.' whatever the locale.
Function Us(seconds)
  Us = Decimal(seconds / iterations * 1000000, 3)
End Function

' `value` rounded to `places` decimals, with a '.' whatever the locale.
Function Decimal(value, places)
  Dim scale
  scale = 10 ^ places
  Decimal = Replace(CStr(Int(value * scale + 0.5) / scale), ",", ".")
End Function

Dim emptyTimes, dictTimes, ctlTimes, r
ReDim emptyTimes(repetitions - 1)
ReDim dictTimes(repetitions - 1)
ReDim ctlTimes(repetitions - 1)
TimeDictionary  ' warm-up: the first calls bind the names and load the type information
TimeControl
For r = 0 To repetitions - 1
  emptyTimes(r) = TimeEmpty()
  dictTimes(r) = TimeDictionary()
  ctlTimes(r) = TimeControl()
  WScript.Echo "repetition " & (r + 1) & ": empty " & Us(emptyTimes(r)) & " us, dictionary " & _
               Us(dictTimes(r)) & " us, zorVexa " & Us(ctlTimes(r)) & " us per iteration"
Next

Dim e, d, c
e = Median(emptyTimes)
d = Median(dictTimes)
c = Median(ctlTimes)
If d <= 0 Or c <= 0 Then
  WScript.Echo "bench: FAILED: the timer did not advance; use more iterations"
Else
  WScript.Echo iterations & " calls per loop, median of " & repetitions & " repetitions"
  WScript.Echo "empty loop:                 " & Us(e) & " us per iteration"
  WScript.Echo "Scripting.Dictionary.Count: " & Us(d) & " us per call"
  WScript.Echo "zorVexa Config.NumeroPDV:   " & Us(c) & " us per call"
  If d > e And c > e Then
    WScript.Echo "ratio without the loop's own time: " & _
                 Decimal((c - e) / (d - e), 2)
  End If
  WScript.Echo "bench: dictionary " & Us(d) & " us, zorVexa " & Us(c) & " us, ratio " & _
               Decimal(c / d, 2)
End If
