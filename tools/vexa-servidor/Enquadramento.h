// Strict reading of a request's header (RFC 9112): the raw bytes up to and
// including the blank line that ends it, checked before anything else looks
// at the request. Refused, with 400 unless said otherwise:
//   - a request line other than "METHOD /target HTTP/1.1" (or HTTP/1.0);
//     a target longer than kMaxAlvo bytes gets 414;
//   - a line not ended by CRLF, a bare CR or LF, a control byte (NUL
//     included) or DEL anywhere in the header;
//   - a field line folded onto the next (obs-fold), a field name that is not
//     a token or is followed by a blank before the colon;
//   - more than kMaxCampos fields;
//   - no Host, or a second one; a second Content-Length (even with the same
//     value), Transfer-Encoding, Authorization, Cookie, Origin, Content-Type,
//     Last-Event-ID, Idempotency-Key or Expect;
//   - Content-Length other than decimal digits (no sign, no blanks inside);
//     above `maxCorpo` it gets 413;
//   - Transfer-Encoding other than "chunked", together with Content-Length,
//     or in an HTTP/1.0 request;
//   - Expect other than "100-continue" gets 417.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "tools/vexa-servidor/MensagensHttp.h"

namespace vexa::servidor {

inline constexpr std::size_t kMaxAlvo = 2048;
inline constexpr std::size_t kMaxCampos = 64;

struct FalhaHttp {
  int status = 400;
  std::string motivo;  // Portuguese, ends without a period
};

// The request of header `bruto` (its body still to be read), or why it is refused.
std::variant<Requisicao, FalhaHttp> LerCabecalho(std::string_view bruto, std::size_t maxCorpo);

}  // namespace vexa::servidor
