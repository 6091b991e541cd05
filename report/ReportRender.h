// Filling a template with report data, and the two finished forms of a
// report: UTF-8 text and PDF. Portable; no file or printer access.
#pragma once

#include <string>
#include <vector>

#include "platform/TextPage.h"
#include "report/ReportData.h"
#include "report/ReportTemplate.h"

namespace vexa::report {

// The filled report: pages of text lines, before any wrapping. The body is
// laid out once per record of the dataset named by its first placeholder
// (once when that dataset has no record or the body has no placeholder);
// each repetition and each {page-break} starts a new page; pages holding
// only blank lines are left out, but at least one page remains. A value's
// CR LF, LF and CR split it into lines; tabs become spaces up to the next
// multiple of 8 columns; other control characters are dropped.
// Raises EComError naming `templateName` when a placeholder names a dataset
// or field the data does not have.
using ReportPage = std::vector<std::u16string>;
std::vector<ReportPage> FillTemplate(const ReportTemplate& tmpl, const std::vector<ReportDataSet>& data,
                                     const std::u16string& templateName);

// UTF-8 text without byte-order mark; every line ends with CR LF; one empty
// line stands between pages. Lines are never wrapped.
std::string RenderText(const std::vector<ReportPage>& pages);

// The report laid out for a printer: one page of the template's width per
// report page, as tall as its lines need (a page that would exceed 200
// inches goes on over more pages), in the template's margins and font size.
// Lines longer than the template's columns wrap there; trailing spaces are
// dropped; characters outside code page 1252 print as '?'.
std::vector<platform::TextPage> LayOutPages(const ReportTemplate& tmpl, const std::vector<ReportPage>& pages);

// PDF: the pages of LayOutPages.
std::string RenderPdf(const ReportTemplate& tmpl, const std::vector<ReportPage>& pages);

}  // namespace vexa::report
