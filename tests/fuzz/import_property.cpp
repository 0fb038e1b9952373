/*
 * Runs one byte string through a kind's real import and reports the first broken rule as text.
 * CheckImport builds an in-memory table with a single seed row, lets a Processor import the bytes,
 * and compares Snapshot strings taken before and after to see what changed. Outcome turns whatever
 * a command throws into a Result, so that a framework exception can count as a refusal and other
 * exceptions as a break. Messages takes over the dialog handler for the length of a check. The
 * files lie in one Scratch folder per process and are overwritten by later checks, so checks in
 * one process must run one after another.
 */
#include "tests/fuzz/import_property.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <typeinfo>
#include <vector>

#include "formats/kinds.h"
#include "host/dat_scan.h"
#include "host/kinds.h"
#include "host/packages.h"
#include "host/proof.h"
#include "platform/classes.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/dialogs.h"
#include "platform/exceptions.h"
#include "platform/os/file.h"
#include "platform/os/path.h"
#include "platform/os/process.h"
#include "platform/string_list.h"

namespace vorn::fuzz {

namespace {

// One entry per row of the kind table.
std::vector<FuzzKind> BuildKinds() {
  std::vector<FuzzKind> out;
  for (const KindInfo& k : kKinds) {
    FuzzKind f{std::string(k.name), std::string(k.package), std::string(k.name),
               std::string(k.example)};
    // Kinds of different packages may share a name, and FindFuzzKind stops at the first match, so
    // the suffix keeps ids apart: a name K gives K in the first package and K_dat in another. The
    // kind field stays K, which is what host::FindKind is asked for.
    if (k.package != kFirstPackage) f.id += "_dat";
    out.push_back(std::move(f));
  }
  return out;
}

// The files of one run live in a private directory, in memory when the machine offers it, so
// that millions of runs neither wear a disk nor wait for its syncs.
class Scratch {
 public:
  Scratch() {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    // With the error code a missing /dev/shm gives false instead of an exception, and the system's
    // temporary folder is used.
    if (!std::filesystem::is_directory(base, ec) || !os::IsWritableFolder(os::Utf8Path(base)))
      base = std::filesystem::temp_directory_path();
    std::random_device rd;
    for (int attempt = 0; dir_.empty(); ++attempt) {
      const std::filesystem::path dir =
          base / ("vorn-fuzz-" + std::to_string(os::ProcessId()) + "-" + std::to_string(rd()));
      // create_directory returns true just when it made the folder, so a name already taken leaves
      // dir_ empty and the loop draws another number. The limit on attempts ends the loop where no
      // folder can be made at all.
      if (std::filesystem::create_directory(dir, ec)) dir_ = dir;
      if (attempt > 100) throw std::runtime_error("cannot make a folder in " + os::Utf8Path(base));
    }
  }
  ~Scratch() {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

const Scratch& ScratchFiles() {
  static const Scratch scratch;
  return scratch;
}

void Write(const std::string& path, std::string_view bytes) {
  // Truncation matters because the same path serves run after run: a shorter input must not keep
  // the tail of a longer one.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields a marker instead of an exception, so a missing export
  // differs from one that is there but empty.
  if (!in) return "<missing>";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Collects what the processors show instead of printing it.
class Messages {
 public:
  Messages() {
    // The handler captures this, so the object must stay where it is until its destructor puts the
    // previous handler back. Kinds other than mtInformation all count as warnings, and the answer
    // is mrOk at once, so no dialog waits for a user.
    previous_ =
        SetMessageHandler([this](const std::string& text, TMsgDlgType kind, TMsgDlgButtons, int) {
          (kind == TMsgDlgType::mtInformation ? information : warnings).push_back(text);
          return mrOk;
        });
  }
  ~Messages() { SetMessageHandler(std::move(previous_)); }
  void Clear() {
    information.clear();
    warnings.clear();
  }
  std::vector<std::string> information, warnings;

 private:
  TMessageHandler previous_;
};

// Every row in storage order, each value tagged with its storage class, so that a changed type
// counts as a change too.
std::string Snapshot(TDatabase& db, const std::string& table) {
  Statement stmt = db.Prepare("SELECT * FROM " + QuoteIdentifier(table) + " ORDER BY rowid");
  std::string out;
  while (stmt.Step()) {
    for (int c = 0; c < stmt.ColumnCount(); ++c) {
      // The type is read ahead of the text because SQLite leaves a value's type undefined once
      // reading it has forced a conversion.
      out += std::to_string(static_cast<int>(stmt.ColumnType(c)));
      out += ':';
      out += stmt.ColumnTextView(c);
      out += '|';
    }
    out += '\n';
  }
  return out;
}

// One row whose values no import produces, so that a failed import that emptied the table or
// left a record behind shows.
void Seed(TDatabase& db, const host::Kind& kind, const std::string& table) {
  std::string sql = "INSERT INTO " + QuoteIdentifier(table) + " VALUES (";
  // Three columns give "?, ?, ?". The INSERT names no columns, so kind.columns must match the
  // created table in number and order.
  for (size_t i = 0; i < kind.columns.size(); ++i) sql += i == 0 ? "?" : ", ?";
  Statement stmt = db.Prepare(sql + ")");
  for (size_t i = 0; i < kind.columns.size(); ++i) {
    // SQL parameters count from 1, the columns from 0. The third column, i = 2, binds slot 3 with
    // 4244 if its declaration contains INT, otherwise with "seed 2".
    const int slot = static_cast<int>(i) + 1;
    if (kind.columns[i].declaration.find("INT") != std::string::npos)
      stmt.BindInt64(slot, 4242 + static_cast<int>(i));
    else
      stmt.BindText(slot, "seed " + std::to_string(i));
  }
  stmt.Step();
}

// The line of `s` that holds byte `at`, with unprintable bytes escaped.
std::string LineAt(const std::string& s, size_t at) {
  // The search starts one byte before `at`, so a difference on a line break shows the line which
  // that break ends. For "ab\ncd" and at = 4 it finds the break at 2 and the text starts at 3,
  // giving 'cd'. At 0 the subtraction would wrap around, hence the separate case.
  const size_t start = at == 0 ? 0 : s.rfind('\n', at - 1);
  const size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
  std::string out = "'";
  for (size_t i = from; i < s.size() && s[i] != '\n' && i < from + 160; ++i) {
    // Where char is signed, a byte such as 0xe9 would be negative and print with leading ff
    // digits; as unsigned it becomes \xe9.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "'";
}

// If one text is a prefix of the other, the loop stops at the shorter one's length, and that
// position is reported. "a\nb" against "a\nc" stops at byte 2 and gives 'b' became 'c'.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "first difference at byte " + std::to_string(i) + ": " + LineAt(a, i) + " became " +
         LineAt(b, i);
}

// A processor made from the palette, as the command line makes one.
class Processor {
 public:
  // Holds a link to the table without owning it, so the table has to outlive the processor. The
  // class is looked up by package and name, which is why CheckImport calls Need for the package
  // first.
  Processor(const host::Kind& kind, TTable& table)
      : cls_(FindComponentClass(kind.package, kind.class_name)) {
    if (cls_ == nullptr) throw EPackageError(kind.class_name + " is not on the palette");
    file_ = cls_->FindProperty(kind.file_property);
    instance_.reset(cls_->Create(nullptr));
    cls_->FindProperty("DataTableName")->SetComponent(*instance_, &table);
  }
  TStringList& Lines(const char* name) { return cls_->FindProperty(name)->GetLines(*instance_); }
  // The same file property names the input of ProcessTextFile and the output of ProcessDataBase.
  void Run(const char* method, const std::string& file) {
    file_->SetString(*instance_, file);
    cls_->FindMethod(method)->Invoke(*instance_);
  }

 private:
  const TComponentClass* cls_;
  const TPropertyInfo* file_ = nullptr;
  std::unique_ptr<TComponent> instance_;
};

// What escaped a command: nothing, one of the framework's exceptions, or anything else.
struct Result {
  enum How { kCompleted, kFramework, kForeign } how = kCompleted;
  std::string text;
  bool Failed() const { return how != kCompleted; }
};

// The handler for the framework's Exception stands first, since one that also derives from
// std::exception would otherwise be taken for a foreign one.
template <class F>
Result Outcome(F command) {
  try {
    command();
    return {};
  } catch (const Exception& e) {
    const std::string text = e.Describe();
    return {Result::kFramework, text.empty() ? "framework exception without a message" : text};
  } catch (const std::exception& e) {
    return {Result::kForeign, std::string(typeid(e).name()) + ": " + e.what()};
  } catch (...) {
    return {Result::kForeign, "something that is no exception class"};
  }
}

}  // namespace

std::span<const FuzzKind> FuzzKinds() {
  // Built on first use and kept until the process ends, so the span and the pointers FindFuzzKind
  // hands out stay valid.
  static const std::vector<FuzzKind> kinds = BuildKinds();
  return kinds;
}

std::string SeedFolder(const FuzzKind& kind) {
  std::string id = kind.id;
  constexpr std::string_view kSecond = "_dat";
  // K_dat becomes K, while an id without the suffix is returned as it is. The size test keeps the
  // result from being empty.
  if (id.size() > kSecond.size() && id.ends_with(kSecond)) id.resize(id.size() - kSecond.size());
  return id;
}

const FuzzKind* FindFuzzKind(std::string_view id) {
  for (const FuzzKind& k : FuzzKinds())
    if (id == k.id) return &k;
  return nullptr;
}

std::optional<std::string> CheckImport(const FuzzKind& fuzz_kind, std::string_view bytes) {
  const host::Kind* kind = host::FindKind(fuzz_kind.package, fuzz_kind.kind);
  if (kind == nullptr) return std::string("no kind ") + fuzz_kind.kind;
  host::ProcessPackages().Need(kind->package);
  const std::string table_name = kind->DefaultTable();

  // A new database for each call, so no record passes from one input to the next. It is declared
  // before the table and the processor and therefore destroyed after them.
  TDatabase db;
  db.DatabaseName = ":memory:";
  db.Execute(kind->CreateStatement(table_name));
  Seed(db, *kind, table_name);
  const std::string before = Snapshot(db, table_name);
  TTable table;
  table.Database = &db;
  table.TableName = table_name;
  Messages messages;
  Result made;
  // Held by pointer so that the constructor can run inside Outcome and the processor still outlive
  // the lambda.
  std::unique_ptr<Processor> made_proc;
  made = Outcome([&] { made_proc = std::make_unique<Processor>(*kind, table); });
  if (made.Failed()) return "cannot make the processor: " + made.text;
  Processor& proc = *made_proc;

  const Scratch& scratch = ScratchFiles();
  const std::string in = scratch.Path("in.dat"), e1 = scratch.Path("e1.dat"),
                    e2 = scratch.Path("e2.dat");
  Write(in, bytes);

  Result r = Outcome([&] { proc.Run("ProcessTextFile", in); });
  if (r.how == Result::kForeign)
    return "the import raised outside the framework's family: " + r.text;
  // These two checks come before the split into success and failure, because neither outcome may
  // leave a transaction or the table open.
  if (db.InTransaction()) return "the import left a transaction open: " + r.text;
  if (table.Active()) return "the import left the table open: " + r.text;
  if (r.Failed()) {
    if (!messages.information.empty()) return "a failed import reported completion: " + r.text;
    const std::string after = Snapshot(db, table_name);
    if (after != before)
      return "a failed import changed the table (" + r.text + "): was\n" + before + "now\n" + after;
    // A refusal that left the seed row as it was holds the property. Warnings shown on the way are
    // allowed here, unlike after a success.
    return std::nullopt;
  }
  if (!messages.warnings.empty()) return "the import warned: " + messages.warnings.front();
  if (messages.information.size() != 1) return std::string("the import did not report completion");

  // The host's proof decides whether the command commits this import; a refusal is rolled back
  // with the command's transaction. What it accepts must come back whole: the export, with the
  // header the host keeps, imports to the very records the file gave.
  const std::string imported = Snapshot(db, table_name);
  const host::KindProof kind_proof = kind->Proof();
  host::Proof proof;
  r = Outcome([&] {
    proof = host::ProveImport(kind_proof, table, table_name, in, host::KeptHeader(in),
                              proc.Lines("SecondText"), nullptr);
  });
  if (r.Failed()) return "the import's proof failed: " + r.text;
  // The round trip below is measured against `imported`, so the proof must leave the records
  // alone.
  if (Snapshot(db, table_name) != imported)
    return std::string("the import's proof changed the table");
  // Differences mean the host would refuse this file, so no round trip is asked of it and the
  // property holds.
  if (!proof.differences.empty()) return std::nullopt;

  // The round trip: whatever the import accepted, its own export must reproduce itself.
  messages.Clear();
  proc.Lines("FirstText") = host::KeptHeader(in);
  r = Outcome([&] { proc.Run("ProcessDataBase", e1); });
  if (r.Failed()) return "export of a table the import filled failed: " + r.text;
  const std::string first = Read(e1);
  // The table still holds the imported records here. An import that added to them instead of
  // replacing them would show as extra rows in the next snapshot.
  r = Outcome([&] { proc.Run("ProcessTextFile", e1); });
  if (r.Failed()) return "import of the export of a proven file failed: " + r.text;
  if (const std::string again = Snapshot(db, table_name); again != imported)
    return "the export of a proven file imports to other records: was\n" + imported + "now\n" +
           again;
  // The header now comes from E1, not from the input, so a header that changes with each pass
  // makes E2 differ.
  proc.Lines("FirstText") = host::KeptHeader(e1);
  r = Outcome([&] { proc.Run("ProcessDataBase", e2); });
  if (r.Failed()) return "second export failed: " + r.text;
  const std::string second = Read(e2);
  if (second != first)
    return "the second export differs from the first, " + FirstDifference(first, second);
  if (!messages.warnings.empty()) return "the round trip warned: " + messages.warnings.front();
  return std::nullopt;
}

}  // namespace vorn::fuzz
