// The provider's client as Vexa.dll expects to find it: the classes the
// provider publishes (CLSIDs), the names of its interfaces, the identities of
// the four interfaces whose identities it publishes, and, for every member
// the engine calls, its name, its vtable slot (IDispatch's seven first) and
// the types of its parameters and result.
//
// Nothing else of the provider is known in advance: the identities of the
// other interfaces and the DISPIDs of every member are read from the
// provider's own type information (ProviderBinding.h), and a member is called
// only after its entry here has been checked against that information.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>

namespace vexa::provider::com::ligacao {

// A parameter or result type. Objeto: a reference to one of the provider's
// objects (`TMembro::objeto` names its interface).
enum class TTipo : unsigned char { Nenhum, Texto, Inteiro, Real, Logico, Data, Objeto };

struct TMembro {
  const wchar_t* nome;
  int slot;
  std::array<TTipo, 3> parametros;  // in order; Nenhum ends the list
  TTipo resultado;                  // Nenhum: no value
  const wchar_t* objeto = nullptr;  // the interface of the object parameter or result
};

struct TInterface {
  const wchar_t* nome;
  const GUID* publicado;  // null: the provider publishes no identity for it
  const TMembro* membros;
  std::size_t quantos;
};

// The interfaces, in the order of kInterfaces.
enum TInterfaceId {
  kIClienteCappta,
  kIConfiguracoes,
  kIDetalhesCredito,
  kIDetalhesCrediario,
  kIRequisicaoInformacaoPinpad,
  kIProviderIteration,
  kIRespostaOperacaoAprovada,
  kIProviderDenial,
  kIProviderMessage,
  kIProviderQuestion,
  kIProviderQuery,
  kQuantasInterfaces
};

// Members, by their index in their interface's table.
enum TMembroCliente {
  StartCancellation,
  StartDebitPayment,
  StartStoreCreditPayment,
  StartCreditPayment,
  StartReprint,
  StartReprintLast,
  StartMultiCardSession,
  ConfirmPayments,
  UndoPayments,
  SendAnswer,
  Authenticate,
  NextIteration,
  ReadPinPad,
  ApplySettings
};
enum TMembroDetalhesCredito { SetInstallmentsEnabled, SetFinancingType, SetInstallmentCount };
enum TMembroResposta {
  CodigoAutorizacaoAdquirente,
  CupomCliente,
  CupomLojista,
  CupomReduzido,
  DataHoraAutorizacao,
  NomeAdquirente,
  NomeBandeiraCartao,
  NumeroControle,
  CodigoBandeiraCartao,
  NumeroCartaoCliente,
  NumeroAfiliacao
};
enum TMembroNegacao { Code, Reason };
// The single member of IConfiguracoes, IDetalhesCrediario,
// IRequisicaoInformacaoPinpad, IProviderIteration, IProviderMessage,
// IProviderQuestion and IProviderQuery.
constexpr int kUnico = 0;

namespace layout {
using T = TTipo;
constexpr T N = T::Nenhum, S = T::Texto, I = T::Inteiro, R = T::Real, B = T::Logico, D = T::Data, O = T::Objeto;

inline constexpr TMembro kCliente[] = {
    {L"StartCancellation", 7, {S, S, N}, I},
    {L"StartDebitPayment", 8, {R, N, N}, I},
    {L"StartStoreCreditPayment", 9, {R, O, N}, I, L"IDetalhesCrediario"},
    {L"StartCreditPayment", 10, {R, O, N}, I, L"IDetalhesCredito"},
    {L"StartReprint", 11, {S, I, N}, I},
    {L"StartReprintLast", 12, {I, N, N}, I},
    {L"StartMultiCardSession", 13, {I, N, N}, I},
    {L"ConfirmPayments", 14, {N, N, N}, I},
    {L"UndoPayments", 15, {N, N, N}, I},
    {L"SendAnswer", 16, {S, I, N}, I},
    {L"Authenticate", 17, {S, I, S}, I},
    {L"NextIteration", 18, {N, N, N}, O, L"IProviderIteration"},
    {L"ReadPinPad", 19, {O, N, N}, S, L"IRequisicaoInformacaoPinpad"},
    {L"ApplySettings", 20, {O, N, N}, I, L"IConfiguracoes"},
};
inline constexpr TMembro kConfiguracoes[] = {{L"SetShowOwnMessages", 8, {B, N, N}, N}};
inline constexpr TMembro kDetalhesCredito[] = {
    {L"SetInstallmentsEnabled", 8, {B, N, N}, N},
    {L"SetFinancingType", 10, {I, N, N}, N},
    {L"SetInstallmentCount", 12, {I, N, N}, N},
};
inline constexpr TMembro kDetalhesCrediario[] = {{L"SetInstallmentCount", 8, {I, N, N}, N}};
inline constexpr TMembro kRequisicao[] = {{L"SetDataKind", 8, {I, N, N}, N}};
inline constexpr TMembro kIteracao[] = {{L"Kind", 7, {N, N, N}, I}};
inline constexpr TMembro kResposta[] = {
    {L"CodigoAutorizacaoAdquirente", 7, {N, N, N}, S},
    {L"CupomCliente", 8, {N, N, N}, S},
    {L"CupomLojista", 9, {N, N, N}, S},
    {L"CupomReduzido", 10, {N, N, N}, S},
    {L"DataHoraAutorizacao", 11, {N, N, N}, D},
    {L"NomeAdquirente", 12, {N, N, N}, S},
    {L"NomeBandeiraCartao", 13, {N, N, N}, S},
    {L"NumeroControle", 16, {N, N, N}, S},
    {L"CodigoBandeiraCartao", 17, {N, N, N}, I},
    {L"NumeroCartaoCliente", 18, {N, N, N}, S},
    {L"NumeroAfiliacao", 19, {N, N, N}, S},
};
inline constexpr TMembro kNegacao[] = {{L"Code", 7, {N, N, N}, I}, {L"Reason", 8, {N, N, N}, S}};
inline constexpr TMembro kMensagem[] = {{L"Text", 7, {N, N, N}, S}};
inline constexpr TMembro kPergunta[] = {{L"Text", 7, {N, N, N}, S}};
inline constexpr TMembro kConsulta[] = {{L"Text", 9, {N, N, N}, S}};

// {FCE2A076-A595-41F9-BBE9-50AEC491BC94}
inline constexpr GUID kIidDenial = {0xfce2a076, 0xa595, 0x41f9, {0xbb, 0xe9, 0x50, 0xae, 0xc4, 0x91, 0xbc, 0x94}};
// {C4410200-F363-4FFA-8D50-C3475CBAB4A6}
inline constexpr GUID kIidMessage = {0xc4410200, 0xf363, 0x4ffa, {0x8d, 0x50, 0xc3, 0x47, 0x5c, 0xba, 0xb4, 0xa6}};
// {DBAB4B16-D117-4C3D-B8E2-AB3E11640AEA}
inline constexpr GUID kIidQuestion = {0xdbab4b16, 0xd117, 0x4c3d, {0xb8, 0xe2, 0xab, 0x3e, 0x11, 0x64, 0x0a, 0xea}};
// {013B67B2-5369-4D45-B3D1-BE6DFC9B969A}
inline constexpr GUID kIidQuery = {0x013b67b2, 0x5369, 0x4d45, {0xb3, 0xd1, 0xbe, 0x6d, 0xfc, 0x9b, 0x96, 0x9a}};

template <std::size_t n>
constexpr TInterface Interface(const wchar_t* nome, const GUID* publicado, const TMembro (&membros)[n]) {
  return {nome, publicado, membros, n};
}
}  // namespace layout

inline constexpr TInterface kInterfaces[kQuantasInterfaces] = {
    layout::Interface(L"IClienteCappta", nullptr, layout::kCliente),
    layout::Interface(L"IConfiguracoes", nullptr, layout::kConfiguracoes),
    layout::Interface(L"IDetalhesCredito", nullptr, layout::kDetalhesCredito),
    layout::Interface(L"IDetalhesCrediario", nullptr, layout::kDetalhesCrediario),
    layout::Interface(L"IRequisicaoInformacaoPinpad", nullptr, layout::kRequisicao),
    layout::Interface(L"IProviderIteration", nullptr, layout::kIteracao),
    layout::Interface(L"IRespostaOperacaoAprovada", nullptr, layout::kResposta),
    layout::Interface(L"IProviderDenial", &layout::kIidDenial, layout::kNegacao),
    layout::Interface(L"IProviderMessage", &layout::kIidMessage, layout::kMensagem),
    layout::Interface(L"IProviderQuestion", &layout::kIidQuestion, layout::kPergunta),
    layout::Interface(L"IProviderQuery", &layout::kIidQuery, layout::kConsulta),
};

// The creatable classes, by the CLSIDs the provider publishes.
// {558C9FB7-207A-4F17-87BA-CAC733D25BC3}
inline constexpr CLSID kClsidClienteCappta = {0x558c9fb7, 0x207a, 0x4f17, {0x87, 0xba, 0xca, 0xc7, 0x33, 0xd2, 0x5b, 0xc3}};
// {0B40CBAD-5E0E-4F3D-B117-541232E9AF64}
inline constexpr CLSID kClsidConfiguracoes = {0x0b40cbad, 0x5e0e, 0x4f3d, {0xb1, 0x17, 0x54, 0x12, 0x32, 0xe9, 0xaf, 0x64}};
// {A9CB4E2F-8B2C-4379-9DBF-7A3642E61AA9}
inline constexpr CLSID kClsidDetalhesCredito = {0xa9cb4e2f, 0x8b2c, 0x4379, {0x9d, 0xbf, 0x7a, 0x36, 0x42, 0xe6, 0x1a, 0xa9}};
// {BA468712-754C-42A3-8609-8A6BE4AE39E9}
inline constexpr CLSID kClsidDetalhesCrediario = {0xba468712, 0x754c, 0x42a3, {0x86, 0x09, 0x8a, 0x6b, 0xe4, 0xae, 0x39, 0xe9}};
// {C2DBA4EC-A426-4E21-9190-E7785DDA6422}
inline constexpr CLSID kClsidRequisicaoInformacaoPinpad = {
    0xc2dba4ec, 0xa426, 0x4e21, {0x91, 0x90, 0xe7, 0x78, 0x5d, 0xda, 0x64, 0x22}};

}  // namespace vexa::provider::com::ligacao
