// A minimal PDF writer for text reports: pages of monospaced text in the
// base-14 Courier font with WinAnsiEncoding (code page 1252). No images, no
// compression, no embedded font. Portable.
#pragma once

#include <string>
#include <vector>

namespace vexa::report {

struct PdfPage {
  double widthPt = 0.0;
  double heightPt = 0.0;
  double fontSizePt = 8.0;
  double leadingPt = 9.6;
  // Left end of the first line's baseline, from the bottom-left corner.
  double x = 0.0;
  double firstBaselineY = 0.0;
  // The lines, top to bottom, as code page 1252 bytes without line breaks.
  std::vector<std::string> lines;
};

// The complete PDF file (version 1.4) holding `pages` in order: header,
// catalogue, page tree, one font, one page and one content stream per page,
// cross-reference table with exact offsets, trailer. `pages` must not be
// empty.
std::string WritePdf(const std::vector<PdfPage>& pages);

}  // namespace vexa::report
