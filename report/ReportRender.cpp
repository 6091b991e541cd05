/*
 * Turns a template and parsed report data into pages of text lines, and those pages into UTF-8
 * text or laid-out PDF pages. FillTemplate repeats the body once per record of the driver dataset,
 * the one named by the first placeholder. It resolves placeholders through FindDataSet and
 * ReportRecord::Find, splits values at line breaks, cleans control characters and drops blank
 * pages. RenderText and LayOutPages both take FillTemplate's pages. LayOutPages wraps lines at the
 * template's column count and splits overlong pages, and RenderPdf passes its result to the PDF
 * writer.
 */
#include "report/ReportRender.h"

#include <algorithm>

#include "common/ComError.h"
#include "common/TextUtils.h"
#include "platform/PdfWriter.h"
#include "platform/Text.h"

namespace vexa::report {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kLeadingFactor = 1.2;
constexpr double kAscent = 0.8;  // of the font size, above the baseline
// 200 inches at 72 points per inch: the tallest page LayOutPages fills before starting another.
constexpr double kMaxPageHeightPt = 14400.0;
constexpr size_t kTabWidth = 8;

// Returns the first match, so a later dataset with the same name is never used.
const ReportDataSet* FindDataSet(const std::vector<ReportDataSet>& data, const std::u16string& name) {
  for (const auto& ds : data)
    if (SameAsciiText(ds.name, name)) return &ds;
  return nullptr;
}

// Adds one character of a value to the line being built: a tab becomes
// spaces up to the next tab stop, other control characters are dropped.
void AppendCleaned(std::u16string& current, char16_t c) {
  if (c == u'\t') {
    // The tab stop counts from the start of the output line. With 3 characters already on it, 8 -
    // 3 % 8 = 5 spaces are added; at column 8 a full 8 are added.
    current.append(kTabWidth - current.size() % kTabWidth, u' ');
  } else if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F)) {
    current.push_back(c);
  }
}

bool IsBlank(const std::u16string& line) {
  return std::all_of(line.begin(), line.end(), [](char16_t c) { return c == u' '; });
}

}  // namespace

std::vector<ReportPage> FillTemplate(const ReportTemplate& tmpl, const std::vector<ReportDataSet>& data,
                                     const std::u16string& templateName) {
  const ReportDataSet* driver = nullptr;
  std::u16string driverName;
  if (tmpl.FirstField(driverName)) driver = FindDataSet(data, driverName);
  // A driver with no records still gets one pass, and its placeholders then print nothing.
  size_t repetitions = driver != nullptr ? std::max<size_t>(1, driver->records.size()) : 1;

  auto value = [&](const TemplatePart& part, size_t repetition) -> const std::u16string* {
    const ReportDataSet* ds = FindDataSet(data, part.dataSet);
    if (ds == nullptr)
      throw EComError(kUnspecifiedFailure, u"O modelo de relatório \"" + templateName + u"\" usa o conjunto de dados \"" +
                                               part.dataSet + u"\", que não existe nos dados do relatório.");
    // Only the driver advances with the repetition; every other dataset supplies its first record.
    // A dataset with no records gives null, so an unknown field there raises no error.
    size_t index = ds == driver ? repetition : 0;
    if (index >= ds->records.size()) return nullptr;
    const ReportField* field = ds->records[index].Find(part.field);
    if (field == nullptr)
      throw EComError(kUnspecifiedFailure, u"O modelo de relatório \"" + templateName + u"\" usa o campo {" +
                                               part.dataSet + u"." + part.field +
                                               u"}, que não existe nos dados do relatório.");
    return &field->value;
  };

  // Starts with one page so pages.back() exists before the first line.
  std::vector<ReportPage> pages(1);
  for (size_t rep = 0; rep < repetitions; ++rep) {
    if (rep > 0) pages.emplace_back();
    for (const auto& line : tmpl.body) {
      if (line.pageBreak) {
        pages.emplace_back();
        continue;
      }
      std::u16string current;
      for (const auto& part : line.parts) {
        const std::u16string* text = part.isField ? value(part, rep) : &part.text;
        if (text == nullptr) continue;
        for (size_t i = 0; i < text->size(); ++i) {
          char16_t c = (*text)[i];
          if (c == u'\r' || c == u'\n') {
            pages.back().push_back(std::move(current));
            current.clear();
            // CR LF counts as one break; a lone CR or a lone LF is also one break.
            if (c == u'\r' && i + 1 < text->size() && (*text)[i + 1] == u'\n') ++i;
          } else {
            AppendCleaned(current, c);
          }
        }
      }
      // Each template line ends here. A value that ends in a line break therefore leaves an empty
      // line after it.
      pages.back().push_back(std::move(current));
    }
  }
  std::vector<ReportPage> kept;
  for (auto& page : pages)
    if (!std::all_of(page.begin(), page.end(), IsBlank)) kept.push_back(std::move(page));
  if (kept.empty()) kept.emplace_back();
  return kept;
}

std::string RenderText(const std::vector<ReportPage>& pages) {
  std::string out;
  for (size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) out += "\r\n";
    for (const auto& line : pages[p]) {
      out += platform::ToUtf8(line);
      out += "\r\n";
    }
  }
  return out;
}

std::vector<platform::TextPage> LayOutPages(const ReportTemplate& tmpl, const std::vector<ReportPage>& pages) {
  const double size = tmpl.fontSizePt;
  const double leading = size * kLeadingFactor;
  const double top = tmpl.marginTopMm * kPointsPerMm;
  const double bottom = tmpl.marginBottomMm * kPointsPerMm;
  const size_t columns = static_cast<size_t>(std::max(1, tmpl.Columns()));
  // Lines that fit kMaxPageHeightPt: the first takes the font size, each further one the leading.
  // With 4 mm margins (22.68 pt together) and 8 pt type: (14400 - 22.68 - 8) / 9.6 = 1496.8,
  // giving 1496 + 1 = 1497 lines.
  const size_t maxLines =
      std::max<size_t>(1, static_cast<size_t>((kMaxPageHeightPt - top - bottom - size) / leading) + 1);

  std::vector<platform::TextPage> out;
  auto newPage = [&]() {
    platform::TextPage page;
    page.widthPt = tmpl.pageWidthMm * kPointsPerMm;
    page.fontSizePt = size;
    page.leadingPt = leading;
    page.x = tmpl.marginLeftMm * kPointsPerMm;
    out.push_back(std::move(page));
  };
  for (const auto& page : pages) {
    newPage();
    for (const auto& line : page) {
      std::string bytes = platform::ToCp1252(line);
      while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
      size_t start = 0;
      // do-while so an empty line still prints as one empty line. With 48 columns, 100 bytes give
      // lines of 48, 48 and 4.
      do {
        if (out.back().lines.size() == maxLines) newPage();
        out.back().lines.push_back(bytes.substr(start, columns));
        start += columns;
      } while (start < bytes.size());
    }
  }
  for (auto& page : out) {
    size_t n = std::max<size_t>(1, page.lines.size());
    // The first line needs the font size and each further line the leading. With 8 pt type, 4 mm
    // margins and 3 lines: 22.68 + 8 + 2 * 9.6 = 49.88 pt.
    page.heightPt = top + bottom + size + static_cast<double>(n - 1) * leading;
    // y counts up from the bottom edge, so the first line's ascent ends exactly at the top margin.
    page.firstBaselineY = page.heightPt - top - kAscent * size;
  }
  return out;
}

std::string RenderPdf(const ReportTemplate& tmpl, const std::vector<ReportPage>& pages) {
  return platform::WritePdf(LayOutPages(tmpl, pages));
}

}  // namespace vexa::report
