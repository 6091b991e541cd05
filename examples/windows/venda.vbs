' Uma venda no cartao de credito com o Vexa, de um script (cscript venda.vbs).
' Precisa de Vexa.dll registrado (regsvr32 Vexa.dll) e de um provedor: o
' cliente TEF do provedor instalado ou, para testar sem ele, o simulador
' (regsvr32 VexaSimulador.dll). Troque CNPJ, PDV e chave pelos seus.
Option Explicit
Dim vexa, recibo, via, controle, estorno

Set vexa = CreateObject("Vexa.zorVexa")
vexa.Config.CNPJ = "12345678000199"
vexa.Config.NumeroPDV = 1
vexa.Config.ChaveAutenticacao = "minha-chave"
vexa.Config.TempoEspera = 0
vexa.Impressao.ImpressaoAutomatica = False   ' o programa imprime o comprovante

vexa.Autenticar
WScript.Echo "Autenticacao: " & vexa.MensagemIteracao

' Dados do cartao informados antes: o Vexa responde sozinho as perguntas
' do provedor; as outras chegam ao evento OnParametrosRequisitados.
vexa.Cartao.NumeroCartao = "4111111111111111"
vexa.Cartao.CreditoDataVencimento = "1249"
vexa.Cartao.CreditoCodigoSeguranca = "123"

' Aprovado, o resultado e o comprovante (as duas vias); negado, uma linha
' "codigo,motivo".
recibo = vexa.Pagar(25.9, 1, 0)          ' 0 = credito, 1 = debito, 2 = crediario
If InStr(recibo, vbCrLf) = 0 Then
  WScript.Echo "Pagamento negado: " & recibo
  WScript.Quit 1
End If
WScript.Echo recibo
Set via = vexa.GetRetornoCliente(recibo)
controle = via.NumeroControle
WScript.Echo "Bandeira " & via.Bandeira & ", valor " & via.Valor & ", controle " & controle

' Cancelamento com a senha do administrador (a do simulador e 1234).
estorno = vexa.Cancelar("1234", controle)
If InStr(estorno, vbCrLf) = 0 Then
  WScript.Echo "Cancelamento negado: " & estorno
  WScript.Quit 1
End If
WScript.Echo "OK: venda " & controle & " aprovada e cancelada (estorno " & _
             vexa.GetRetornoCliente(estorno).NumeroControle & ")"
