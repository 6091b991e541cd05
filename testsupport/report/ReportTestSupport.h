// Helpers shared by the report component's tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Env.h"
#include "platform/Text.h"
#include "testsupport/RunCommand.h"

namespace vexa::report::testing {

using vexa::testing::RunCommand;

// Copies the shipped receipt template to `dir`Impressao/tef.rtm, where the
// print settings' default report file points. False when the folder cannot
// be made.
inline bool InstalarModeloPadrao(const std::u16string& dir) {
  auto* env = platform::CurrentEnv();
  if (!env->CreateDirectories(dir + u"Impressao")) return false;
  env->ReplaceFileAtomically(dir + u"Impressao/tef.rtm",
                             env->ReadFile(platform::FromUtf8(VEXA_SOURCE_DIR "/Impressao/tef.rtm")));
  return true;
}

// A JSON string written the way the report-data serialiser writes it: only
// NUL, quotation mark, solidus and reverse solidus escaped.
inline std::u16string JsonString(const std::u16string& s) {
  std::u16string out = u"\"";
  for (char16_t c : s) {
    switch (c) {
      case 0: out += u"\\u0000"; break;
      case u'"': out += u"\\\""; break;
      case u'/': out += u"\\/"; break;
      case u'\\': out += u"\\\\"; break;
      default: out += c;
    }
  }
  return out + u"\"";
}

inline std::u16string FieldJson(const std::u16string& name, const std::u16string& value, int size = 500) {
  std::u16string digits;
  for (char c : std::to_string(size)) digits += static_cast<char16_t>(c);
  return u"{\"Name\":" + JsonString(name) + u",\"Value\":" + JsonString(value) + u",\"Size\":" + digits +
         u",\"Type\":\"string\"}";
}

// The print data of one receipt: dataset "Dados", one record with the
// fields "ViaCliente" and "ViaEstabelecimento".
inline std::u16string DadosJson(const std::u16string& cliente, const std::u16string& estabelecimento) {
  return u"[{\"Items\":[[" + FieldJson(u"ViaCliente", cliente) + u"," +
         FieldJson(u"ViaEstabelecimento", estabelecimento) + u"]],\"Name\":\"Dados\"}]";
}

// Splits on LF, dropping a CR before it and trailing spaces.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A receipt's two copies, with accents, a solidus, a quotation mark and a
// reverse solidus, lines separated by CR LF.
inline const std::u16string kViaCliente =
    u"           CAPPTA CARTOES\r\n"
    u"            VIA CLIENTE\r\n"
    u"LOJA ZÓRION LTDA - SÃO JOÃO\r\n"
    u"CNPJ: 12.345.678/0001-90\r\n"
    u"MASTERCARD - CRÉDITO À VISTA\r\n"
    u"CARTÃO: ************1234\r\n"
    u"DATA: 12/12/2026 14:35:08\r\n"
    u"VALOR: R$ 10,50\r\n"
    u"CONTROLE=00000000042\r\n"
    u"\"TRANSAÇÃO APROVADA\" (ç ã õ é ü)\r\n"
    u"AUT. C:\\PDV\\01";
inline const std::u16string kViaEstabelecimento =
    u"           CAPPTA CARTOES\r\n"
    u"            VIA LOJISTA\r\n"
    u"LOJA ZÓRION LTDA - SÃO JOÃO\r\n"
    u"MASTERCARD - CRÉDITO À VISTA\r\n"
    u"VALOR: R$ 10,50\r\n"
    u"CONTROLE=00000000042\r\n"
    u"ASSINATURA: ____________________";

}  // namespace vexa::report::testing
