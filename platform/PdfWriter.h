// A minimal PDF writer for laid-out text pages: monospaced text in the
// base-14 Courier font with WinAnsiEncoding (code page 1252). No images, no
// compression, no embedded font. Portable.
#pragma once

#include <string>
#include <vector>

#include "platform/TextPage.h"

namespace vexa::platform {

// The complete PDF file (version 1.4) holding `pages` in order, each as
// large as its widthPt x heightPt: header, catalogue, page tree, one font,
// one page and one content stream per page, cross-reference table with
// exact offsets, trailer. `pages` must not be empty.
std::string WritePdf(const std::vector<TextPage>& pages);

}  // namespace vexa::platform
