' Um PDV de exemplo em VBScript para o kit de homologacao (vexa-homologacao):
' cada execucao e o PDV aberto de novo, faz um passo do roteiro e termina.
' O kit o chama como acionador, por exemplo:
'
'   vexa-homologacao iniciar --integracao com --dir C:\Windows\System32 ^
'     --acionador "cscript //nologo C:\PDV\pdv-homologacao.vbs {acao} valor={valor} valores={valores} forma={forma} parcelas={parcelas} controle={controle} respostas={respostas}"
'
' Uso: cscript //nologo pdv-homologacao.vbs ACAO [chave=valor ...]
'   ACAO: autenticar | pagar | multicartoes | cancelar | reimprimir | reiniciar-pdv
'   valor=10,00           o valor da venda (pagar, cancelar nada usa)
'   valores=60,00+40,00   os valores de cada cartao (multicartoes; "+" ou ";")
'   forma=credito         credito | debito | crediario (ou 0, 1, 2)
'   parcelas=1
'   senha=1234 controle=N cancelar (a senha do administrador; o controle)
'   controle=N            reimprimir (vazio: o ultimo comprovante)
'   respostas=R1|R2|...   as respostas do operador, na ordem das perguntas
'                         (vazia: em branco, o PIN pad le o cartao)
'   regras=ARQ            ou as respostas por pergunta: uma por linha,
'                         "trecho da pergunta|resposta"; a primeira linha cujo
'                         trecho esta na pergunta responde
'                         Uma pergunta sem resposta e um erro (saida 3).
'   impressora=NOME       a impressora dos comprovantes (padrao: VEXA-HOMOLOGACAO)
'   modelo=ARQ            o modelo do comprovante (padrao: Impressao\tef.rtm do Vexa)
'   eventos=PROGID        um objeto que liga os eventos do controle a este
'                         script, para um cscript que nao os liga (o do Wine);
'                         no Windows o proprio cscript liga (WScript.ConnectObject)
'   *=valor               chaves vazias ou desconhecidas do kit sao ignoradas
'
' Ao abrir, como um PDV deve fazer, lista as operacoes TEF que nunca voltaram
' (Vexa.zorVexaOperacoes: um PDV encerrado no meio, como numa queda de energia),
' mostra-as ao operador e as reconhece.
'
' Saida 0: o passo foi feito (aprovado ou negado, como o provedor decidiu);
' 2: o Vexa falhou (a mensagem na saida); 3: uma pergunta sem resposta do
' operador; 4: uso errado.
Option Explicit

Dim fso, args, acao, opcoes, vexa, registro, operador, ponte, saida
Set fso = CreateObject("Scripting.FileSystemObject")
saida = 0

' O cscript do Wine para num caractere fora do ASCII na saida: os textos do
' provedor saem com "?" no lugar dos acentos.
Function Imprimivel(texto)
  Const kAscii = " !""#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_`abcdefghijklmnopqrstuvwxyz{|}~"
  Dim i, c
  Imprimivel = ""
  For i = 1 To Len(texto)
    c = Mid(texto, i, 1)
    If c = vbCr Or c = vbLf Then
      c = " "
    ElseIf InStr(1, kAscii, c, vbBinaryCompare) = 0 Then
      c = "?"
    End If
    Imprimivel = Imprimivel & c
  Next
End Function

Sub Mostrar(texto)
  WScript.Echo Imprimivel(texto)
End Sub

Sub Sair(codigo, texto)
  Mostrar texto
  WScript.Quit codigo
End Sub

' O operador: responde as perguntas do provedor pelo arquivo de respostas.
Class Operador
  Private FTrechos
  Private FRespostas
  Private FQuantas
  Private FEmOrdem
  Private FProxima

  ' As respostas na ordem das perguntas ("R1|R2|...").
  Public Sub EmOrdem(lista)
    FEmOrdem = Split(lista, "|")
    FProxima = 0
  End Sub

  Public Sub Carregar(arquivo)
    Dim f, linha, p
    FQuantas = 0
    ReDim FTrechos(0)
    ReDim FRespostas(0)
    If arquivo = "" Then Exit Sub
    Set f = fso.OpenTextFile(arquivo, 1)
    For Each linha In Split(Replace(f.ReadAll, vbCr, ""), vbLf)
      p = InStr(linha, "|")
      If p > 1 Then
        ReDim Preserve FTrechos(FQuantas)
        ReDim Preserve FRespostas(FQuantas)
        FTrechos(FQuantas) = Left(linha, p - 1)
        FRespostas(FQuantas) = Mid(linha, p + 1)
        FQuantas = FQuantas + 1
      End If
    Next
    Set f = Nothing
  End Sub

  Public Function Responder(pergunta)
    Dim n
    If IsArray(FEmOrdem) Then
      If FProxima <= UBound(FEmOrdem) Then
        Responder = FEmOrdem(FProxima)
        FProxima = FProxima + 1
        Mostrar "Pergunta ao operador: " & pergunta & " -> resposta: " & Responder
        Exit Function
      End If
    End If
    For n = 0 To FQuantas - 1
      If InStr(1, pergunta, FTrechos(n), vbTextCompare) > 0 Then
        Mostrar "Pergunta ao operador: " & pergunta & " -> resposta: " & FRespostas(n)
        Responder = FRespostas(n)
        Exit Function
      End If
    Next
    Mostrar "FAIL: pergunta sem resposta do operador: " & pergunta
    saida = 3
    Responder = ""
  End Function

  Public Sub Progresso(mensagem)
    Mostrar "Mensagem: " & mensagem
  End Sub
End Class

' Com um cscript que liga eventos (o do Windows).
Sub tef_OnParametrosRequisitados(aMensagem, aParametro)
  aParametro = operador.Responder(aMensagem)
End Sub

Sub tef_OnProgress(aMessage)
  operador.Progresso aMessage
End Sub

Function Opcao(nome, padrao)
  If opcoes.Exists(nome) Then
    Opcao = opcoes(nome)
  Else
    Opcao = padrao
  End If
  If Opcao = "" Then Opcao = padrao
End Function

' "10,00", "10.00" ou "10" em reais (sem depender do idioma do Windows).
Function Valor(texto)
  Dim t, p, centavos
  t = Replace(Trim(texto), ",", ".")
  p = InStr(t, ".")
  If t = "" Then Sair 4, "Erro: falta o valor"
  If p = 0 Then
    Valor = CLng(t)
  Else
    centavos = Left(Mid(t, p + 1) & "00", 2)
    Valor = CLng("0" & Left(t, p - 1)) + CLng(centavos) / 100
  End If
End Function

Function Forma(texto)
  Select Case LCase(texto)
    Case "credito", "0": Forma = 0
    Case "debito", "1": Forma = 1
    Case "crediario", "2": Forma = 2
    Case Else: Sair 4, "Erro: forma de pagamento desconhecida: " & texto
  End Select
End Function

Sub FalhaDoVexa(oque)
  Dim msg
  msg = Err.Description
  Err.Clear
  Sair 2, "Erro do Vexa em " & oque & ": " & msg
End Sub

' Um comprovante (aprovado) ou uma negacao ("codigo,motivo").
Function Aprovado(recibo)
  Aprovado = InStr(recibo, vbCrLf) > 0 Or InStr(recibo, vbLf) > 0
End Function

Sub ImprimirRecibo(recibo)
  On Error Resume Next
  vexa.Imprimir recibo
  If Err.Number <> 0 Then
    Mostrar "Impressao falhou: " & Err.Description
    Err.Clear
  Else
    Mostrar "Comprovante impresso"
  End If
End Sub

Sub MostrarResultado(oque, recibo)
  If Aprovado(recibo) Then
    Mostrar oque & " aprovado: controle " & vexa.GetRetornoCliente(recibo).NumeroControle
    ImprimirRecibo recibo
  Else
    Mostrar oque & " negado: " & recibo
  End If
End Sub

' O modelo de comprovante instalado com o Vexa (Impressao\tef.rtm ao lado de
' Exemplos\) ou o do repositorio (examples\windows\ -> Impressao\).
Function ModeloPadrao()
  Dim pasta
  pasta = fso.GetParentFolderName(fso.GetParentFolderName(WScript.ScriptFullName))
  ModeloPadrao = fso.BuildPath(pasta, "Impressao\tef.rtm")
  If Not fso.FileExists(ModeloPadrao) Then
    ModeloPadrao = fso.BuildPath(fso.GetParentFolderName(pasta), "Impressao\tef.rtm")
  End If
End Function

' --- os argumentos ----------------------------------------------------------
Set args = WScript.Arguments
If args.Count < 1 Then Sair 4, "Uso: cscript //nologo pdv-homologacao.vbs ACAO [chave=valor ...]"
acao = LCase(args(0))
Set opcoes = CreateObject("Scripting.Dictionary")
Dim i, p
For i = 1 To args.Count - 1
  p = InStr(args(i), "=")
  If p > 1 Then opcoes(LCase(Left(args(i), p - 1))) = Mid(args(i), p + 1)
Next

Set operador = New Operador
operador.Carregar Opcao("regras", "")
If opcoes.Exists("respostas") Then
  If opcoes("respostas") <> "" Then operador.EmOrdem opcoes("respostas")
End If

If acao = "reiniciar-pdv" Then
  ' Cada execucao ja e o PDV aberto de novo: nada a fazer alem de abrir.
  acao = "abrir"
End If

' --- o PDV abre -----------------------------------------------------------------
Set vexa = CreateObject("Vexa.zorVexa")
On Error Resume Next
WScript.ConnectObject vexa, "tef_"
If Err.Number <> 0 Then
  Err.Clear
  If Opcao("eventos", "") = "" Then
    Sair 4, "Erro: este cscript nao liga os eventos do controle (perguntas ao operador); informe eventos=PROGID"
  End If
  Set ponte = CreateObject(Opcao("eventos", ""))
  If Err.Number = 0 Then ponte.Conectar vexa, operador
  If Err.Number <> 0 Then Sair 4, "Erro: os eventos do controle nao foram ligados: " & Err.Description
End If
On Error GoTo 0

vexa.Config.CNPJ = "12345678000199"
vexa.Config.NumeroPDV = 1
vexa.Config.ChaveAutenticacao = "chave-homologacao"
vexa.Config.TempoEspera = 0
vexa.Impressao.ImpressaoAutomatica = False   ' o PDV imprime (Imprimir)
vexa.Impressao.NomeImpressora = Opcao("impressora", "VEXA-HOMOLOGACAO")
vexa.Impressao.ModeloRtm = Opcao("modelo", ModeloPadrao())

' Operacoes que nunca voltaram ao PDV: mostradas ao operador e reconhecidas.
Dim op
Set registro = CreateObject("Vexa.zorVexaOperacoes")
registro.Vincular vexa
For Each op In registro.OperacoesInterrompidas
  Mostrar "Operacao interrompida: " & op.Tipo & " de " & op.Valor & " em " & op.Inicio & _
          " (controle " & op.NumeroControle & ", no provedor: " & op.EstadoNoProvedor & ")"
  registro.ReconhecerOperacaoInterrompida op.Id
Next

On Error Resume Next
vexa.Autenticar
If Err.Number <> 0 Then FalhaDoVexa "Autenticar"
Mostrar "Autenticacao: " & vexa.MensagemIteracao

Dim recibo, n, valores
Select Case acao
  Case "abrir", "autenticar"
  Case "pagar"
    recibo = vexa.Pagar(Valor(Opcao("valor", "")), CLng(Opcao("parcelas", "1")), Forma(Opcao("forma", "credito")))
    If Err.Number <> 0 Then FalhaDoVexa "Pagar"
    MostrarResultado "Pagamento", recibo
  Case "multicartoes"
    valores = Split(Replace(Opcao("valores", ""), ";", "+"), "+")
    If UBound(valores) < 1 Then Sair 4, "Erro: multicartoes precisa de valores=V1+V2..."
    vexa.MultiTef.Iniciar UBound(valores) + 1
    If Err.Number <> 0 Then FalhaDoVexa "MultiTef.Iniciar"
    For n = 0 To UBound(valores)
      recibo = vexa.Pagar(Valor(valores(n)), CLng(Opcao("parcelas", "1")), Forma(Opcao("forma", "credito")))
      If Err.Number <> 0 Then FalhaDoVexa "Pagar (cartao " & (n + 1) & ")"
      MostrarResultado "Cartao " & (n + 1), recibo
      If Not Aprovado(recibo) Then Exit For
    Next
  Case "cancelar"
    recibo = vexa.Cancelar(Opcao("senha", "1234"), Opcao("controle", ""))
    If Err.Number <> 0 Then FalhaDoVexa "Cancelar"
    MostrarResultado "Cancelamento", recibo
  Case "reimprimir"
    recibo = vexa.Reimprimir(1, Opcao("controle", ""))
    If Err.Number <> 0 Then FalhaDoVexa "Reimprimir"
    MostrarResultado "Reimpressao", recibo
  Case Else
    Sair 4, "Erro: acao desconhecida: " & acao
End Select
On Error GoTo 0

If saida <> 0 Then Sair saida, "FAIL: o passo " & acao & " teve perguntas sem resposta do operador"
Mostrar "OK: " & acao
