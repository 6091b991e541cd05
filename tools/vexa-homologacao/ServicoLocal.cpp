/*
 * Checks that a vexa-servidor on the loopback answers its configuration request for the given
 * token. The URL is checked against a pattern, one HTTP/1.1 GET is sent over a Boost.Beast stream,
 * and the reply is judged by its status and its JSON body. Every failure, including any exception,
 * becomes a Portuguese reason string.
 */
#include "tools/vexa-homologacao/ServicoLocal.h"

#include <chrono>
#include <regex>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace vexa::homologacao {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

std::string ConferirServico(const std::string& url, const std::string& token) {
  static const std::regex forma(R"(^http://(127\.0\.0\.1|localhost):(\d{1,5})/?$)");
  std::smatch m;
  if (!std::regex_match(url, m, forma)) return "endereço inválido (use http://127.0.0.1:PORTA)";
  const std::string host = m[1].str(), porta = m[2].str();
  try {
    boost::asio::io_context io;
    tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    // One 10-second deadline covers the connect, the write and the read that follow.
    stream.expires_after(std::chrono::seconds(10));
    stream.connect(resolver.resolve(host == "localhost" ? "127.0.0.1" : host, porta));
    http::request<http::empty_body> pedido{http::verb::get, "/v1/configuracao", 11};
    // The Host header keeps the name as given, even when localhost was connected as 127.0.0.1.
    pedido.set(http::field::host, host + ":" + porta);
    pedido.set(http::field::authorization, "Bearer " + token);
    http::write(stream, pedido);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // A body over 1 MiB makes the read throw, which is reported as no answer.
    parser.body_limit(1024 * 1024);
    http::read(stream, buffer, parser);
    const auto& resposta = parser.get();
    beast::error_code ignorado;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignorado);
    if (resposta.result_int() != 200)
      return "o serviço respondeu HTTP " + std::to_string(resposta.result_int()) +
             (resposta.result_int() == 401 ? " (o token não é o deste serviço)" : "");
    const nlohmann::json corpo = nlohmann::json::parse(resposta.body(), nullptr, false);
    if (!corpo.is_object() || !corpo.contains("TEF")) return "a resposta não é a configuração do vexa-servidor";
    return "";
  } catch (const std::exception& e) {
    return std::string("o serviço não respondeu (") + e.what() + ")";
  }
}

}  // namespace vexa::homologacao
