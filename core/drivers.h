// The frames of the import and export drivers: the table calls and the loop are fixed here; each
// format fills in what happens per body line and per record.
#pragma once

#include <string>
#include <utility>

#include "core/accessors.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"

namespace vorn::core {

// Import: empties the table inside exclusive use and runs `per_line` on every body line; the
// format's hook stores at most one record per call. `per_line` returns whether the driver then
// settles the pending record and starts the next one (the unit format does so for record lines
// only). A failure rolls the table back to what it held before the import, tags the error with
// the file and the body line's own line number, and propagates.
template <class Reset, class PerLine>
void ImportFrame(TDataSet* bound, const TStringList& data_text, const std::string& file_name,
                 bool second_close, Reset reset, PerLine per_line) {
  TDataSet& table = Bound(bound);
  int i = -1;
  try {
    table.Close();
    table.SetExclusive(true);
    table.Open();
    table.Edit();
    table.EmptyTable();
    table.First();
    table.Insert();
    reset();
    for (i = 0; i < data_text.Count(); ++i) {
      if (per_line(data_text[i])) {
        table.Next();
        table.Append();
      }
    }
    i = -1;
    table.Close();
    table.SetExclusive(false);
    if (second_close) table.Close();
  } catch (Exception& e) {
    if (i >= 0) e.SetLocation(file_name, static_cast<int>(data_text.Objects(i)));
    table.Rollback();
    table.SetExclusive(false);
    throw;
  } catch (...) {
    table.Rollback();
    table.SetExclusive(false);
    throw;
  }
}

// Export: walks the table from first to last record. `before` and `after` append the format's
// framing lines, `per_record` the current record's text.
template <class Before, class PerRecord, class After>
void ExportFrame(TDataSet* bound, TStringList& data_text, Before before, PerRecord per_record,
                 After after) {
  TDataSet& table = Bound(bound);
  data_text.Clear();
  table.Open();
  table.Refresh();
  table.First();
  table.Edit();
  before();
  while (!table.Eof()) {
    per_record();
    table.Next();
  }
  after();
  table.Close();
}

// The framing of the one-line formats: "{", one line per record, "}".
template <class Format>
void ExportBraced(TDataSet* table, TStringList& data_text, Format format) {
  std::string line;
  ExportFrame(
      table, data_text, [&] { data_text.Add("{"); },
      [&] {
        format(line);
        // A very long record text moves into the list rather than being copied.
        data_text.AddTaking(std::move(line));
      },
      [&] { data_text.Add("}"); });
}

}  // namespace vorn::core
