// vorn status and vorn diff, of one file and of a project's files.
#include <vector>

#include "host/commands.h"
#include "host/file_options.h"
#include "host/guards.h"

namespace vorn::host {

namespace {

SyncTarget OneTarget(const FileRequest& request, const char* command) {
  const FileOptions o = ResolveFile(request, command);
  return TargetOf(o, LoadKind(request, o));
}

std::vector<SyncTarget> ProjectTargets(const ProjectRequest& request) {
  const ProjectFiles project = ResolveProject(request);
  // All packages are loaded before the loop, whose ResolveKind calls go by package and kind name.
  // The targets keep the order of the project's files.
  LoadPackagesFor(project.files, LoaderOf(request));
  std::vector<SyncTarget> targets;
  for (const FileOptions& f : project.files)
    targets.push_back(TargetOf(f, ResolveKind(f.package, f.kind)));
  return targets;
}

// Each state goes to the callback as soon as it is found, so a long project reports file by file;
// the whole list is returned as well.
std::vector<FileStatus> StatusOf(const std::vector<SyncTarget>& targets, const Feedback& feedback) {
  std::vector<FileStatus> out;
  for (const SyncTarget& t : targets) {
    out.push_back({t.dat, t.table, StateOf(t)});
    if (feedback.status) feedback.status(out.back());
  }
  return out;
}

DiffResult DiffOf(const std::vector<SyncTarget>& targets, const Feedback& feedback) {
  DiffResult out;
  out.several = targets.size() > 1;
  for (const SyncTarget& t : targets) {
    // Among several targets, a file in sync is passed over without a diff; a single target is
    // diffed whatever its state.
    if (out.several && StateOf(t) == SyncState::kInSync) continue;
    FileDiffs file{t.dat, t.table, {}};
    if (feedback.difference_line)
      file.diff.send = [&](const std::string& line) {
        feedback.difference_line(file, line, out.several);
      };
    DiffFile(t, file.diff);
    // The callback holds a reference to the local `file`, which is moved into the result below;
    // left set, it would outlive what it refers to.
    file.diff.send = nullptr;
    if (file.diff.Empty()) continue;
    out.files.push_back(std::move(file));
    // `file` has been moved from by now, so the callback gets the stored element.
    if (feedback.difference) feedback.difference(out.files.back(), out.several);
  }
  return out;
}

}  // namespace

std::vector<FileStatus> Status(const FileRequest& request) {
  return StatusOf({OneTarget(request, "status")}, request.feedback);
}

std::vector<FileStatus> StatusProject(const ProjectRequest& request) {
  return StatusOf(ProjectTargets(request), request.feedback);
}

DiffResult Diff(const FileRequest& request) {
  return DiffOf({OneTarget(request, "diff")}, request.feedback);
}

DiffResult DiffProject(const ProjectRequest& request) {
  return DiffOf(ProjectTargets(request), request.feedback);
}

}  // namespace vorn::host
