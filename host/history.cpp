#include "host/history.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "host/content_chunks.h"
#include "host/export_target.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/os/file.h"
#include "platform/os/process.h"

namespace vorn::host {

namespace {

// Fast compression: DAT text shrinks to a fifth or less even so, and an export waits for it.
constexpr int kCompressionLevel = 1;

// How a row of the content table holds its piece: the compressed bytes themselves (as vorn wrote
// every piece once), or the hash of a piece kept once in the piece table, which any number of
// contents share.
constexpr std::int64_t kInline = 0;
constexpr std::int64_t kShared = 1;
// How a piece is compressed.
constexpr std::int64_t kZlib = 0;

void CreateHistoryTables(TDatabase& db) {
  db.Execute(std::string("CREATE TABLE IF NOT EXISTS ") + QuoteIdentifier(kHistoryTable) +
             " (id INTEGER PRIMARY KEY, dat_path TEXT NOT NULL, replaced_ns INTEGER NOT NULL,"
             " size INTEGER NOT NULL, hash BLOB NOT NULL, command TEXT NOT NULL)");
  db.Execute(std::string("CREATE INDEX IF NOT EXISTS ") +
             QuoteIdentifier(std::string(kHistoryTable) + "_path") + " ON " +
             QuoteIdentifier(kHistoryTable) + " (dat_path, id)");
  db.Execute(std::string("CREATE TABLE IF NOT EXISTS ") + QuoteIdentifier(kHistoryContentTable) +
             " (hash BLOB NOT NULL, piece INTEGER NOT NULL, raw_size INTEGER NOT NULL,"
             " data BLOB NOT NULL, method INTEGER NOT NULL DEFAULT 0, UNIQUE (hash, piece))");
  // A history an older vorn made holds every piece in its content row.
  if (!db.HasColumn(kHistoryContentTable, "method"))
    db.Execute("ALTER TABLE " + QuoteIdentifier(kHistoryContentTable) +
               " ADD COLUMN method INTEGER NOT NULL DEFAULT 0");
  db.Execute(std::string("CREATE TABLE IF NOT EXISTS ") + QuoteIdentifier(kHistoryPieceTable) +
             " (hash BLOB NOT NULL UNIQUE, method INTEGER NOT NULL, raw_size INTEGER NOT NULL,"
             " data BLOB NOT NULL)");
}

bool IsExpected(const os::FileFacts& facts, const FileStamp& expected) {
  return facts.kind == os::FileKind::kRegular &&
         static_cast<std::int64_t>(facts.id.index) == expected.inode &&
         facts.size == expected.size && facts.modified_ns == expected.mtime_ns;
}

// The file is read in small steps: the few pieces in flight at once are all the memory keeping a
// file takes.
constexpr std::size_t kReadStep = 64 << 10;
static_assert(ChunkCutter::kMost <= kHistoryPiece);

// How many pieces are compressed at once, each on a thread of its own: zlib takes most of the time
// of keeping a large file.
constexpr unsigned kCompressLanes = 4;

// Reads the next piece of the open file, of `size` bytes unless the file ends first, into
// `buffer`; returns its length (0 at the end).
size_t ReadPiece(os::File& file, std::string& buffer, size_t size) {
  buffer.resize(size);
  return os::ReadFull(file, buffer.data(), size);
}

// Opens the file for reading when it is still the expected one.
std::optional<os::File> OpenExpected(const std::string& path, const FileStamp& expected) {
  try {
    os::File file = os::File::Open(path, os::File::Access::kRead);
    if (!IsExpected(file.Facts(), expected)) return std::nullopt;
    return file;
  } catch (const os::EOsError& e) {
    if (e.Code() == os::Errc::kNotFound) return std::nullopt;
    throw EInOutError("cannot read " + path + " to keep its content: " + e.Reason());
  }
}

bool HasContent(TDatabase& db, const Hash128& hash) {
  Statement stmt = db.Prepare("SELECT 1 FROM " + QuoteIdentifier(kHistoryContentTable) +
                              " WHERE hash = ?1 LIMIT 1");
  stmt.BindBlob(1, hash.Bytes());
  return stmt.Step();
}

void DropUnusedContent(TDatabase& db) {
  db.Execute("DELETE FROM " + QuoteIdentifier(kHistoryContentTable) +
             " WHERE hash NOT IN (SELECT hash FROM " + QuoteIdentifier(kHistoryTable) + ")");
  if (db.TableExists(kHistoryPieceTable))
    db.Execute("DELETE FROM " + QuoteIdentifier(kHistoryPieceTable) +
               " WHERE hash NOT IN (SELECT data FROM " + QuoteIdentifier(kHistoryContentTable) +
               " WHERE method = " + std::to_string(kShared) + ")");
}

// The hash of the file's bytes; nullopt when it is not the expected one or has gone.
std::optional<Hash128> HashOf(const std::string& file, const FileStamp& expected) {
  std::optional<os::File> in = OpenExpected(file, expected);
  if (!in) return std::nullopt;
  ContentHasher hasher;
  std::string buffer;
  const size_t piece = os::PieceSize(*in, kHistoryPiece);
  for (;;) {
    const size_t n = ReadPiece(*in, buffer, piece);
    hasher.Update(std::string_view(buffer.data(), n));
    if (n < piece) break;
  }
  if (!IsExpected(in->Facts(), expected)) return std::nullopt;
  return hasher.Digest();
}

Hash128 HashOfPiece(std::string_view bytes) {
  ContentHasher hasher;
  hasher.Update(bytes);
  return hasher.Digest();
}

// A piece on its way into the history: its bytes, the hash of them, and then the same compressed
// unless the history holds it already.
struct Lane {
  std::string raw, packed;
  Hash128 hash;
  bool known = false;
  uLongf packed_size = 0;
  int rc = Z_OK;
};

bool Before(const Hash128& a, const Hash128& b) {
  return a.high != b.high ? a.high < b.high : a.low < b.low;
}

// Reads the file from its start, cuts it where ChunkCutter does, and hands each piece compressed
// to `take(raw_size, hash of the raw bytes, packed, known)`, in order, uncompressed (`packed`
// empty, `known` set) when its hash is among `known` (sorted); returns the hash of the file's
// bytes, or nullopt when it is not the expected one, has gone, or `stop` was set before the end.
template <typename Take>
std::optional<Hash128> PackPieces(const std::string& file, const FileStamp& expected,
                                  const std::atomic<bool>& stop, const std::vector<Hash128>& known,
                                  Take take) {
  std::optional<os::File> in = OpenExpected(file, expected);
  if (!in) return std::nullopt;
  ContentHasher hasher;
  const size_t lanes = std::clamp(std::thread::hardware_concurrency(), 1u, kCompressLanes);
  std::vector<Lane> lane(lanes);
  for (Lane& l : lane) l.raw.reserve(ChunkCutter::kMost);
  auto one = [](Lane& l) noexcept {
    if (l.known) return;
    l.packed_size = static_cast<uLongf>(l.packed.size());
    l.rc = compress2(reinterpret_cast<Bytef*>(l.packed.data()), &l.packed_size,
                     reinterpret_cast<const Bytef*>(l.raw.data()), static_cast<uLong>(l.raw.size()),
                     kCompressionLevel);
  };
  auto compress = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      Lane& l = lane[i];
      l.hash = HashOfPiece(l.raw);
      l.known = std::binary_search(known.begin(), known.end(), l.hash, Before);
      l.packed_size = 0;
      l.rc = Z_OK;
      if (!l.known) l.packed.resize(compressBound(static_cast<uLong>(l.raw.size())));
    }
    {
      std::vector<std::jthread> others;
      for (size_t i = 1; i < count; ++i) others.emplace_back(one, std::ref(lane[i]));
      one(lane[0]);
    }
    for (size_t i = 0; i < count; ++i) {
      Lane& l = lane[i];
      if (l.rc != Z_OK)
        throw EInOutError("cannot keep the content of " + file + ": " +
                          (l.rc == Z_MEM_ERROR ? "out of memory" : "it cannot be compressed"));
      take(l.raw.size(), l.hash, std::string_view(l.packed.data(), l.packed_size), l.known);
      l.raw.clear();
    }
  };
  ChunkCutter cutter;
  std::string buffer;
  const size_t step = os::PieceSize(*in, kReadStep);
  size_t filled = 0;  // lanes that hold a whole piece
  for (;;) {
    if (stop) return std::nullopt;
    const size_t n = ReadPiece(*in, buffer, step);
    std::string_view rest(buffer.data(), n);
    hasher.Update(rest);
    while (!rest.empty()) {
      bool cut = false;
      const size_t taken = cutter.Take(rest, cut);
      lane[filled].raw.append(rest.data(), taken);
      rest.remove_prefix(taken);
      if (cut && ++filled == lanes) {
        compress(filled);
        filled = 0;
      }
    }
    if (n < step) break;
  }
  if (!lane[filled].raw.empty()) ++filled;
  if (filled > 0) compress(filled);
  // Written to while it was read: what was read is no version of it.
  if (!IsExpected(in->Facts(), expected)) return std::nullopt;
  return hasher.Digest();
}

// Where a packed version waits for its export: a file of this process's own among the temporary
// files, so that the compressed bytes take no memory meanwhile.
std::string SpillPath() {
  static std::atomic<int> serial{0};
  return TemporaryPath("vorn-history-" + std::to_string(os::ProcessId()) + "-" +
                       std::to_string(++serial) + ".tmp");
}

}  // namespace

bool IsHistoryTable(std::string_view name) {
  return SameText(name, kHistoryTable) || SameText(name, kHistoryContentTable) ||
         SameText(name, kHistoryPieceTable);
}

struct PackedVersion::Work {
  std::string file;
  FileStamp expected;
  std::atomic<bool> stop{false};
  std::string spill_path;
  os::File spill_out, spill_in;
  struct Spilled {
    size_t raw, packed;
    Hash128 hash;  // of the raw bytes
    bool known;    // held by the history as the export started, so not in the spill
  };
  std::vector<Hash128> known;   // the pieces the history held then, sorted
  std::vector<Spilled> pieces;  // in the spill, in order
  std::future<std::optional<Hash128>> result;
};

PackedVersion::PackedVersion(std::string file, const FileStamp& expected, TDatabase* history)
    : work_(std::make_unique<Work>()) {
  Work& w = *work_;
  w.file = std::move(file);
  w.expected = expected;
  try {
    if (history != nullptr && history->TableExists(kHistoryPieceTable)) {
      Statement stmt = history->Prepare("SELECT hash FROM " + QuoteIdentifier(kHistoryPieceTable));
      while (stmt.Step()) w.known.push_back(Hash128::FromBytes(stmt.ColumnBlob(0)));
      std::sort(w.known.begin(), w.known.end(), Before);
    }
  } catch (const EDatabaseError&) {
    w.known.clear();  // every piece is compressed then, as for a history not yet begun
  }
  try {
    w.spill_path = SpillPath();
    w.spill_out = os::File::CreateNew(w.spill_path);
    w.spill_in = os::File::Open(w.spill_path, os::File::Access::kRead);
    w.spill_out.RemoveName();  // where the system allows it, nothing is left should vorn be killed
    w.result = std::async(std::launch::async, [&w] {
      return PackPieces(w.file, w.expected, w.stop, w.known,
                        [&w](size_t raw, const Hash128& hash, std::string_view packed, bool known) {
                          if (!known) w.spill_out.Write(packed);
                          w.pieces.push_back({raw, packed.size(), hash, known});
                        });
    });
  } catch (const std::system_error&) {
    // No thread to be had: the file is read when it is kept.
  } catch (const EInOutError&) {
    // No room for the spill: the same.
  }
}

PackedVersion::~PackedVersion() {
  Work& w = *work_;
  w.stop = true;
  if (w.result.valid()) w.result.wait();
  w.spill_out.CloseQuietly();
  w.spill_in.CloseQuietly();
  if (!w.spill_path.empty()) os::RemoveFile(w.spill_path);
}

std::optional<std::int64_t> KeepVersion(TDatabase& db, const std::string& kept_path,
                                        const std::string& file, const FileStamp& expected,
                                        const std::string& command, std::int64_t replaced_ns,
                                        PackedVersion* packed) {
  CreateHistoryTables(db);
  std::optional<Statement> has_piece, add_piece, add_row;
  std::string key;
  std::int64_t piece = 0;
  // Each piece's bytes go in once, however many contents (the versions of a file before and
  // after an edit, mostly) hold it. False, with nothing stored, for a piece `known` (its bytes not
  // at hand) that the history no longer holds.
  auto store = [&](size_t raw, const Hash128& hash, std::string_view data, bool known) {
    if (!add_row) {
      has_piece.emplace(
          db.Prepare("SELECT 1 FROM " + QuoteIdentifier(kHistoryPieceTable) + " WHERE hash = ?1"));
      add_piece.emplace(db.Prepare("INSERT INTO " + QuoteIdentifier(kHistoryPieceTable) +
                                   " (hash, method, raw_size, data) VALUES (?1, ?2, ?3, ?4)"));
      add_row.emplace(db.Prepare("INSERT INTO " + QuoteIdentifier(kHistoryContentTable) +
                                 " (hash, piece, raw_size, data, method) VALUES (?1, ?2, ?3, ?4, " +
                                 std::to_string(kShared) + ")"));
    }
    const std::string piece_key = hash.Bytes();
    has_piece->Reset();
    has_piece->BindBlob(1, piece_key);
    const bool have = has_piece->Step();
    has_piece->Reset();
    if (!have && known) return false;
    if (!have) {
      add_piece->Reset();
      add_piece->BindBlob(1, piece_key);
      add_piece->BindInt64(2, kZlib);
      add_piece->BindInt64(3, static_cast<std::int64_t>(raw));
      add_piece->BindBlobNoCopy(4, data);
      add_piece->Step();
    }
    add_row->Reset();
    add_row->BindBlob(1, key);
    add_row->BindInt64(2, piece++);
    add_row->BindInt64(3, static_cast<std::int64_t>(raw));
    add_row->BindBlob(4, piece_key);
    add_row->Step();
    return true;
  };

  std::optional<Hash128> hash;
  bool early = packed != nullptr && packed->work_->result.valid();
  if (early) {
    try {
      hash = packed->work_->result.get();
    } catch (const os::EOsError&) {
      early = false;  // the spill failed (or the file could not be read): read it now instead
    }
  }
  if (early) {
    if (!hash) return std::nullopt;
    if (!HasContent(db, *hash)) {
      key = hash->Bytes();
      PackedVersion::Work& w = *packed->work_;
      std::string buffer;
      for (const PackedVersion::Work::Spilled& p : w.pieces) {
        if (!p.known && ReadPiece(w.spill_in, buffer, p.packed) != p.packed)
          throw EInOutError("cannot keep the content of " + file +
                            ": its temporary copy was cut short");
        if (!store(p.raw, p.hash, std::string_view(buffer.data(), p.known ? 0 : p.packed),
                   p.known)) {
          // Another run dropped a piece since the export started: the file is read again.
          DropUnusedContent(db);
          piece = 0;
          early = false;
          break;
        }
      }
    }
  }
  if (!early) {
    // Read now: hashed first, and compressed only when the history does not hold the content
    // yet; both reads must find the same bytes.
    hash = HashOf(file, expected);
    if (!hash) return std::nullopt;
    if (!HasContent(db, *hash)) {
      key = hash->Bytes();
      const std::atomic<bool> go_on{false};
      const std::optional<Hash128> again = PackPieces(file, expected, go_on, {}, store);
      if (!again || !(*again == *hash)) {
        // No version holds the content yet: it goes, with the pieces only it held.
        DropUnusedContent(db);
        return std::nullopt;
      }
    }
  }
  // The file must still be the one the export saw when it is kept.
  const std::optional<os::FileFacts> now = os::FactsOf(file);
  if (!now || !IsExpected(*now, expected)) return std::nullopt;
  Statement add = db.Prepare("INSERT INTO " + QuoteIdentifier(kHistoryTable) +
                             " (dat_path, replaced_ns, size, hash, command) VALUES (?1, ?2, ?3, "
                             "?4, ?5) RETURNING id");
  add.BindText(1, kept_path);
  add.BindInt64(2, replaced_ns);
  add.BindInt64(3, expected.size);
  add.BindBlob(4, hash->Bytes());
  add.BindText(5, command);
  if (!add.Step()) throw EDatabaseError("cannot keep a version of " + file);
  return add.ColumnInt64(0);
}

void DropVersion(TDatabase& db, std::int64_t id) {
  if (!db.TableExists(kHistoryTable)) return;
  Statement drop = db.Prepare("DELETE FROM " + QuoteIdentifier(kHistoryTable) + " WHERE id = ?1");
  drop.BindInt64(1, id);
  drop.Step();
  DropUnusedContent(db);
}

void PruneVersions(TDatabase& db, const std::string& kept_path, int keep) {
  if (!db.TableExists(kHistoryTable)) return;
  Statement prune = db.Prepare("DELETE FROM " + QuoteIdentifier(kHistoryTable) +
                               " WHERE dat_path = ?1 AND id NOT IN (SELECT id FROM " +
                               QuoteIdentifier(kHistoryTable) +
                               " WHERE dat_path = ?1 ORDER BY id DESC LIMIT ?2)");
  prune.BindText(1, kept_path);
  prune.BindInt64(2, keep < 0 ? 0 : keep);
  prune.Step();
  DropUnusedContent(db);
}

std::vector<HistoryVersion> ListVersions(TDatabase& db,
                                         const std::optional<std::string>& kept_path) {
  std::vector<HistoryVersion> out;
  if (!db.TableExists(kHistoryTable)) return out;
  Statement stmt =
      db.Prepare("SELECT id, dat_path, replaced_ns, size, command, hash FROM " +
                 QuoteIdentifier(kHistoryTable) + (kept_path ? " WHERE dat_path = ?1" : "") +
                 " ORDER BY dat_path, id DESC");
  if (kept_path) stmt.BindText(1, *kept_path);
  while (stmt.Step()) {
    HistoryVersion v;
    v.id = stmt.ColumnInt64(0);
    v.dat_path = stmt.ColumnText(1);
    v.replaced_ns = stmt.ColumnInt64(2);
    v.size = stmt.ColumnInt64(3);
    v.command = stmt.ColumnText(4);
    v.hash = Hash128::FromBytes(stmt.ColumnBlob(5));
    v.number = !out.empty() && out.back().dat_path == v.dat_path ? out.back().number + 1 : 1;
    out.push_back(std::move(v));
  }
  return out;
}

void ReadVersion(TDatabase& db, const HistoryVersion& version,
                 const std::function<void(std::string_view)>& take) {
  const bool shared = db.HasColumn(kHistoryContentTable, "method");
  Statement stmt = db.Prepare(
      "SELECT piece, raw_size, data, " + std::string(shared ? "method" : "0") + " FROM " +
      QuoteIdentifier(kHistoryContentTable) + " WHERE hash = ?1 ORDER BY piece");
  std::optional<Statement> lookup;
  stmt.BindBlob(1, version.hash.Bytes());
  const std::string damaged = "the kept content of " + version.dat_path + " (version " +
                              std::to_string(version.number) + ") is damaged";
  std::string raw;
  ContentHasher hasher;
  std::int64_t expected_piece = 0, size = 0;
  while (stmt.Step()) {
    const std::int64_t raw_size = stmt.ColumnInt64(1);
    if (stmt.ColumnInt64(0) != expected_piece++ || raw_size < 0 ||
        raw_size > static_cast<std::int64_t>(kHistoryPiece))
      throw EDatabaseError(damaged + ": a piece is missing");
    const std::int64_t method = stmt.ColumnInt64(3);
    std::string_view packed = stmt.ColumnBlob(2);
    if (method == kShared) {
      if (packed.size() != Hash128().Bytes().size()) throw EDatabaseError(damaged);
      if (!lookup) {
        if (!db.TableExists(kHistoryPieceTable))
          throw EDatabaseError(damaged + ": a piece is missing");
        lookup.emplace(db.Prepare("SELECT method, raw_size, data FROM " +
                                  QuoteIdentifier(kHistoryPieceTable) + " WHERE hash = ?1"));
      }
      lookup->Reset();
      lookup->BindBlob(1, packed);
      if (!lookup->Step() || lookup->ColumnInt64(1) != raw_size)
        throw EDatabaseError(damaged + ": a piece is missing");
      if (lookup->ColumnInt64(0) != kZlib) throw EDatabaseError(damaged);
      packed = lookup->ColumnBlob(2);
    } else if (method != kInline) {
      throw EDatabaseError(damaged);
    }
    raw.resize(static_cast<size_t>(raw_size));
    uLongf n = static_cast<uLongf>(raw.size());
    const int rc = uncompress(reinterpret_cast<Bytef*>(raw.data()), &n,
                              reinterpret_cast<const Bytef*>(packed.data()),
                              static_cast<uLong>(packed.size()));
    if (rc != Z_OK || n != raw.size()) throw EDatabaseError(damaged);
    hasher.Update(raw);
    size += raw_size;
    take(raw);
  }
  if (size != version.size || !(hasher.Digest() == version.hash)) throw EDatabaseError(damaged);
}

std::string LocalTime(std::int64_t ns) {
  const std::time_t seconds = static_cast<std::time_t>(ns / 1'000'000'000);
  std::tm local{};
  if (const std::tm* t = std::localtime(&seconds)) local = *t;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace vorn::host
