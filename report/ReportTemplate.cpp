/*
 * Parses report template text: a header of "key = value" lines setting page geometry, then a
 * [body] line after which every line is body text. ParseTemplate splits the text with SplitLines
 * and matches header keys without case against kSettings. It checks each value with ParseNumber
 * and the key's range, and turns body lines into literal and placeholder parts with ParseBodyLine.
 * Errors go through Malformed, which names the file and, when known, the line. LoadTemplate checks
 * the path and reads the bytes through the current Env before parsing.
 */
#include "report/ReportTemplate.h"

#include <cmath>
#include <string_view>

#include "common/ComError.h"
#include "common/TextUtils.h"
#include "platform/Env.h"
#include "platform/Text.h"

namespace vexa::report {
namespace {

// Advance of every glyph of the monospaced font, in units of the font size.
constexpr double kGlyphAdvance = 0.6;
constexpr double kPointsPerMm = 72.0 / 25.4;

// A line of 0 means the fault concerns the whole file, and the message then names no line.
[[noreturn]] void Malformed(const std::u16string& fileName, int line, const std::u16string& detail) {
  std::u16string where = line > 0 ? Format(u" (linha %d)", {static_cast<std::int64_t>(line)}) : u"";
  throw EComError(kUnspecifiedFailure,
                  Format(u"O modelo de relatório \"%s\" é inválido%s: %s", {fileName, where, detail}));
}

// CR LF, a lone CR and a lone LF each end a line. A last line without a terminator is kept, and a
// final terminator adds no empty line: "a\r\nb\n" gives "a" and "b", and empty text gives no line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Lowers only ASCII letters, so the bytes of multi-byte UTF-8 characters are left untouched.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A decimal number: digits, optionally one '.' or ',' and more digits.
bool ParseNumber(std::string_view s, double& out) {
  if (s.empty()) return false;
  double value = 0.0;
  double scale = 0.0;
  bool digits = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digits = true;
      if (scale == 0.0) {
        value = value * 10.0 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10.0;
      }
      // Values over 1e6 are refused as not a number, before the key's range check. "2,5" reads as
      // 2, then scale 0.1 adds 0.5, giving 2.5. A sign or a second separator fails.
      if (value > 1e6) return false;
    } else if ((c == '.' || c == ',') && scale == 0.0) {
      scale = 0.1;
    } else {
      return false;
    }
  }
  out = value;
  // False for a lone "." or ",", which has no digit.
  return digits;
}

bool IsIdentChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool IsIdent(std::u16string_view s) {
  if (s.empty()) return false;
  for (char16_t c : s)
    if (!IsIdentChar(c)) return false;
  return true;
}

TemplateLine ParseBodyLine(const std::u16string& line) {
  TemplateLine out;
  // The marker must fill the whole line apart from surrounding white space; anywhere else it stays
  // literal text.
  if (Trim(line) == u"{page-break}") {
    out.pageBreak = true;
    return out;
  }
  std::u16string literal;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == u'{') {
      // Only the nearest '}' is tried. When the inside is not Ident.Ident, the '{' becomes literal
      // and scanning resumes at the next character, so "{x}" or "{Dados.Via Cliente}" stays text.
      size_t close = line.find(u'}', i + 1);
      if (close != std::u16string::npos) {
        std::u16string_view inner(line.data() + i + 1, close - i - 1);
        // The split is at the first dot. A second dot lands in the field part and fails IsIdent,
        // since '.' is not an identifier character.
        size_t dot = inner.find(u'.');
        if (dot != std::u16string_view::npos && IsIdent(inner.substr(0, dot)) && IsIdent(inner.substr(dot + 1))) {
          // The pending literal is flushed first so parts keep their order. Adjacent placeholders
          // produce no empty literal between them.
          if (!literal.empty()) out.parts.push_back({false, std::move(literal), {}, {}});
          literal.clear();
          out.parts.push_back(
              {true, {}, std::u16string(inner.substr(0, dot)), std::u16string(inner.substr(dot + 1))});
          i = close + 1;
          continue;
        }
      }
    }
    literal.push_back(line[i]);
    ++i;
  }
  if (!literal.empty()) out.parts.push_back({false, std::move(literal), {}, {}});
  return out;
}

struct Setting {
  const char* key;
  double ReportTemplate::*member;
  double min;
  double max;
};

// Header key, the member it sets, and an inclusive range.
constexpr Setting kSettings[] = {
    {"page-width", &ReportTemplate::pageWidthMm, 20.0, 1000.0},
    {"margin-left", &ReportTemplate::marginLeftMm, 0.0, 100.0},
    {"margin-right", &ReportTemplate::marginRightMm, 0.0, 100.0},
    {"margin-top", &ReportTemplate::marginTopMm, 0.0, 100.0},
    {"margin-bottom", &ReportTemplate::marginBottomMm, 0.0, 100.0},
    {"font-size", &ReportTemplate::fontSizePt, 4.0, 72.0},
};

// Truncates for the error message. Every bound in kSettings is a whole number.
std::u16string NumberText(double v) { return IntToStr(static_cast<std::int64_t>(v)); }

}  // namespace

int ReportTemplate::Columns() const {
  double usable = (pageWidthMm - marginLeftMm - marginRightMm) * kPointsPerMm;
  if (usable <= 0.0) return 0;
  // The small epsilon keeps an exact fit from being lost to rounding. Defaults: 72 mm is 204.09
  // pt, and 204.09 / 4.8 = 42.5, giving 42 columns.
  return static_cast<int>(std::floor(usable / (fontSizePt * kGlyphAdvance) + 1e-9));
}

bool ReportTemplate::FirstField(std::u16string& dataSet) const {
  for (const auto& line : body)
    for (const auto& part : line.parts)
      if (part.isField) {
        dataSet = part.dataSet;
        return true;
      }
  return false;
}

ReportTemplate ParseTemplate(const std::string& utf8, const std::u16string& fileName) {
  std::string_view text(utf8);
  // Skips a UTF-8 byte-order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  ReportTemplate out;
  auto lines = SplitLines(text);
  bool inBody = false;
  int number = 0;
  for (auto raw : lines) {
    ++number;
    // In the body every line is kept as is, including blank lines and lines starting with '#' or
    // ';'.
    if (inBody) {
      out.body.push_back(ParseBodyLine(platform::FromUtf8(std::string(raw))));
      continue;
    }
    std::string_view line = TrimView(raw);
    // Comments and blank lines are recognised only in the header.
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (Lower(line) == "[body]") {
      inBody = true;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) Malformed(fileName, number, u"esperava \"chave = valor\" ou [body]");
    std::string key = Lower(TrimView(line.substr(0, eq)));
    std::string_view value = TrimView(line.substr(eq + 1));
    const Setting* setting = nullptr;
    for (const auto& s : kSettings)
      if (key == s.key) setting = &s;
    if (setting == nullptr) Malformed(fileName, number, u"chave desconhecida \"" + U16(key) + u"\"");
    double number_value = 0.0;
    if (!ParseNumber(value, number_value))
      Malformed(fileName, number, u"o valor de \"" + U16(key) + u"\" não é um número");
    if (number_value < setting->min || number_value > setting->max)
      Malformed(fileName, number,
                Format(u"\"%s\" deve estar entre %s e %s",
                       {U16(key), NumberText(setting->min), NumberText(setting->max)}));
    // A key given twice keeps its last value.
    out.*(setting->member) = number_value;
  }
  if (!inBody) Malformed(fileName, 0, u"falta a linha [body]");
  // Checked only after the whole header, since width and margins may appear in any order.
  if (out.Columns() < 1) Malformed(fileName, 0, u"as margens laterais não deixam espaço para o texto");
  return out;
}

ReportTemplate LoadTemplate(const std::u16string& path) {
  auto* env = platform::CurrentEnv();
  if (path.empty()) throw EComError(kUnspecifiedFailure, u"Nenhum modelo de relatório foi informado.");
  if (!env->FileExists(path))
    throw EComError(kUnspecifiedFailure, u"O modelo de relatório \"" + path + u"\" não foi encontrado.");
  std::string bytes;
  try {
    bytes = env->ReadFile(path);
  } catch (const std::exception& e) {
    // A read failure becomes an EComError naming the path and the underlying message.
    throw EComError(kUnspecifiedFailure,
                    u"Não foi possível ler o modelo de relatório \"" + path + u"\" (" + U16(e.what()) + u").");
  }
  return ParseTemplate(bytes, path);
}

}  // namespace vexa::report
