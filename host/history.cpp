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

#include "host/export_target.h"
#include "platform/classes.h"
#include "platform/exceptions.h"
#include "platform/os/file.h"
#include "platform/os/process.h"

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

// Pieces are written at a quarter of the largest a reader takes: a few of them in flight at once
// cost little memory.
constexpr std::size_t kWritePiece = kHistoryPiece / 4;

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

// Reads the file from its start and hands each piece compressed to `take(raw_size, packed)`, in
// order; returns the hash of its bytes, or nullopt when it is not the expected one, has gone, or
// `stop` was set before the end.
template <typename Take>
std::optional<Hash128> PackPieces(const std::string& file, const FileStamp& expected,
                                  const std::atomic<bool>& stop, Take take) {
  std::optional<os::File> in = OpenExpected(file, expected);
  if (!in) return std::nullopt;
  ContentHasher hasher;
  const size_t lanes = std::clamp(std::thread::hardware_concurrency(), 1u, kCompressLanes);
  std::vector<std::string> raw(lanes), packed(lanes);
  std::vector<size_t> sizes(lanes, 0);
  std::vector<uLongf> packed_sizes(lanes, 0);
  std::vector<int> rc(lanes, Z_OK);
  auto one = [&](size_t i) noexcept {
    packed_sizes[i] = static_cast<uLongf>(packed[i].size());
    rc[i] = compress2(reinterpret_cast<Bytef*>(packed[i].data()), &packed_sizes[i],
                      reinterpret_cast<const Bytef*>(raw[i].data()), static_cast<uLong>(sizes[i]),
                      kCompressionLevel);
  };
  auto compress = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) packed[i].resize(compressBound(sizes[i]));
    {
      std::vector<std::jthread> others;
      for (size_t i = 1; i < count; ++i) others.emplace_back(one, i);
      one(0);
    }
    for (size_t i = 0; i < count; ++i) {
      if (rc[i] != Z_OK)
        throw EInOutError("cannot keep the content of " + file + ": " +
                          (rc[i] == Z_MEM_ERROR ? "out of memory" : "it cannot be compressed"));
      take(sizes[i], std::string_view(packed[i].data(), packed_sizes[i]));
    }
  };
  const size_t piece = os::PieceSize(*in, kWritePiece);
  size_t filled = 0;
  for (;;) {
    if (stop) return std::nullopt;
    const size_t n = sizes[filled] = ReadPiece(*in, raw[filled], piece);
    if (n == 0) break;
    hasher.Update(std::string_view(raw[filled].data(), n));
    if (++filled == lanes) {
      compress(filled);
      filled = 0;
    }
    if (n < piece) break;
  }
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
  return SameText(name, kHistoryTable) || SameText(name, kHistoryContentTable);
}

struct PackedVersion::Work {
  std::string file;
  FileStamp expected;
  std::atomic<bool> stop{false};
  std::string spill_path;
  os::File spill_out, spill_in;
  std::vector<std::pair<size_t, size_t>> sizes;  // raw and packed, of each piece in the spill
  std::future<std::optional<Hash128>> result;
};

PackedVersion::PackedVersion(std::string file, const FileStamp& expected)
    : work_(std::make_unique<Work>()) {
  Work& w = *work_;
  w.file = std::move(file);
  w.expected = expected;
  try {
    w.spill_path = SpillPath();
    w.spill_out = os::File::CreateNew(w.spill_path);
    w.spill_in = os::File::Open(w.spill_path, os::File::Access::kRead);
    w.spill_out.RemoveName();  // where the system allows it, nothing is left should vorn be killed
    w.result = std::async(std::launch::async, [&w] {
      return PackPieces(w.file, w.expected, w.stop, [&w](size_t raw, std::string_view packed) {
        w.spill_out.Write(packed);
        w.sizes.emplace_back(raw, packed.size());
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
  std::optional<Statement> insert;
  std::string key;
  std::int64_t piece = 0;
  auto store = [&](size_t raw, std::string_view data) {
    if (!insert)
      insert.emplace(db.Prepare("INSERT INTO " + QuoteIdentifier(kHistoryContentTable) +
                                " (hash, piece, raw_size, data) VALUES (?1, ?2, ?3, ?4)"));
    insert->Reset();
    insert->BindBlob(1, key);
    insert->BindInt64(2, piece++);
    insert->BindInt64(3, static_cast<std::int64_t>(raw));
    insert->BindBlobNoCopy(4, data);
    insert->Step();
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
      for (const auto& [raw, size] : w.sizes) {
        if (ReadPiece(w.spill_in, buffer, size) != size)
          throw EInOutError("cannot keep the content of " + file +
                            ": its temporary copy was cut short");
        store(raw, buffer);
      }
    }
  } else {
    // Read now: hashed first, and compressed only when the history does not hold the content
    // yet; both reads must find the same bytes.
    hash = HashOf(file, expected);
    if (!hash) return std::nullopt;
    if (!HasContent(db, *hash)) {
      key = hash->Bytes();
      const std::atomic<bool> go_on{false};
      const std::optional<Hash128> again = PackPieces(file, expected, go_on, store);
      if (!again || !(*again == *hash)) {
        Statement drop =
            db.Prepare("DELETE FROM " + QuoteIdentifier(kHistoryContentTable) + " WHERE hash = ?1");
        drop.BindBlob(1, key);
        drop.Step();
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

}  // namespace vorn::host
