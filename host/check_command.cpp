// vorn check: the export's proof without writing anything, or a DAT file read and written back in
// memory.
#include <memory>

#include "host/commands.h"
#include "host/encoding.h"
#include "host/errors.h"
#include "host/export_target.h"
#include "host/file_options.h"
#include "host/guards.h"
#include "host/missing_file.h"
#include "host/processor_messages.h"
#include "host/proof.h"
#include "host/sections_store.h"
#include "host/transfer.h"
#include "platform/db/table.h"
#include "platform/db/transaction.h"
#include "platform/os/file.h"
#include "platform/sysutils.h"
#include "platform/text_file.h"

namespace vorn::host {

CheckResult Check(const FileRequest& request) {
  const FileOptions o = ResolveFile(request, "check");
  const Kind& kind = LoadKind(request, o);
  CheckResult out;
  if (!o.dat.empty()) {
    if (!FileExists(o.dat))
      throw HostError(ErrorClass::kUsage, NotFound(o.dat), {.reason = "not found"}, o.dat);
    if (const std::string reason = MissingBodyReason(o.dat); !reason.empty())
      throw HostError(ErrorClass::kRefused,
                      o.dat + ": " + reason + "; is it a " + kind.name + " DAT file?",
                      {.reason = reason}, o.dat);
    out.findings =
        CheckFile(kind.Proof(), o.dat, o.encoding.empty() ? nullptr : &Encoding::Named(o.encoding));
    return out;
  }
  out.table = TableFor(kind, o.table);
  RequireDatabase(o.db);
  // What the processors show while the proof runs is no message of this command.
  Notices notices;
  ProcessorMessages messages(notices);
  const std::unique_ptr<TDatabase> db_owner = OpenDatabase(o.db, TOpenMode::kReadOnly);
  TDatabase& db = *db_owner;
  const Transaction read(db, TTransactionKind::kRead);
  // A view serves as it serves an export.
  RequireSource(db, o.db, kind, out.table);
  CheckTableLayout(db, kind, out.table, false, false, notices);
  TTable table;
  table.Database = &db;
  table.TableName = out.table;
  TStringList header, trailer;
  LoadSections(db, out.table, header, trailer);
  const Encoding* encoding =
      ChooseEncoding(o.encoding, LoadEncoding(db, out.table), o.force, out.table);
  // The text waits in a scratch file, not in memory, while it is read back.
  THeldText scratch(ScratchTextPath());
  out.differences =
      ProveExport(kind.Proof(), db, table, header, trailer, encoding, &scratch).differences;
  return out;
}

}  // namespace vorn::host
