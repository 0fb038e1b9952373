#include "host/history.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/os/file.h"

namespace vorn::host {

namespace {

// Fast compression: DAT text shrinks to a fifth or less even so, and an export waits for it.
constexpr int kCompressionLevel = 1;

void CreateHistoryTables(TDatabase& db) {
  db.Execute(std::string("CREATE TABLE IF NOT EXISTS ") + QuoteIdentifier(kHistoryTable) +
             " (id INTEGER PRIMARY KEY, dat_path TEXT NOT NULL, replaced_ns INTEGER NOT NULL,"
             " size INTEGER NOT NULL, hash BLOB NOT NULL, command TEXT NOT NULL)");
  db.Execute(std::string("CREATE INDEX IF NOT EXISTS ") +
             QuoteIdentifier(std::string(kHistoryTable) + "_path") + " ON " +
             QuoteIdentifier(kHistoryTable) + " (dat_path, id)");
  db.Execute(std::string("CREATE TABLE IF NOT EXISTS ") + QuoteIdentifier(kHistoryContentTable) +
             " (hash BLOB NOT NULL, piece INTEGER NOT NULL, raw_size INTEGER NOT NULL,"
             " data BLOB NOT NULL, UNIQUE (hash, piece))");
}

bool IsExpected(const os::FileFacts& facts, const FileStamp& expected) {
  return facts.kind == os::FileKind::kRegular &&
         static_cast<std::int64_t>(facts.id.index) == expected.inode &&
         facts.size == expected.size && facts.modified_ns == expected.mtime_ns;
}

// Reads the next piece of the open file, of kHistoryPiece bytes unless the file ends first, into
// `buffer`; returns its length (0 at the end).
size_t ReadPiece(os::File& file, std::string& buffer) {
  buffer.resize(kHistoryPiece);
  size_t filled = 0;
  while (filled < buffer.size()) {
    const size_t n = file.Read(buffer.data() + filled, buffer.size() - filled);
    if (n == 0) break;
    filled += n;
  }
  return filled;
}

// Reads the open file to its end in pieces of kHistoryPiece bytes.
template <typename Take>
void ReadPieces(os::File& file, std::string& buffer, Take take) {
  for (;;) {
    const size_t filled = ReadPiece(file, buffer);
    if (filled == 0) return;
    take(std::string_view(buffer.data(), filled));
    if (filled < kHistoryPiece) return;
  }
}

// A piece on its way into the history: zlib takes most of the time an export spends keeping a
// large file, so a few pieces are compressed at once, each on a thread of its own.
struct PackedPiece {
  std::string raw;
  size_t raw_size = 0;
  std::string packed;  // sized for its piece before it is compressed
  uLongf packed_size = 0;
  int rc = Z_OK;

  void Compress() noexcept {
    packed_size = static_cast<uLongf>(packed.size());
    rc = compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                   reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw_size),
                   kCompressionLevel);
  }
};

// How many pieces are compressed at once: each holds two buffers of about kHistoryPiece bytes.
constexpr unsigned kCompressLanes = 4;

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
}

}  // namespace

bool IsHistoryTable(std::string_view name) {
  return SameText(name, kHistoryTable) || SameText(name, kHistoryContentTable);
}

std::optional<std::int64_t> KeepVersion(TDatabase& db, const std::string& kept_path,
                                        const std::string& file, const FileStamp& expected,
                                        const std::string& command, std::int64_t replaced_ns) {
  CreateHistoryTables(db);
  std::string buffer;
  std::optional<os::File> in = OpenExpected(file, expected);
  if (!in) return std::nullopt;
  ContentHasher hasher;
  ReadPieces(*in, buffer, [&](std::string_view piece) { hasher.Update(piece); });
  const Hash128 hash = hasher.Digest();
  // Read a second time only for content the history does not hold yet: the file must be the
  // same for both reads, and its bytes hash the same.
  if (!HasContent(db, hash)) {
    in = OpenExpected(file, expected);
    if (!in) return std::nullopt;
    Statement insert = db.Prepare("INSERT INTO " + QuoteIdentifier(kHistoryContentTable) +
                                  " (hash, piece, raw_size, data) VALUES (?1, ?2, ?3, ?4)");
    const std::string key = hash.Bytes();
    ContentHasher again;
    std::int64_t piece = 0;
    const size_t lanes = std::clamp(std::thread::hardware_concurrency(), 1u, kCompressLanes);
    std::vector<PackedPiece> batch;
    auto store = [&](size_t count) {
      for (size_t i = 0; i < count; ++i) batch[i].packed.resize(compressBound(batch[i].raw_size));
      {
        std::vector<std::jthread> lanes;
        for (size_t i = 1; i < count; ++i) lanes.emplace_back([&p = batch[i]] { p.Compress(); });
        batch[0].Compress();
      }
      for (size_t i = 0; i < count; ++i) {
        const PackedPiece& p = batch[i];
        if (p.rc != Z_OK)
          throw EInOutError("cannot keep the content of " + file + ": " +
                            (p.rc == Z_MEM_ERROR ? "out of memory" : "it cannot be compressed"));
        insert.Reset();
        insert.BindBlob(1, key);
        insert.BindInt64(2, piece++);
        insert.BindInt64(3, static_cast<std::int64_t>(p.raw_size));
        insert.BindBlobNoCopy(4, std::string_view(p.packed.data(), p.packed_size));
        insert.Step();
      }
    };
    size_t filled = 0;
    for (;;) {
      if (filled == batch.size()) batch.emplace_back();
      PackedPiece& p = batch[filled];
      p.raw_size = ReadPiece(*in, p.raw);
      if (p.raw_size == 0) break;
      again.Update(std::string_view(p.raw.data(), p.raw_size));
      if (++filled == lanes) {
        store(filled);
        filled = 0;
      }
      if (p.raw_size < kHistoryPiece) break;
    }
    if (filled > 0) store(filled);
    if (!(again.Digest() == hash)) {
      // Written to while it was read: whatever was kept is no version of it.
      Statement drop =
          db.Prepare("DELETE FROM " + QuoteIdentifier(kHistoryContentTable) + " WHERE hash = ?1");
      drop.BindBlob(1, key);
      drop.Step();
      return std::nullopt;
    }
  }
  if (!IsExpected(in->Facts(), expected)) return std::nullopt;
  Statement add = db.Prepare("INSERT INTO " + QuoteIdentifier(kHistoryTable) +
                             " (dat_path, replaced_ns, size, hash, command) VALUES (?1, ?2, ?3, "
                             "?4, ?5) RETURNING id");
  add.BindText(1, kept_path);
  add.BindInt64(2, replaced_ns);
  add.BindInt64(3, expected.size);
  add.BindBlob(4, hash.Bytes());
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
  Statement stmt =
      db.Prepare("SELECT piece, raw_size, data FROM " + QuoteIdentifier(kHistoryContentTable) +
                 " WHERE hash = ?1 ORDER BY piece");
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
    const std::string_view packed = stmt.ColumnBlob(2);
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

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace vorn::host
