/*
 * Explains a failed import by reading the file again: the lines up to the one the error carries
 * go, with the kind's layout, to the kind's own `explain` function, and its answer becomes a
 * HostError. An error without a line, of another type, or that `explain` has no answer for passes
 * on as it was.
 */
#include "host/import_errors.h"

#include <string>
#include <vector>

#include "host/errors.h"
#include "platform/text_file.h"

namespace vorn::host {

namespace {

// The lines `first` to `last` (1-based) of the file.
std::vector<std::string> LinesOf(const std::string& path, int first, int last) {
  std::vector<std::string> out;
  TTextReader file;
  file.Reset(path);
  std::string line;
  // Stops at the end of the file, so fewer lines than asked for may come back.
  for (int n = 1; n <= last && !file.Eof(); ++n) {
    file.ReadLn(line);
    if (n >= first) out.push_back(line);
  }
  return out;
}

}  // namespace

void ExplainImportError(Exception& e, const KindProof& kind, const std::string& dat) {
  const auto* list_error = dynamic_cast<EListError*>(&e);
  const auto* convert_error = dynamic_cast<EConvertError*>(&e);
  const KindFacts& facts = kind.facts;
  // A bare `throw` keeps the exception's own type, where `throw e` would cut it down to Exception.
  // Outside a handler it would end the program.
  if (e.Line() <= 0 || (list_error == nullptr && convert_error == nullptr) ||
      facts.explain == nullptr)
    throw;
  const int first = std::max(1, e.Line() - facts.lines_before);
  const std::vector<std::string> lines = LinesOf(dat, first, e.Line());
  std::vector<LayoutColumn> layout;
  for (const TColumnDef& c : kind.layout) layout.push_back({c.Name, c.DeclaredType});
  const ImportFailure failure{
      .kind = kind.kind,
      .layout = layout,
      .facts = facts,
      .message = e.what(),
      .list_error = list_error != nullptr,
      .value = convert_error != nullptr ? std::string_view(convert_error->Value()) : "",
      .column_named = convert_error != nullptr && !convert_error->Column().empty(),
      .line = e.Line(),
      .lines = lines,
      .first_line = first,
  };
  const std::optional<Explanation> said = facts.explain(failure);
  if (!said) throw;
  // The line is the explanation's, which may differ from the error's.
  throw HostError(ErrorClass::kFailed, said->text,
                  {.column = said->column, .value = std::string(failure.value)},
                  e.Path().empty() ? dat : e.Path(), said->line);
}

}  // namespace vorn::host
