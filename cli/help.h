// The help texts of the commands whose output scripts may rely on, beside the options' own.
#pragma once

namespace vorn::cli {

// The help texts of the commands, with the layouts scripts may rely on.
inline constexpr const char* kStatusHelp =
    "Prints one line: the state in the first 15 columns, then DATFILE (table TABLE).\n"
    "States: in sync, table changed, file changed, both changed, never imported, file missing.\n"
    "A change is one since the table's last import from or export to DATFILE, the file it is\n"
    "bound to (for any other file: never imported), of the data the format writes: a file that\n"
    "an import reads to the table's rows is in sync. Exit status: 0 in sync, 1 any other state,\n"
    "2 error.";
// Adjacent literals join without a break, so the word proof ends the line begun in the literal
// before it. Backslashes are doubled for C++: the escape written \\xNN here prints as \xNN. The
// exit statuses at the end are the values 0, 1 and 2 of ExitStatus in cli/exit_status.h, and the
// two have to agree.
inline constexpr const char* kDiffHelp =
    "Shows what an export would change in DATFILE, reading the file with the kind's own import\n"
    "into memory; changes nothing. One line per header or trailer line and per record:\n"
    "  header N: FILE -> TABLE          header line N differs ((none): no such line)\n"
    "  comment N: FILE -> (none)        line N, a comment inside the body, is dropped\n"
    "  + KEY COLUMN=VALUE ...           only in the table: the export adds it\n"
    "  - KEY COLUMN=VALUE ...           only in the file: the export drops it\n"
    "  ~ KEY COLUMN: FILE -> TABLE; ... a record whose columns differ\n"
    "  trailer N: FILE -> TABLE         trailer line N differs\n"
    "KEY is the key column and its value (rowid=N for a table without one, record=N, the\n"
    "place, for a view). Records are aligned by their content, as a text diff aligns lines,\n"
    "and come in the file's order: a deleted record is one line. Values compare as the export's "
    "proof\n"
    "compares them; the columns an import numbers itself are left out. Integers are bare, text\n"
    "is in double quotes with \\\" \\\\ \\r \\n \\t \\xNN escapes, NULL is NULL.\n"
    "With several files (a project), files in sync are passed over and each other file's\n"
    "lines follow a line == DATFILE (table TABLE). Exit status: 0 no difference,\n"
    "1 differences, 2 error.";
// Exit 2 is what kErrorEndings gives both kRefused and kConflict, so this text and that table have
// to change together. There is no line break after the last word.
inline constexpr const char* kImportGuardHelp =
    "An import is refused (exit 2) while the table holds changes not yet exported, and when\n"
    "the table is bound to another DAT file; --force replaces its rows (and binds it to\n"
    "DATFILE).";
// Two cases with different guards: for the bound file it matters whether it changed since the last
// transfer, for any other file whether it reads as KIND. --force lifts both.
inline constexpr const char* kExportGuardHelp =
    "An export is refused (exit 2) when DATFILE, the table's bound file, changed on disk since\n"
    "the table's last import or export, or changes while the export runs; --force overwrites\n"
    "an earlier change. An export to another file leaves the binding as it is, and replaces\n"
    "an existing file only when it reads as a DAT file of KIND; --force writes over any.";

}  // namespace vorn::cli
