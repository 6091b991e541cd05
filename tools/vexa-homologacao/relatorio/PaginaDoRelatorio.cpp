/*
 * Turns the report's JSON into one self-contained HTML page: header, summary, case table, one
 * section per case, invariants, evidence hashes and a footer that repeats the limits notice. Every
 * reader goes through Texto, Lista and Objeto, which answer a missing or wrongly typed member with
 * an empty string, array or object, so a partial report still renders. Each piece of text from the
 * JSON passes through EscaparHtml before it enters the page. The case table and the case sections
 * get their anchors from Ancora with the same index into the "casos" list, so the table's links
 * land on the right section.
 */
#include "PaginaDoRelatorio.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace vexa::homologacao {
namespace {

using nlohmann::json;

// The style is embedded so the page needs no other file; the class names here are the ones written
// by Veredito, Resultado and Figura. The print rules start each case on a new page and keep
// receipts, table rows and excerpts whole.
const char kEstilo[] = R"css(
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 10.5pt; color: #111; margin: 2em; }
h1 { font-size: 18pt; margin-bottom: 0.2em; }
h2 { font-size: 14pt; border-bottom: 1px solid #999; margin-top: 1.6em; }
h3 { font-size: 12pt; margin-bottom: 0.3em; }
h4 { font-size: 10.5pt; margin: 0.8em 0 0.3em; }
table { border-collapse: collapse; width: 100%; margin: 0.4em 0; }
th, td { border: 1px solid #bbb; padding: 0.25em 0.45em; text-align: left; vertical-align: top; }
th { background: #eee; }
dl.cabecalho { display: grid; grid-template-columns: max-content auto; gap: 0.15em 1em; }
dl.cabecalho dt { font-weight: bold; }
dl.cabecalho dd { margin: 0; }
.aprovado, .ok { color: #0a6b1f; font-weight: bold; }
.reprovado, .falhou { color: #b00020; font-weight: bold; }
.pulado, .pendente { color: #8a5a00; font-weight: bold; }
.limites { border: 2px solid #8a5a00; background: #fff8e6; padding: 0.6em 1em; }
.declarado { border: 1px dashed #666; background: #f4f4f4; padding: 0.2em 0.8em 0.6em; margin: 0.6em 0; }
.marca { font-style: italic; color: #444; }
pre.trecho { white-space: pre-wrap; word-break: break-all; background: #f6f6f6; border: 1px solid #ddd;
             padding: 0.3em; margin: 0.2em 0 0; font-size: 8.5pt; }
.hash { font-family: "DejaVu Sans Mono", monospace; font-size: 8.5pt; word-break: break-all; }
figure.comprovante { display: inline-block; margin: 0.5em 1em 0.5em 0; vertical-align: top; }
figure.comprovante figcaption { font-size: 8.5pt; color: #444; }
svg.comprovante text { font-family: "DejaVu Sans Mono", "Courier New", monospace; font-size: 12px;
                       white-space: pre; fill: #111; }
@page { size: A4; margin: 14mm; }
@media print {
  body { margin: 0; font-size: 9.5pt; }
  section.caso { break-before: page; }
  figure.comprovante, tr, pre.trecho { break-inside: avoid; }
  .limites, th { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)css";

// Strings come back as they are, and a missing member or null gives an empty string. Any other
// value is dumped compactly, so a number 12 gives "12" and true gives "true"; the replace handler
// puts a replacement character in place of invalid UTF-8 instead of throwing.
std::string Texto(const json& j, const char* chave) {
  if (!j.is_object() || !j.contains(chave)) return {};
  const json& v = j[chave];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Returns a shared static empty array when the member is absent or is not an array, so callers can
// loop without checking; the reference is valid only while `j` lives.
const json& Lista(const json& j, const char* chave) {
  static const json vazia = json::array();
  return j.is_object() && j.contains(chave) && j[chave].is_array() ? j[chave] : vazia;
}

const json& Objeto(const json& j, const char* chave) {
  static const json vazio = json::object();
  return j.is_object() && j.contains(chave) && j[chave].is_object() ? j[chave] : vazio;
}

std::string E(std::string_view s) { return EscaparHtml(s); }

// The verdict of a case or an attempt, with its class.
std::string Veredito(const std::string& estado) {
  // The empty state counts as pending, and an unknown state is shown escaped with the pending
  // class.
  if (estado == "aprovado") return "<span class=\"aprovado\">✓ aprovado</span>";
  if (estado == "reprovado") return "<span class=\"reprovado\">✗ reprovado</span>";
  if (estado == "pulado") return "<span class=\"pulado\">pulado</span>";
  if (estado == "pendente" || estado.empty()) return "<span class=\"pendente\">pendente</span>";
  return "<span class=\"pendente\">" + E(estado) + "</span>";
}

std::string Resultado(const json& v) {
  // Only a real boolean counts: a string "true" or a missing member shows "?".
  if (!v.is_object() || !v.contains("resultado") || !v["resultado"].is_boolean()) {
    return "<span class=\"pendente\">?</span>";
  }
  return v["resultado"].get<bool>() ? "<span class=\"ok\">✓ sim</span>" : "<span class=\"falhou\">✗ não</span>";
}

// The anchor of the case at `indice`: unique even when ids repeat.
std::string Ancora(std::size_t indice, const std::string& id) {
  // The 1-based index keeps anchors unique when ids repeat. Each byte that is not an ASCII letter
  // or digit, including each byte of a UTF-8 character, becomes '_': index 0 and id "H01.a" give
  // "caso-1-H01_a".
  std::string a = "caso-" + std::to_string(indice + 1) + "-";
  for (unsigned char c : id) a.push_back(std::isalnum(c) ? char(c) : '_');
  return a;
}

void Item(std::string& h, const char* rotulo, const std::string& valor) {
  // The label is inserted without escaping, so only literal labels belong here; an empty value
  // shows a dash.
  h += "<dt>" + std::string(rotulo) + "</dt><dd>" + (valor.empty() ? "—" : E(valor)) + "</dd>\n";
}

// Shown twice, in the header and again in the footer.
const char kLimites[] =
    "<div class=\"limites\"><p><strong>O que este pacote prova.</strong> Este pacote é uma evidência, "
    "não uma prova: quem executou o kit controla a máquina em que ele rodou. A lista SHA-256 apenas "
    "liga este relatório aos seus arquivos; não mostra que eles não foram feitos ou alterados. "
    "O provedor que quiser certeza repete os casos que escolher na frente do desenvolvedor, como as "
    "homologações reais fazem.</p></div>\n";

void Cabecalho(std::string& h, const json& r) {
  const json& pdv = Objeto(r, "pdv");
  const json& vexa = Objeto(r, "vexa");
  const json& amb = Objeto(r, "ambiente");
  const json& kit = Objeto(r, "kit");
  std::string nomePdv = Texto(pdv, "nome");
  h += "<header>\n<h1>Relatório de homologação TEF — " + (nomePdv.empty() ? std::string("PDV") : E(nomePdv)) +
       "</h1>\n<dl class=\"cabecalho\">\n";
  Item(h, "PDV", Texto(pdv, "nome") + " " + Texto(pdv, "versao"));
  Item(h, "SHA-256 do executável", Texto(pdv, "executavel_sha256"));
  Item(h, "CNPJ da software house", Texto(pdv, "cnpj_software_house"));
  Item(h, "Vexa", Texto(vexa, "versao") + " — integração " + Texto(vexa, "integracao") + ", " +
                     Texto(vexa, "bitness") + " bits");
  Item(h, "Simulador", Texto(vexa, "simulador"));
  Item(h, "Kit", Texto(kit, "versao") + " (casos " + Texto(kit, "casos") + ")");
  Item(h, "Sistema", Texto(amb, "so"));
  Item(h, "Máquina", Texto(amb, "maquina"));
  Item(h, "Início", Texto(amb, "inicio"));
  Item(h, "Fim", Texto(amb, "fim"));
  Item(h, "Operador", Texto(amb, "operador"));
  Item(h, "Acionador", Texto(amb, "acionador"));
  // Only a boolean true means no attestation; a missing member or any other value gives the "com
  // atestado" text.
  bool semAtestado = amb.contains("sem_atestado") && amb["sem_atestado"].is_boolean() && amb["sem_atestado"].get<bool>();
  Item(h, "Atestados", semAtestado ? "sem atestado: nenhuma pergunta foi feita ao operador"
                                    : "com atestado: o operador respondeu ao que só ele pode ver");
  h += "</dl>\n";
  h += kLimites;
  h += "</header>\n";
}

void Resumo(std::string& h, const json& r) {
  const json& resumo = Objeto(r, "resumo");
  // A missing count shows "0"; a numeric count is turned into text by Texto.
  auto n = [&](const char* k) { return resumo.contains(k) ? Texto(resumo, k) : std::string("0"); };
  h += "<section id=\"resumo\">\n<h2>Resumo</h2>\n<table>\n<tr><th>Aprovados</th><th>Reprovados</th>"
       "<th>Pulados</th><th>Pendentes</th></tr>\n<tr><td class=\"aprovado\">" + E(n("aprovados")) +
       "</td><td class=\"reprovado\">" + E(n("reprovados")) + "</td><td class=\"pulado\">" + E(n("pulados")) +
       "</td><td class=\"pendente\">" + E(n("pendentes")) + "</td></tr>\n</table>\n";
  int falhas = 0;
  for (const json& inv : Lista(r, "invariantes")) {
    // The comparison with false holds only for a boolean false, so a missing or non-boolean result
    // is not counted as a failure.
    if (inv.is_object() && inv.contains("resultado") && inv["resultado"] == false) ++falhas;
  }
  h += falhas == 0 ? "<p>Todas as invariantes foram cumpridas.</p>\n"
                   : "<p class=\"reprovado\">" + std::to_string(falhas) +
                         " invariante(s) não cumprida(s): veja a seção Invariantes.</p>\n";
  h += "</section>\n";
}

void TabelaDeCasos(std::string& h, const json& r) {
  h += "<section id=\"casos\">\n<h2>Casos</h2>\n<table>\n<tr><th>Caso</th><th>Título</th><th>Resultado</th>"
       "<th>Tentativas</th></tr>\n";
  const json& casos = Lista(r, "casos");
  for (std::size_t i = 0; i < casos.size(); ++i) {
    const json& c = casos[i];
    std::string id = Texto(c, "id");
    h += "<tr><td><a href=\"#" + E(Ancora(i, id)) + "\">" + E(id) + "</a></td><td>" + E(Texto(c, "titulo")) +
         "</td><td>" + Veredito(Texto(c, "estado")) + "</td><td>" + std::to_string(Lista(c, "tentativas").size()) +
         "</td></tr>\n";
  }
  h += "</table>\n</section>\n";
}

// A receipt drawn as a paper slip: its lines in a monospaced font.
std::string Figura(const std::string& texto) {
  // Splits on '\n', drops a trailing '\r' from each line, then drops trailing empty lines; an
  // empty text leaves no lines.
  std::vector<std::string> linhas;
  for (std::size_t i = 0; i <= texto.size();) {
    std::size_t fim = texto.find('\n', i);
    if (fim == std::string::npos) fim = texto.size();
    std::string l = texto.substr(i, fim - i);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    linhas.push_back(l);
    i = fim + 1;
  }
  while (!linhas.empty() && linhas.back().empty()) linhas.pop_back();
  std::size_t largura = 20;
  for (const std::string& l : linhas) {
    std::size_t n = 0;  // characters, not bytes
    // Counts the bytes that are not UTF-8 continuation bytes, so an accented letter counts once.
    for (unsigned char c : l) n += (c & 0xC0) != 0x80;
    largura = std::max(largura, n);
  }
  // 8 px per character and 16 px per line, with 12 px of margin on each side. Three lines whose
  // longest has 32 characters give 32*8+24 = 280 by 3*16+24 = 72, and an empty receipt gives the
  // 20-character minimum, 184 by 24.
  int w = int(largura) * 8 + 24, hgt = int(linhas.size()) * 16 + 24;
  std::string s = "<svg class=\"comprovante\" role=\"img\" width=\"" + std::to_string(w) + "\" height=\"" +
                  std::to_string(hgt) + "\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(hgt) +
                  "\">\n<rect x=\"1\" y=\"1\" width=\"" + std::to_string(w - 2) + "\" height=\"" +
                  std::to_string(hgt - 2) + "\" fill=\"#fffdf5\" stroke=\"#999\"/>\n";
  // The first baseline sits one line height below the top margin; empty lines write no text but
  // still move y down.
  int y = 12 + 12;
  for (const std::string& l : linhas) {
    if (!l.empty()) s += "<text x=\"12\" y=\"" + std::to_string(y) + "\">" + E(l) + "</text>\n";
    y += 16;
  }
  return s + "</svg>";
}

void Verificacoes(std::string& h, const json& t) {
  // Pointers into `t`'s list, valid while `t` lives; checks in attestation mode are left to
  // Atestados.
  std::vector<const json*> verificadas;
  for (const json& v : Lista(t, "verificacoes")) {
    if (Texto(v, "modo") != "atestado") verificadas.push_back(&v);
  }
  if (verificadas.empty()) return;
  h += "<h4>Verificações (verificado pelo kit nas evidências)</h4>\n<table>\n<tr><th>Verificação</th>"
       "<th>Esperado</th><th>Cumprida</th><th>Evidência</th></tr>\n";
  for (const json* v : verificadas) {
    const json& ev = Objeto(*v, "evidencia");
    h += "<tr><td>" + E(Texto(*v, "descricao")) + "</td><td>" + E(Texto(*v, "esperado")) + "</td><td>" +
         Resultado(*v) + "</td><td>";
    // The evidence cell shows the file, then the line and the excerpt when present, or a dash when
    // the evidence names no file.
    if (!Texto(ev, "arquivo").empty()) {
      h += "<span class=\"hash\">" + E(Texto(ev, "arquivo"));
      if (!Texto(ev, "linha").empty()) h += ", linha " + E(Texto(ev, "linha"));
      h += "</span>";
      if (!Texto(ev, "texto").empty()) h += "<pre class=\"trecho\">" + E(Texto(ev, "texto")) + "</pre>";
    } else {
      h += "—";
    }
    h += "</td></tr>\n";
  }
  h += "</table>\n";
}

std::string Resposta(const std::string& r) {
  // Maps the answer codes to words; any other answer is shown as given.
  if (r == "s") return "sim";
  if (r == "n") return "não";
  if (r == "?") return "não sabe";
  return r;
}

void Atestados(std::string& h, const json& t) {
  // Attestation-mode checks and the operator's questions share one table, marked as declared and
  // not verified; when both are empty nothing is written.
  std::string linhas;
  for (const json& v : Lista(t, "verificacoes")) {
    if (Texto(v, "modo") == "atestado") {
      linhas += "<tr><td>" + E(Texto(v, "descricao")) + "</td><td>" + Resultado(v) + "</td></tr>\n";
    }
  }
  for (const json& a : Lista(t, "atestados")) {
    linhas += "<tr><td>" + E(Texto(a, "pergunta")) + "</td><td>" + E(Resposta(Texto(a, "resposta"))) + "</td></tr>\n";
  }
  if (linhas.empty()) return;
  h += "<div class=\"declarado\">\n<h4>Declarado pelo operador</h4>\n<p class=\"marca\">declarado pelo operador, "
       "não verificado pelo kit</p>\n<table>\n<tr><th>Pergunta</th><th>Resposta</th></tr>\n" + linhas +
       "</table>\n</div>\n";
}

void Comprovantes(std::string& h, const json& t) {
  // The heading is skipped when there are no receipts; each receipt is drawn by Figura, with its
  // file and control number as the caption.
  if (Lista(t, "comprovantes").empty()) return;
  h += "<h4>Comprovantes</h4>\n<div>\n";
  for (const json& c : Lista(t, "comprovantes")) {
    h += "<figure class=\"comprovante\">\n" + Figura(Texto(c, "texto")) + "\n<figcaption>" +
         E(Texto(c, "arquivo"));
    if (!Texto(c, "controle").empty()) h += " — controle " + E(Texto(c, "controle"));
    h += "</figcaption>\n</figure>\n";
  }
  h += "</div>\n";
}

void SecaoDoCaso(std::string& h, std::size_t indice, const json& c) {
  std::string id = Texto(c, "id");
  // The section's id must equal the href written by TabelaDeCasos for the same index.
  h += "<section class=\"caso\" id=\"" + E(Ancora(indice, id)) + "\">\n<h2>" + E(id) + " — " + E(Texto(c, "titulo")) +
       "</h2>\n<p>Resultado: " + Veredito(Texto(c, "estado"));
  std::vector<std::string> fontes;
  // Non-string sources are shown as their JSON text.
  for (const json& f : Lista(c, "fontes")) fontes.push_back(f.is_string() ? f.get<std::string>() : f.dump());
  if (!fontes.empty()) {
    std::string todas;
    for (const std::string& f : fontes) todas += (todas.empty() ? "" : ", ") + f;
    h += " · Fontes: " + E(todas);
  }
  if (!Texto(c, "queda").empty()) h += " · Queda de energia: " + E(Texto(c, "queda"));
  h += "</p>\n";
  if (!Texto(c, "motivo_pulo").empty()) h += "<p>Motivo do pulo: " + E(Texto(c, "motivo_pulo")) + "</p>\n";
  // Within each attempt the order is fixed: checks verified by the kit, then receipts, then what
  // the operator declared.
  for (const json& t : Lista(c, "tentativas")) {
    h += "<h3>Tentativa " + E(Texto(t, "n")) + " — " + Veredito(Texto(t, "resultado")) + "</h3>\n<p>" +
         E(Texto(t, "inicio")) + " – " + E(Texto(t, "fim")) + "</p>\n";
    Verificacoes(h, t);
    Comprovantes(h, t);
    Atestados(h, t);
  }
  h += "</section>\n";
}

void Invariantes(std::string& h, const json& r) {
  h += "<section id=\"invariantes\">\n<h2>Invariantes</h2>\n<table>\n<tr><th>Invariante</th><th>Descrição</th>"
       "<th>Cumprida</th><th>Detalhe</th></tr>\n";
  for (const json& inv : Lista(r, "invariantes")) {
    h += "<tr><td>" + E(Texto(inv, "id")) + "</td><td>" + E(Texto(inv, "descricao")) + "</td><td>" +
         Resultado(inv) + "</td><td>" + E(Texto(inv, "detalhe"));
    const json& segredos = Lista(inv, "segredos");
    if (!segredos.empty()) {
      h += "<ul>\n";
      // Each secret finding is listed as given, non-strings as their JSON text.
      for (const json& s : segredos) h += "<li>" + E(s.is_string() ? s.get<std::string>() : s.dump()) + "</li>\n";
      h += "</ul>";
    }
    h += "</td></tr>\n";
  }
  h += "</table>\n</section>\n";
}

void Hashes(std::string& h, const json& r) {
  h += "<section id=\"evidencias\">\n<h2>Arquivos de evidência (SHA-256)</h2>\n<table>\n<tr><th>Arquivo</th>"
       "<th>SHA-256</th></tr>\n";
  for (const json& e : Lista(r, "evidencias")) {
    h += "<tr><td class=\"hash\">" + E(Texto(e, "arquivo")) + "</td><td class=\"hash\">" + E(Texto(e, "sha256")) +
         "</td></tr>\n";
  }
  // The note names the package's SHA256SUMS; this table lists only the evidence files found in the
  // report.
  h += "</table>\n<p>O arquivo SHA256SUMS do pacote traz estas somas e as de relatorio.html e relatorio.json, "
       "no formato de <code>sha256sum -c</code>.</p>\n</section>\n";
}

}  // namespace

// Five ASCII characters become entities, and control characters other than newline and tab, as
// well as DEL, are replaced. A byte of 0x80 or above starts a sequence whose length comes from the
// lead byte; the sequence is kept only if it is complete, its continuation bytes are valid, it is
// not overlong, and it is not a surrogate, above U+10FFFF or a C1 control.
std::string EscaparHtml(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
          if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            out += "\xEF\xBF\xBD";
          } else {
            out.push_back(char(c));
          }
      }
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence is kept; anything else becomes U+FFFD.
    int n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // A sequence cut off by the end of `s` fails here. When n is 0 the value of cp does not
    // matter, since ok is already false.
    bool ok = n != 0 && i + n <= s.size();
    std::uint32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; ok && k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      ok = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Bytes C3 A9 give cp 0xE9 and are kept. Bytes C0 AF give cp 0x2F, which is overlong; the lead
    // byte is replaced and AF then fails on its own, so two replacement characters come out.
    ok = ok && !(n == 2 && cp < 0x80) && !(n == 3 && cp < 0x800) && !(n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
         !(cp >= 0xD800 && cp <= 0xDFFF) && !(cp >= 0x80 && cp <= 0x9F);
    if (ok) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped on failure, so decoding resumes right after a bad lead byte.
      ++i;
    }
  }
  return out;
}

// The title uses the same "PDV" fallback as the header's h1; the order of the calls below is the
// order of the page.
std::string PaginaDoRelatorio(const json& r) {
  std::string nomePdv = Texto(Objeto(r, "pdv"), "nome");
  std::string h = "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n<title>Relatório de "
                  "homologação TEF — " + (nomePdv.empty() ? std::string("PDV") : E(nomePdv)) +
                  "</title>\n<style>" + kEstilo + "</style>\n</head>\n<body>\n";
  Cabecalho(h, r);
  Resumo(h, r);
  TabelaDeCasos(h, r);
  const json& casos = Lista(r, "casos");
  for (std::size_t i = 0; i < casos.size(); ++i) SecaoDoCaso(h, i, casos[i]);
  Invariantes(h, r);
  Hashes(h, r);
  h += "<footer>\n" + std::string(kLimites) + "</footer>\n</body>\n</html>\n";
  return h;
}

}  // namespace vexa::homologacao
