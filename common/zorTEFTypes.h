// Enumerations shared by the engine, its settings and the automation layer.
// Each is stored in the width the automation layer hands over, so values
// outside the named members can be held (and are handled where it matters).
#pragma once

#include <cstdint>

namespace vexa {

// Payment kind.
enum TPagamento : std::int32_t { pgCredito = 0, pgDebito = 1, pgCrediario = 2 };
// Receipt copy asked of a reprint.
enum TVia : std::int32_t { vTodasVias = 1, vCliente = 2, vLoja = 3 };
// Data typed on the PIN pad.
enum TInformacaoPinPad : std::int32_t { inCPF = 0, inTelefone = 1, inSenha = 2 };
// Export file format (one byte).
enum TModoExportacao : std::uint8_t { meTXT = 0, mePDF = 1 };
// What automatic printing does (one byte).
enum TModoImpressao : std::uint8_t { miImprimir = 0, miExportar = 1 };
// Who finances a credit payment's instalments (one byte; 0 = never set).
enum TParcelamento : std::uint8_t { pAdmin = 1, pLoja = 2 };

}  // namespace vexa
