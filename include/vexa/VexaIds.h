// The fixed identifiers of the automation library "Vexa" 1.0: the GUIDs of
// the library, of every interface and of every coclass, the ProgIDs and the
// dispatch identifiers (DISPIDs) of every member.
//
// These values are published to POS programs (registry, type library,
// compiled clients). They were chosen once and must never change.
//
// Self-contained: needs only the standard library, so it can be installed
// with the public header.
#pragma once

#include <cstdint>

namespace vexa::automation {

// A GUID laid out as the platform's GUID structure.
struct TGuid {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  friend constexpr bool operator==(const TGuid& a, const TGuid& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
      if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
  }
};

// --- library -------------------------------------------------------------------
// {9E95D160-4A89-4ED7-9EE9-C5CFEC187F4D}
inline constexpr TGuid LIBID_Vexa = {0x9e95d160, 0x4a89, 0x4ed7, {0x9e, 0xe9, 0xc5, 0xcf, 0xec, 0x18, 0x7f, 0x4d}};
inline constexpr std::uint16_t kVexaMajorVersion = 1;
inline constexpr std::uint16_t kVexaMinorVersion = 0;

// --- interfaces ------------------------------------------------------------------
// {0E82D557-0630-4C5D-9357-E83289EB2F9D}
inline constexpr TGuid IID_IzorVexa = {0x0e82d557, 0x0630, 0x4c5d, {0x93, 0x57, 0xe8, 0x32, 0x89, 0xeb, 0x2f, 0x9d}};
// The event dispinterface. {33977236-FAD0-4DA3-A669-724E749DC289}
inline constexpr TGuid DIID_IzorVexaEvents = {0x33977236, 0xfad0, 0x4da3, {0xa6, 0x69, 0x72, 0x4e, 0x74, 0x9d, 0xc2, 0x89}};
// {37AD2E3C-3EB5-4E6D-851A-90CCFECF1E91}
inline constexpr TGuid IID_IzorTefConfig = {0x37ad2e3c, 0x3eb5, 0x4e6d, {0x85, 0x1a, 0x90, 0xcc, 0xfe, 0xcf, 0x1e, 0x91}};
// {BDB7FC07-A3D7-49F6-A872-A816FA780B1E}
inline constexpr TGuid IID_IzorTefMultiTef = {0xbdb7fc07, 0xa3d7, 0x49f6, {0xa8, 0x72, 0xa8, 0x16, 0xfa, 0x78, 0x0b, 0x1e}};
// {629523B9-E245-4BC0-903F-3C0E5AF717D2}
inline constexpr TGuid IID_IzorTefCartao = {0x629523b9, 0xe245, 0x4bc0, {0x90, 0x3f, 0x3c, 0x0e, 0x5a, 0xf7, 0x17, 0xd2}};
// {FB1ACDCA-52D3-4327-BBDE-B79A2F458681}
inline constexpr TGuid IID_IzorTefImpressao = {0xfb1acdca, 0x52d3, 0x4327, {0xbb, 0xde, 0xb7, 0x9a, 0x2f, 0x45, 0x86, 0x81}};
// {AC9DEFBB-9896-4625-97B9-6F1BDBBD049C}
inline constexpr TGuid IID_IRetornoLojista = {0xac9defbb, 0x9896, 0x4625, {0x97, 0xb9, 0x6f, 0x1b, 0xdb, 0xbd, 0x04, 0x9c}};
// {0533CE63-E976-432E-86AE-0001F670416F}
inline constexpr TGuid IID_IRetornoCliente = {0x0533ce63, 0xe976, 0x432e, {0x86, 0xae, 0x00, 0x01, 0xf6, 0x70, 0x41, 0x6f}};
// {DCC66469-B9D3-4416-90F6-81E98E7A7A59}
inline constexpr TGuid IID_IzorRespostaOperacaoAprovada = {
    0xdcc66469, 0xb9d3, 0x4416, {0x90, 0xf6, 0x81, 0xe9, 0x8e, 0x7a, 0x7a, 0x59}};
// The operations left open by ended processes (an interface of its own: the
// interfaces above never change). {D793FFA9-5639-42F7-BA20-67B554AC3C4E}
inline constexpr TGuid IID_IzorVexaOperacoes = {
    0xd793ffa9, 0x5639, 0x42f7, {0xba, 0x20, 0x67, 0xb5, 0x54, 0xac, 0x3c, 0x4e}};
// One operation left open, an item of IzorVexaOperacoes.OperacoesInterrompidas.
// {4F828170-FC9D-410A-9DAB-1754D14374E6}
inline constexpr TGuid IID_IzorOperacaoInterrompida = {0x4f828170, 0xfc9d, 0x410a, {0x9d, 0xab, 0x17, 0x54, 0xd1, 0x43, 0x74, 0xe6}};
// The printing object with the state of the last operation's printing
// (IzorTefImpressao, which never changes, plus UltimoErro).
// {41ADCE63-123B-4DFA-96A4-ADE20EAF0C3D}
inline constexpr TGuid IID_IzorTefImpressao2 = {0x41adce63, 0x123b, 0x4dfa, {0x96, 0xa4, 0xad, 0xe2, 0x0e, 0xaf, 0x0c, 0x3d}};

// --- coclasses -------------------------------------------------------------------
// {6CE1D8EB-6F66-4538-A925-8A78F52E5B20}
inline constexpr TGuid CLSID_zorVexa = {0x6ce1d8eb, 0x6f66, 0x4538, {0xa9, 0x25, 0x8a, 0x78, 0xf5, 0x2e, 0x5b, 0x20}};
// {FEB05F36-69BD-43C7-9241-90B952A4E3FA}
inline constexpr TGuid CLSID_zorTefConfigX = {0xfeb05f36, 0x69bd, 0x43c7, {0x92, 0x41, 0x90, 0xb9, 0x52, 0xa4, 0xe3, 0xfa}};
// {45253A4A-A54B-4916-9C93-2C9C970384B4}
inline constexpr TGuid CLSID_zorTefMultVexa = {0x45253a4a, 0xa54b, 0x4916, {0x9c, 0x93, 0x2c, 0x9c, 0x97, 0x03, 0x84, 0xb4}};
// {1A5355E9-A8E6-4E87-9AD9-D840D6D50498}
inline constexpr TGuid CLSID_zorTefCartaoX = {0x1a5355e9, 0xa8e6, 0x4e87, {0x9a, 0xd9, 0xd8, 0x40, 0xd6, 0xd5, 0x04, 0x98}};
// {B6440664-BE77-4B82-AE26-19313D21DB05}
inline constexpr TGuid CLSID_zorTefImpressaoX = {
    0xb6440664, 0xbe77, 0x4b82, {0xae, 0x26, 0x19, 0x31, 0x3d, 0x21, 0xdb, 0x05}};
// {59ADAFFA-7914-4235-A1C2-EC1FB51457D6}
inline constexpr TGuid CLSID_zorRetornoLojistaX = {
    0x59adaffa, 0x7914, 0x4235, {0xa1, 0xc2, 0xec, 0x1f, 0xb5, 0x14, 0x57, 0xd6}};
// {6D3D8AD1-2574-4740-AED7-0A439C4E3464}
inline constexpr TGuid CLSID_zorRetornoClienteX = {
    0x6d3d8ad1, 0x2574, 0x4740, {0xae, 0xd7, 0x0a, 0x43, 0x9c, 0x4e, 0x34, 0x64}};
// {486A56C4-9B6B-4B82-8248-97BF9C60B610}
inline constexpr TGuid CLSID_zorRespostaOperacaoAprovadaX = {
    0x486a56c4, 0x9b6b, 0x4b82, {0x82, 0x48, 0x97, 0xbf, 0x9c, 0x60, 0xb6, 0x10}};
// {C260E350-F53B-443D-8751-D6CCB116FEFA}
inline constexpr TGuid CLSID_zorVexaOperacoes = {0xc260e350, 0xf53b, 0x443d, {0x87, 0x51, 0xd6, 0xcc, 0xb1, 0x16, 0xfe, 0xfa}};
// Not creatable: the items OperacoesInterrompidas hands out.
// {ACED0109-356A-4BB4-A01B-CF7AF2C87BB1}
inline constexpr TGuid CLSID_zorOperacaoInterrompidaX = {0xaced0109, 0x356a, 0x4bb4, {0xa0, 0x1b, 0xcf, 0x7a, 0xf2, 0xc8, 0x7b, 0xb1}};

// --- ProgIDs (library name, a dot, coclass name) -----------------------------------
inline constexpr char16_t kProgId_zorVexa[] = u"Vexa.zorVexa";
inline constexpr char16_t kProgId_zorTefConfigX[] = u"Vexa.zorTefConfigX";
inline constexpr char16_t kProgId_zorTefMultVexa[] = u"Vexa.zorTefMultVexa";
inline constexpr char16_t kProgId_zorTefCartaoX[] = u"Vexa.zorTefCartaoX";
inline constexpr char16_t kProgId_zorTefImpressaoX[] = u"Vexa.zorTefImpressaoX";
inline constexpr char16_t kProgId_zorRetornoLojistaX[] = u"Vexa.zorRetornoLojistaX";
inline constexpr char16_t kProgId_zorRetornoClienteX[] = u"Vexa.zorRetornoClienteX";
inline constexpr char16_t kProgId_zorRespostaOperacaoAprovadaX[] = u"Vexa.zorRespostaOperacaoAprovadaX";
inline constexpr char16_t kProgId_zorVexaOperacoes[] = u"Vexa.zorVexaOperacoes";

// --- DISPIDs ------------------------------------------------------------------------
using TDispId = std::int32_t;

// IzorVexa (member order: 201..215, 217, 218, 220, 219, 221).
namespace dispid_IzorVexa {
inline constexpr TDispId LoadConfig = 201;
inline constexpr TDispId SaveConfig = 202;
inline constexpr TDispId CheckConfig = 203;
inline constexpr TDispId Cancelar = 204;
inline constexpr TDispId Pagar = 205;
inline constexpr TDispId Reimprimir = 206;
inline constexpr TDispId Exportar = 207;
inline constexpr TDispId InformacaoPinPad = 208;
inline constexpr TDispId GetRetornoLojista = 209;
inline constexpr TDispId GetRetornoCliente = 210;
inline constexpr TDispId Config = 211;
inline constexpr TDispId MultiTef = 212;
inline constexpr TDispId Cartao = 213;
inline constexpr TDispId UltimoNumeroControle = 214;
inline constexpr TDispId Impressao = 215;
inline constexpr TDispId Versao = 217;
inline constexpr TDispId Autenticar = 218;
inline constexpr TDispId MensagemIteracao = 220;
inline constexpr TDispId RespostaOperacaoAprovada = 219;
inline constexpr TDispId Imprimir = 221;
}  // namespace dispid_IzorVexa

// IzorVexaEvents.
namespace dispid_IzorVexaEvents {
inline constexpr TDispId OnProgress = 201;
inline constexpr TDispId OnParametrosRequisitados = 202;
}  // namespace dispid_IzorVexaEvents

// IzorTefConfig: the first five are the automatic 0x6002xxxx numbers.
namespace dispid_IzorTefConfig {
inline constexpr TDispId CNPJ = 0x60020000;
inline constexpr TDispId NumeroPDV = 0x60020002;
inline constexpr TDispId ChaveAutenticacao = 0x60020004;
inline constexpr TDispId DiretorioLog = 0x60020006;
inline constexpr TDispId TempoEspera = 0x60020008;
inline constexpr TDispId AbrirPopUpNativo = 201;
inline constexpr TDispId ExibirMensagemGpplus = 202;
}  // namespace dispid_IzorTefConfig

namespace dispid_IzorTefMultiTef {
inline constexpr TDispId Iniciar = 201;
inline constexpr TDispId ConfirmarPagamentos = 202;
inline constexpr TDispId CancelarPagamentos = 203;
}  // namespace dispid_IzorTefMultiTef

namespace dispid_IzorTefCartao {
inline constexpr TDispId CreditoDataVencimento = 201;
inline constexpr TDispId NumeroCartao = 202;
inline constexpr TDispId CreditoTipoParcelamento = 203;
inline constexpr TDispId CrediarioDataVencimento = 204;
inline constexpr TDispId CrediarioDiaParcela = 205;
inline constexpr TDispId CreditoCodigoSeguranca = 206;
}  // namespace dispid_IzorTefCartao

namespace dispid_IzorTefImpressao {
inline constexpr TDispId NomeImpressora = 201;
inline constexpr TDispId ModeloRtm = 202;
inline constexpr TDispId DiretorioImpressao = 203;
inline constexpr TDispId ModoExportacao = 204;
inline constexpr TDispId ModoImpressao = 205;
inline constexpr TDispId ImpressaoAutomatica = 206;
}  // namespace dispid_IzorTefImpressao

// IzorTefImpressao2: the members of IzorTefImpressao, then these.
namespace dispid_IzorTefImpressao2 {
inline constexpr TDispId UltimoErro = 207;
}  // namespace dispid_IzorTefImpressao2

// IRetornoLojista and IRetornoCliente alike.
namespace dispid_IRetorno {
inline constexpr TDispId Bandeira = 201;
inline constexpr TDispId DataHora = 202;
inline constexpr TDispId Valor = 203;
inline constexpr TDispId NumeroControle = 204;
}  // namespace dispid_IRetorno

namespace dispid_IzorRespostaOperacaoAprovada {
inline constexpr TDispId CodigoAutorizacaoAdquirente = 201;
inline constexpr TDispId CupomCliente = 202;
inline constexpr TDispId CupomLojista = 203;
inline constexpr TDispId CupomReduzido = 204;
inline constexpr TDispId NomeAdquirente = 205;
inline constexpr TDispId NomeBandeiraCartao = 206;
inline constexpr TDispId NumeroControle = 207;
inline constexpr TDispId DataHoraAutorizacao = 208;
inline constexpr TDispId CodigoBandeiraCartao = 209;
inline constexpr TDispId NumeroCartaoCliente = 210;
inline constexpr TDispId NumeroAfiliacao = 211;
}  // namespace dispid_IzorRespostaOperacaoAprovada

namespace dispid_IzorVexaOperacoes {
inline constexpr TDispId Vincular = 201;
inline constexpr TDispId ReferenciaOperacao = 202;
inline constexpr TDispId OperacoesInterrompidas = 203;
inline constexpr TDispId ReconhecerOperacaoInterrompida = 204;
}  // namespace dispid_IzorVexaOperacoes

namespace dispid_IzorOperacaoInterrompida {
inline constexpr TDispId Id = 201;
inline constexpr TDispId Tipo = 202;
inline constexpr TDispId Valor = 203;
inline constexpr TDispId Parcelas = 204;
inline constexpr TDispId Forma = 205;
inline constexpr TDispId Inicio = 206;
inline constexpr TDispId Processo = 207;
inline constexpr TDispId Referencia = 208;
inline constexpr TDispId NumeroControle = 209;
inline constexpr TDispId Original = 210;
inline constexpr TDispId EstadoNoProvedor = 211;
inline constexpr TDispId Comprovante = 212;
}  // namespace dispid_IzorOperacaoInterrompida

}  // namespace vexa::automation
