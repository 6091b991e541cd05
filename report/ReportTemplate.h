// Report templates (".rtm" files) of the report component: page geometry and
// a body of text lines with placeholders for dataset fields. The format is
// described in report/README.md. Portable; no operating-system call except
// reading the file through the current Env.
#pragma once

#include <string>
#include <vector>

namespace vexa::report {

// One piece of a body line: literal text, or a placeholder {DataSet.Field}.
struct TemplatePart {
  bool isField = false;
  std::u16string text;     // literal text (isField false)
  std::u16string dataSet;  // placeholder (isField true)
  std::u16string field;
};

// One line of the body. A page-break line has no parts.
struct TemplateLine {
  bool pageBreak = false;
  std::vector<TemplatePart> parts;
};

struct ReportTemplate {
  // Geometry: millimetres, font size in points.
  double pageWidthMm = 80.0;
  double marginLeftMm = 4.0;
  double marginRightMm = 4.0;
  double marginTopMm = 4.0;
  double marginBottomMm = 4.0;
  double fontSizePt = 8.0;
  std::vector<TemplateLine> body;

  // Characters of the monospaced font that fit between the side margins
  // (at least 1 for every template ParseTemplate accepts).
  int Columns() const;
  // The first placeholder of the body; false when the body has none.
  bool FirstField(std::u16string& dataSet) const;
};

// Parses the UTF-8 text of a template. Raises EComError naming `fileName`
// and the line when the text is malformed (no [body] line, unknown key,
// value not a number or out of range, margins leaving no room for text).
ReportTemplate ParseTemplate(const std::string& utf8, const std::u16string& fileName);

// Reads `path` (absolute) through the current Env and parses it. Raises
// EComError naming the file when it is missing, unreadable or malformed.
ReportTemplate LoadTemplate(const std::u16string& path);

}  // namespace vexa::report
