// Drawing laid-out text pages with GDI: the part of the Win32 Env's printing
// that works on any device context (a printer's, or an enhanced metafile's
// in tests). Include after <windows.h>.
#pragma once

#include <vector>

#include "platform/TextPage.h"

namespace vexa::platform {

// Draws `pages` on `dc`, between StartPage and EndPage calls of its own: one
// sheet per page, more sheets when a page is taller than the device's sheet
// (PHYSICALHEIGHT; for a device that is not a printer, its VERTRES). Lines
// are drawn in Courier New at the page's font size with a 0.6 em advance,
// converted from points at the device's LOGPIXELSX/LOGPIXELSY and placed
// against the physical sheet (the printable area's offset is taken off); a
// margin narrower than the unprintable border moves the text to the
// printable area's edge.
// False when a GDI call fails (GetLastError may tell why); the caller then
// aborts the document. The caller owns `dc` and its StartDoc/EndDoc.
bool DrawTextPages(HDC dc, const std::vector<TextPage>& pages);

}  // namespace vexa::platform
