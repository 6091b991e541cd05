// relatorio.html: the report as one self-contained, printable page.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexa::homologacao {

// `texto` safe as HTML text and attribute value: & < > " ' as entities,
// control characters (but line feed and tab) and invalid UTF-8 as U+FFFD.
std::string EscaparHtml(std::string_view texto);

// The page of the report document `relatorio` (the shape of relatorio.json):
// header, summary, table of cases, one section per case (checks with their
// evidence, receipts as pictures, what the operator declared apart),
// invariants, hash list and what the package proves. No script, no event
// attribute, no external resource; every text from the document escaped.
std::string PaginaDoRelatorio(const nlohmann::json& relatorio);

}  // namespace vexa::homologacao
