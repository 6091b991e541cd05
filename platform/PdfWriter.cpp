/*
 * Turns laid-out text pages into one complete PDF file held in memory. WritePdf fixes the object
 * numbers and writes each object. Builder records the byte offset of each object as it is begun,
 * then closes the file with the cross-reference table and the trailer. ContentStream draws each
 * page's lines, using Num and AppendLiteral to format its numbers and strings. Every object number
 * from 1 up to the highest must be begun once, because Finish lists every slot of offsets_ as an
 * object in use.
 */
#include "platform/PdfWriter.h"

#include <cmath>
#include <algorithm>

namespace vexa::platform {
namespace {

// A number with at most two decimals, '.' as separator whatever the locale.
std::string Num(double v) {
  // Rounds to hundredths first so that the digits come from an integer. 12.345 gives 1235, written
  // "12.35". 9.6 gives 960, written "9.6", because a zero second decimal is dropped. -0.004 rounds
  // to 0 and so gets no minus sign.
  long long hundredths = std::llround(v * 100.0);
  bool negative = hundredths < 0;
  if (negative) hundredths = -hundredths;
  std::string out = negative ? "-" : "";
  out += std::to_string(hundredths / 100);
  long long frac = hundredths % 100;
  if (frac != 0) {
    out += '.';
    out += static_cast<char>('0' + frac / 10);
    if (frac % 10 != 0) out += static_cast<char>('0' + frac % 10);
  }
  return out;
}

// A literal string: ( ) and \ escaped; every other byte as it is.
void AppendLiteral(std::string& out, const std::string& bytes) {
  out += '(';
  for (char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  out += ')';
}

// Td puts the first baseline at (x, firstBaselineY). Each later line starts with T*, which moves
// down by the TL leading. T* is written before the empty-line check, so a blank line still takes
// up its place.
std::string ContentStream(const TextPage& page) {
  std::string s = "BT\n/F1 " + Num(page.fontSizePt) + " Tf\n" + Num(page.leadingPt) + " TL\n" + Num(page.x) + " " +
                  Num(page.firstBaselineY) + " Td\n";
  bool first = true;
  for (const auto& line : page.lines) {
    if (!first) s += "T*\n";
    first = false;
    if (line.empty()) continue;
    AppendLiteral(s, line);
    s += " Tj\n";
  }
  s += "ET\n";
  return s;
}

class Builder {
 public:
  // Starts object `number`; objects must be begun in increasing order.
  void Begin(size_t number) {
    // offsets_[n - 1] holds the byte offset of object n. The vector grows to fit, so the table
    // covers every number up to the highest begun.
    if (offsets_.size() < number) offsets_.resize(number);
    offsets_[number - 1] = out_.size();
    out_ += std::to_string(number) + " 0 obj\n";
  }
  void End() { out_ += "endobj\n"; }
  std::string& Out() { return out_; }

  std::string Finish(size_t root) {
    // startxref must hold this offset of the table itself. Entry 0 is the head of the free list.
    // Every entry is exactly 20 bytes, with the offset padded to ten digits.
    size_t xref = out_.size();
    out_ += "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets_) {
      std::string digits = std::to_string(offset);
      out_ += std::string(10 - std::min<size_t>(10, digits.size()), '0') + digits + " 00000 n \n";
    }
    out_ += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + std::to_string(root) +
            " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::move(out_);
  }

 private:
  std::string out_ = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets_;
};

}  // namespace

std::string WritePdf(const std::vector<TextPage>& pages) {
  // Objects: 1 catalogue, 2 page tree, 3 font, then page and content
  // stream pairs: 4 + 2i and 5 + 2i.
  Builder b;
  b.Begin(1);
  b.Out() += "<< /Type /Catalog /Pages 2 0 R >>\n";
  b.End();
  b.Begin(2);
  b.Out() += "<< /Type /Pages /Kids [";
  // With two pages the kids are "4 0 R 6 0 R", and page 1's content stream is object 7.
  for (size_t i = 0; i < pages.size(); ++i) b.Out() += (i ? " " : "") + std::to_string(4 + 2 * i) + " 0 R";
  b.Out() += "] /Count " + std::to_string(pages.size()) + " >>\n";
  b.End();
  b.Begin(3);
  b.Out() += "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>\n";
  b.End();
  for (size_t i = 0; i < pages.size(); ++i) {
    const TextPage& page = pages[i];
    b.Begin(4 + 2 * i);
    b.Out() += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(page.widthPt) + " " + Num(page.heightPt) +
               "] /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(5 + 2 * i) + " 0 R >>\n";
    b.End();
    std::string content = ContentStream(page);
    b.Begin(5 + 2 * i);
    // Length counts only the content bytes. The newline written before endstream lies outside the
    // stream.
    b.Out() += "<< /Length " + std::to_string(content.size()) + " >>\nstream\n";
    b.Out() += content;
    b.Out() += "\nendstream\n";
    b.End();
  }
  return b.Finish(1);
}

}  // namespace vexa::platform
