// A page of monospaced text, laid out and ready for a printer or a PDF file.
// Portable; no OS header.
#pragma once

#include <string>
#include <vector>

namespace vexa::platform {

// Sizes and positions in points (1/72 inch), measured from the page's
// bottom-left corner. The font is a monospaced one whose glyphs are 0.6 em
// wide (Courier), so a line of N characters is 0.6 * N * fontSizePt wide.
struct TextPage {
  double widthPt = 0.0;
  double heightPt = 0.0;
  double fontSizePt = 8.0;
  // Distance from one baseline to the next.
  double leadingPt = 9.6;
  // Left end of every line's baseline, and height of the first baseline.
  double x = 0.0;
  double firstBaselineY = 0.0;
  // The lines, top to bottom, as code page 1252 bytes without line breaks.
  std::vector<std::string> lines;
};

}  // namespace vexa::platform
