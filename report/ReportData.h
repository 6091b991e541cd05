// The report's data: the JSON text set as ReportData, read into datasets.
//
// The text is an array of dataset objects {"Name": text, "Items": [record,
// ...]}; a record is an array of field objects {"Name", "Value", "Size",
// "Type"} followed by nested (detail) dataset objects, which carry "Items"
// and may carry "IndexFieldNames" and "MasterFields". Member order is free;
// unknown members are ignored. Strings may hold raw control characters (CR,
// LF, tab, ...) as well as every standard JSON escape. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::report {

struct ReportField {
  std::u16string name;
  std::u16string value;
  std::int32_t size = 0;
  std::u16string type;
};

struct ReportDataSet;

struct ReportRecord {
  std::vector<ReportField> fields;
  std::vector<ReportDataSet> details;
  // The field named `name` (ASCII letters compared without case); null when
  // the record has none.
  const ReportField* Find(const std::u16string& name) const;
};

struct ReportDataSet {
  std::u16string name;
  std::vector<ReportRecord> records;
  std::u16string indexFieldNames;  // detail datasets only
  std::u16string masterFields;     // detail datasets only
};

// Reads the report data. An empty text (or only white space) gives no
// dataset. Raises EComError with a Portuguese description of the first fault
// and its position (malformed or truncated JSON, a member of the wrong type,
// a missing "Name", "Items" or "Value", a "Size" that is not a 32-bit
// integer, nesting deeper than 64 levels).
std::vector<ReportDataSet> ParseReportData(const std::u16string& json);

}  // namespace vexa::report
