// The local vexa-servidor the POS uses (integration "http"): before a
// session the kit asks it for its configuration with the POS's token, so a
// session never starts against a service that is not there or not that one.
#pragma once

#include <string>

namespace vexa::homologacao {

// GET /v1/configuracao at `url` ("http://127.0.0.1:PORT" or
// "http://localhost:PORT") with `token` as the bearer token. Returns "" when
// it answered 200 with a JSON object holding the section TEF; otherwise the
// reason (Portuguese; never the token).
std::string ConferirServico(const std::string& url, const std::string& token);

}  // namespace vexa::homologacao
