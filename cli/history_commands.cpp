/*
 * Lists the earlier contents kept of DAT files and puts one back. Both commands first settle their
 * options against the project file, then hand the database, the file and the version to the host,
 * which does the work, and put its answer into words. Answers go to standard output and notes to
 * standard error. Nothing here catches an exception, so a failure in the host passes on to the
 * caller.
 */
#include "cli/history_commands.h"

#include <cstdio>
#include <filesystem>

#include "host/progress.h"
#include "host/project.h"
#include "host/restore.h"

namespace vorn::cli {

namespace fs = std::filesystem;

namespace {

// The options with the project's database, history setting and the entry's path for the file.
Options InProject(const Options& given, bool db_given) {
  Options o = given;
  std::optional<fs::path> file;
  if (!o.project.empty())
    file = host::ProjectFileOf(o.project);
  else
    file = host::FindProjectFile(fs::current_path());
  // Outside a project the options stand as given, the default database included.
  if (!file) return o;
  const host::Project p = host::ReadProject(*file, o.allow_outside);
  if (!db_given) o.db = host::ShownPath(p.DatabasePath());
  o.history = p.history;
  // A name that matches no entry stays as typed, so a file the project does not list can still be
  // asked for.
  if (!o.dat.empty())
    if (const host::ProjectEntry* e = p.Find(o.dat)) o.dat = host::ShownPath(p.PathOf(*e));
  return o;
}

// The file of a kept path, as the person would type it from here.
std::string ShownFile(const std::string& db, const std::string& kept_path) {
  // A relative kept path counts from the database's folder, not the current one: with the database
  // /game/vorn.db, maps/a.dat means /game/maps/a.dat.
  const fs::path path(kept_path);
  if (path.is_absolute()) return host::ShownPath(path);
  return host::ShownPath(fs::absolute(db).parent_path() / path);
}

std::string VersionLine(const host::HistoryVersion& v) {
  return "  version " + std::to_string(v.number) + "  " + host::LocalTime(v.replaced_ns) + "  " +
         host::GroupedNumber(v.size) + (v.size == 1 ? " byte" : " bytes") + "  replaced by " +
         v.command;
}

}  // namespace

int History(const Options& given, bool db_given) {
  const Options o = InProject(given, db_given);
  const std::optional<std::string> file =
      o.dat.empty() ? std::nullopt : std::optional<std::string>(o.dat);
  const std::vector<host::HistoryVersion> versions = host::History(o.db, file);
  if (versions.empty()) {
    if (file)
      std::printf("%s keeps no earlier version of %s\n", o.db.c_str(), o.dat.c_str());
    else
      std::printf("%s keeps no earlier version of any file\n", o.db.c_str());
    return 0;
  }
  for (size_t i = 0; i < versions.size(); ++i) {
    // A heading is printed whenever the path differs from the line before, so the versions of one
    // file have to come next to each other; otherwise its heading would repeat.
    if (i == 0 || versions[i].dat_path != versions[i - 1].dat_path)
      std::printf("%s\n", ShownFile(o.db, versions[i].dat_path).c_str());
    std::printf("%s\n", VersionLine(versions[i]).c_str());
  }
  std::fflush(stdout);
  return 0;
}

int Restore(const Options& given, bool db_given) {
  const Options o = InProject(given, db_given);
  const host::RestoreOutcome done = host::Restore(
      {o.db, o.dat, o.version, o.history},
      [](const std::string& text) { std::fprintf(stderr, "vorn: note: %s\n", text.c_str()); });
  const std::string when = host::LocalTime(done.restored.replaced_ns);
  if (done.unchanged) {
    std::printf("%s: unchanged; it holds version %d already\n", o.dat.c_str(),
                done.restored.number);
    return 0;
  }
  std::printf(
      "restored %s to version %d (%s bytes, replaced by %s at %s)%s\n", o.dat.c_str(),
      done.restored.number, host::GroupedNumber(done.restored.size).c_str(),
      done.restored.command.c_str(), when.c_str(),
      done.kept ? "; what it held is the new version 1, so restoring that undoes this" : "");
  // This goes to standard error, so that standard output holds only the result.
  if (done.table)
    std::fprintf(stderr,
                 "vorn: note: table %s still holds what was exported; vorn import takes the "
                 "restored file into it, vorn export writes the table again\n",
                 done.table->c_str());
  return 0;
}

}  // namespace vorn::cli
