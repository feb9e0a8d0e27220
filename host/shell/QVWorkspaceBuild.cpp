/*
 * Prepares workspaces and their runs: it turns paths and filters into file lists, fills projects
 * and queries, loads and saves the workspace, and works out which projects run with which package
 * and query. File statuses taken while paths are expanded can be passed on to QVAddFiles, which
 * then looks only at files that still lack one. Projects refer to packages and queries by GUID,
 * and QVPlanWorkspaceRun resolves these links to pointers before a run. Problems with the
 * workspace or its links are thrown as EQVError of kind Setup, and a query that does not compile
 * as kind Usage.
 */
#include "QVWorkspaceBuild.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "QVErrors.h"
#include "QVFileScan.h"
#include "QVInterfacePtr.h"
#include "QVObjects.h"
#include "QVQuery.h"
#include "QVUtility.h"
#include "QVWorkerPool.h"
#include "QVXmlDom.h"

namespace fs = std::filesystem;

namespace {

using TAPackage = TAOptions_APackages_APackage;
using TAQuery = TAOptions_AQueries_AQuery;
using TAProject = TAWorkspace_AProjects_AProject;

bool sameText(const std::string& a, const std::string& b) {
  return QVUtility::CompareText(a, b) == 0;
}

std::string absolutePath(const std::string& p) {
  // A path already in normal form skips the costlier filesystem calls. Others are joined to the
  // current folder and cleaned as text, without resolving symbolic links: "src/../a.c" in /work
  // becomes "/work/a.c".
  if (QVIsNormalAbsolutePath(p)) return p;
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return (ec ? fs::path(p) : a).lexically_normal().string();
}

}  // namespace

// True for a path that starts with "/", does not end with one, and has no empty, "." or ".." part.
// "/" alone is refused by the length check.
bool QVIsNormalAbsolutePath(std::string_view p) {
  if (p.size() < 2 || p[0] != '/' || p.back() == '/') return false;
  // In "/a//b" the first part is "a" (at 1, end 2); then at and end are both 3, the part is empty,
  // and the path is refused. The last part ends at p.size(), which puts at one past it and ends
  // the loop.
  for (size_t at = 1; at <= p.size();) {
    const size_t end = std::min(p.find('/', at), p.size());
    const std::string_view part(p.data() + at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

std::vector<std::string> QVExpandPaths(const std::vector<std::string>& Paths,
                                       const std::string& Filter) {
  return QVExpandPathsForFilters(Paths, {Filter}).front();
}

// Returns one list per filter, in the order of Filters, with the files following the order of
// Paths. A path that is not a folder goes into every list whatever the filter says, even if it
// does not exist. Statuses, when given, is kept the same length as the lists, entry for entry, so
// that it can go to QVAddFiles.
std::vector<std::vector<std::string>> QVExpandPathsForFilters(
    const std::vector<std::string>& Paths, const std::vector<std::string>& Filters, unsigned Jobs,
    std::vector<std::vector<TQVFileStatus>>* Statuses) {
  // Each path is looked at once (on several threads for a long list): a folder, or a file kept
  // as its absolute path, with the status that look found when it is wanted.
  std::vector<char> folder(Paths.size());
  std::vector<std::string> absolute(Paths.size());
  std::vector<TQVFileStatus> status(Statuses ? Paths.size() : 0);
  QVParallelFor(Paths.size(), Jobs, [&](size_t Begin, size_t End) {
    for (size_t i = Begin; i < End; ++i) {
      struct stat st {};
      const bool known = ::stat(Paths[i].c_str(), &st) == 0;
      // Threads write neighbouring entries at once, which is why this is a vector of char:
      // vector<bool> packs several flags into one byte and the writes would collide.
      folder[i] = static_cast<char>(known && S_ISDIR(st.st_mode));
      if (folder[i]) continue;
      absolute[i] = absolutePath(Paths[i]);
      // A failed stat still counts as a look, so the file is not tried again later.
      if (Statuses) status[i] = QVFileStatusOf(known ? &st : nullptr);
    }
  });
  if (Statuses) Statuses->assign(Filters.size(), {});
  std::vector<std::vector<std::string>> files(Filters.size());
  const std::vector<TQVFileNameFilter> filters(Filters.begin(), Filters.end());
  for (size_t i = 0; i < Paths.size(); ++i) {
    const std::string& p = Paths[i];
    std::error_code ec;
    if (!folder[i]) {
      // The last list takes the name over.
      for (size_t k = 0; k < files.size(); ++k)
        files[k].push_back(k + 1 < files.size() ? absolute[i] : std::move(absolute[i]));
      if (Statuses)
        for (auto& f : *Statuses) f.push_back(status[i]);
      continue;
    }
    std::vector<std::vector<std::string>> found(Filters.size());
    // With the error code in place of exceptions, a folder that cannot be opened adds no files,
    // and an error while advancing ends the walk but keeps what was found. A failed type check
    // skips just that entry, since increment sets ec anew.
    for (fs::recursive_directory_iterator it(p, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const std::string name = it->path().string();
      for (size_t k = 0; k < Filters.size(); ++k)
        if (filters[k].Passes(name)) found[k].push_back(absolutePath(name));
    }
    for (size_t k = 0; k < Filters.size(); ++k) {
      // Directory order is unspecified, so sorting makes the result repeatable. It is done per
      // folder to keep the order in which the paths were given.
      std::sort(found[k].begin(), found[k].end());
      files[k].insert(files[k].end(), found[k].begin(), found[k].end());
      // A folder's files were not looked at one by one.
      if (Statuses) (*Statuses)[k].resize(files[k].size());
    }
  }
  return files;
}

namespace {

/// The offset of local time from UTC at Time. localtime_r takes a lock of the C library's on
/// every call, on which threads that look at thousands of files queue. So each thread asks for
/// the two ends of the hour of UTC that Time is in, and keeps the offset for that hour when both
/// ends have the same one (the files of a project mostly share a few hours); an hour in which
/// the offset changes is asked for time by time.
long localOffset(std::time_t Time) {
  constexpr std::time_t cSlot = 60 * 60;
  constexpr size_t cKept = 8;
  struct TKept {
    std::time_t Slot;
    long Offset;
  };
  thread_local TKept kept[cKept];
  thread_local size_t keptCount = 0, next = 0;
  // Rounds down for times before 1970 too: -1 / 3600 is 0 with remainder -1, so the slot is -1,
  // covering -3600 to -1.
  const std::time_t slot = Time / cSlot - (Time % cSlot < 0 ? 1 : 0);
  for (size_t k = 0; k < keptCount; ++k)
    if (kept[k].Slot == slot) return kept[k].Offset;
  std::tm first{}, last{};
  const std::time_t begin = slot * cSlot, end = begin + cSlot - 1;
  if (localtime_r(&begin, &first) && localtime_r(&end, &last) &&
      first.tm_gmtoff == last.tm_gmtoff) {
    // The entries form a ring for each thread: after the eighth, next returns to 0 and the oldest
    // is overwritten. keptCount grows to 8 and stays there, so the search never reads an unfilled
    // entry.
    kept[next] = {slot, first.tm_gmtoff};
    next = (next + 1) % cKept;
    keptCount = std::max(keptCount, next == 0 ? cKept : next);
    return first.tm_gmtoff;
  }
  // If localtime_r fails, the zeroed tm gives an offset of 0, which is UTC.
  std::tm tm{};
  localtime_r(&Time, &tm);
  return tm.tm_gmtoff;
}

}  // namespace

int32_t QVPackedModified(std::time_t Time) {
  // The local date and time, from the days since 1970-01-01 (proleptic Gregorian calendar).
  const int64_t local = static_cast<int64_t>(Time) + localOffset(Time);
  int64_t days = local / 86400, seconds = local % 86400;
  // Division truncates toward zero, so a local time of -1 gives day 0 and second -1; this turns it
  // into day -1, second 86399.
  if (seconds < 0) seconds += 86400, --days;
  days += 719468;  // from 0000-03-01
  // 146097 is the number of days in 400 Gregorian years. Subtracting 146096 first makes the
  // division round down for negative days.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days so that 365 divides evenly. For 1970-01-01, days is 719468, era 4 and
  // dayOfEra 135080, so yearOfEra is (135080 - 92 + 3 - 0) / 365 = 369 and dayOfYear is 306.
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Years start in March here, so the leap day falls at the end and month lengths repeat every
  // five months with 153 days. Day 306 gives month 10 and day 1, which is January 1; January and
  // February belong to the next calendar year, so 369 + 1600 + 1 = 1970.
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  // The packed form holds the years 1980 to 2107; a time outside them takes the nearest end.
  if (year < 1980) return static_cast<int32_t>(((1 << 5) | 1) << 16);
  if (year > 2107)
    return static_cast<int32_t>((uint32_t((127 << 9) | (12 << 5) | 31) << 16) |
                                uint32_t((23 << 11) | (59 << 5) | 29));
  // The date takes 7 bits for the year, 4 for the month and 5 for the day; the time takes 5 for
  // hours, 6 for minutes and 5 for seconds halved. 2024-05-17 13:45:31 gives date 22705 and time
  // 28079, and the odd second is lost. From 2044 on the top bit is set and the result is negative,
  // so compare values as unsigned.
  const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const uint32_t time = static_cast<uint32_t>(((seconds / 3600) << 11) |
                                              ((seconds / 60 % 60) << 5) | (seconds % 60 / 2));
  return static_cast<int32_t>((date << 16) | time);
}

// A null St means the look failed: Looked is set but Known is not, and QVAddFiles then leaves the
// size and date of that file unset.
TQVFileStatus QVFileStatusOf(const struct stat* St) {
  TQVFileStatus status;
  status.Looked = true;
  if (St) {
    status.Known = true;
    status.Size = QVSaturatedSize(St->st_size);
    status.Modified = QVPackedModified(St->st_mtime);
  }
  return status;
}

void QVAddFiles(TAProject* AProject, const std::vector<std::string>& Files, unsigned Jobs,
                const std::vector<TQVFileStatus>* Statuses) {
  // The files whose status was not taken yet are looked at (on several threads for a long list).
  std::vector<TQVFileStatus> status(Files.size());
  std::vector<size_t> look;
  for (size_t i = 0; i < Files.size(); ++i) {
    // Statuses may be shorter than Files; files past its end are looked at here.
    if (Statuses && i < Statuses->size() && (*Statuses)[i].Looked)
      status[i] = (*Statuses)[i];
    else
      look.push_back(i);
  }
  // Each thread writes its own entries of status. The project is filled afterwards on the calling
  // thread, in the order of Files.
  QVParallelFor(look.size(), Jobs, [&](size_t Begin, size_t End) {
    for (size_t k = Begin; k < End; ++k) {
      struct stat st {};
      status[look[k]] = QVFileStatusOf(stat(Files[look[k]].c_str(), &st) == 0 ? &st : nullptr);
    }
  });
  auto* bag = AProject->GetAFiles();
  for (size_t i = 0; i < Files.size(); ++i) {
    auto* file = bag->AppendEmpty();
    file->SetQualifiedName(Files[i]);
    if (status[i].Known) {
      file->SetSize(status[i].Size);
      file->SetModified(status[i].Modified);
    }
  }
}

TAProject* QVAddProject(TAWorkspace* AWorkspace, const std::string& Name, TAPackage* APackage,
                        TAQuery* AQuery) {
  auto* bag = AWorkspace->GetAProjects();
  TAProject* project = bag->AppendEmpty();
  project->SetProjectGuid(QVCreateGuid());
  project->SetName(Name);
  auto* options = project->GetAOptions();
  options->SetMaxErrors(100);
  // The links also store the language and the query name, although matching goes by GUID:
  // QVPlanWorkspaceRun names them in its message when the package or query is not found.
  options->GetAPackageLink()->SetPackageGuid(APackage->GetPackageGuid());
  options->GetAPackageLink()->SetBaseLanguage(APackage->GetBaseLanguage());
  options->GetAQueryLink()->SetQueryGuid(AQuery->GetQueryGuid());
  options->GetAQueryLink()->SetName(AQuery->GetName());
  return project;
}

std::unique_ptr<TAWorkspace> QVLoadWorkspace(const std::string& FileName) {
  try {
    TQVObjectStreamer streamer;
    return streamer.LoadObjectFromFile<TAWorkspace>(FileName, "", nullptr);
  } catch (const std::exception& e) {
    throw EQVError(TQVErrorKind::Setup, "Unable to read workspace (" + FileName + "): " + e.what());
  }
}

void QVSaveWorkspace(TAWorkspace& AWorkspace, const std::string& FileName) {
  try {
    TQVObjectStreamer streamer;
    streamer.SaveObjectToFile(FileName, "", AWorkspace);
  } catch (const std::exception& e) {
    throw EQVError(TQVErrorKind::Setup, "Unable to save workspace (" + FileName + "): " + e.what());
  }
}

// Picks the wanted projects, or all of them when Wanted is empty, and finds the package and query
// for each. The plan follows the workspace's order, not that of Wanted, and it points into
// AWorkspace and Options, so both must outlive it. Any unresolved name or link throws, so a run
// never starts with half a plan.
std::vector<TQVPlannedRun> QVPlanWorkspaceRun(TAWorkspace& AWorkspace, TAOptions& Options,
                                              const std::vector<std::string>& Wanted,
                                              const std::string& FileName) {
  std::vector<TQVPlannedRun> plan;
  std::vector<bool> found(Wanted.size(), false);
  auto* projects = AWorkspace.GetAProjects();
  for (projects->First(); !projects->Eol(); projects->Next()) {
    TAProject* p = projects->CurrentElement();
    bool take = Wanted.empty();
    for (size_t i = 0; i < Wanted.size(); ++i) {
      // The loop goes on after a match so that a project wanted by both name and GUID marks both
      // entries as found, yet is planned once. Projects that share a wanted name are all taken.
      if (p->GetName() == Wanted[i] || sameText(p->GetProjectGuid(), Wanted[i])) {
        take = true;
        found[i] = true;
      }
    }
    if (take) plan.push_back({p, nullptr, nullptr});
  }
  for (size_t i = 0; i < Wanted.size(); ++i)
    if (!found[i])
      throw EQVError(TQVErrorKind::Setup,
                     "No project " + Wanted[i] + " in the workspace (" + FileName + ").");
  // Reached with an empty plan only when nothing was asked for by name, as an unmatched wish has
  // thrown above.
  if (plan.empty())
    throw EQVError(TQVErrorKind::Setup, "The workspace has no projects (" + FileName + ").");
  for (auto& step : plan) {
    auto* options = step.Project->GetAOptions();
    const std::string name = step.Project->GetName();
    auto* packages = Options.GetAPackages();
    // The search stops at the first package with the linked GUID, because step.Package is then
    // set.
    for (packages->First(); !step.Package && !packages->Eol(); packages->Next())
      if (packages->CurrentElement()->GetPackageGuid() ==
          options->GetAPackageLink()->GetPackageGuid())
        step.Package = packages->CurrentElement();
    if (!step.Package)
      throw EQVError(TQVErrorKind::Setup,
                     "Unable to create instance of a package (project " + name + ": package " +
                         options->GetAPackageLink()->GetBaseLanguage() + " " +
                         options->GetAPackageLink()->GetPackageGuid() +
                         " is not installed; 'morvane-cli packages' lists them).");
    auto* queries = Options.GetAQueries();
    for (queries->First(); !step.Query && !queries->Eol(); queries->Next())
      if (queries->CurrentElement()->GetQueryGuid() == options->GetAQueryLink()->GetQueryGuid())
        step.Query = queries->CurrentElement();
    if (!step.Query)
      throw EQVError(TQVErrorKind::Setup,
                     "Unable to find query definition (project " + name + ": query " +
                         options->GetAQueryLink()->GetName() + " " +
                         options->GetAQueryLink()->GetQueryGuid() +
                         " is not in the options; 'morvane-cli queries' lists them).");
  }
  return plan;
}

// Unlike QVAddProject, which creates a GUID, this takes the caller's, so the same query can keep
// its identity between runs.
TAQuery* QVAddQuery(TAOptions& Options, const std::string& QueryGuid, const std::string& Name,
                    const std::string& Where,
                    const std::vector<std::pair<std::string, std::string>>& Columns,
                    TAPackage* APackage) {
  TAQuery* query = Options.GetAQueries()->AppendEmpty();
  query->SetQueryGuid(QueryGuid);
  query->SetName(Name);
  query->SetWhere(Where);
  query->GetAPackageLink()->SetPackageGuid(APackage->GetPackageGuid());
  query->GetAPackageLink()->SetBaseLanguage(APackage->GetBaseLanguage());
  for (const auto& [name, what] : Columns) {
    auto* column = query->GetAColumns()->AppendEmpty();
    column->SetName(name);
    column->SetWhat(what);
  }
  return query;
}

// Tries the query out without any source: its template is translated with the package's two
// schemas, loaded as a stylesheet and run once. A failure at any of these steps becomes a Usage
// error.
void QVCheckQueryCompiles(IQVMorvaneLanguagePackage* IPackage, TAQuery& AQuery) {
  auto schema = TQVIntf<IQVMorvaneSchema>::adopt(IPackage->IYaccSchema());
  auto tokens = TQVIntf<IQVMorvaneSchema>::adopt(IPackage->ILexSchema());
  std::string xsl;
  try {
    xsl = TQVFillInBlanksQuery::TranslateQueryFromSemanticToSchema(
        TQVFillInBlanksQuery::ProcessingTemplate(AQuery), schema.get(), tokens.get());
  } catch (const std::exception& e) {
    throw EQVError(TQVErrorKind::Usage, e.what());
  }
  TQVXmlDocument sheet;
  sheet.LoadXml(xsl, true);
  // LoadXml reports malformed text through ParseError, so it has to be checked before the sheet is
  // used.
  if (sheet.ParseError().ErrorCode != 0)
    throw EQVError(TQVErrorKind::Usage,
                   "the query's expressions do not make a well-formed stylesheet (" +
                       sheet.ParseError().Reason + ").");
  // A minimal document is enough, since the transformation is run for its errors and its result is
  // dropped.
  TQVXmlDocument empty;
  empty.LoadXml("<url/>");
  try {
    empty.TransformNode(sheet);
  } catch (const std::exception& e) {
    throw EQVError(TQVErrorKind::Usage,
                   std::string("the query does not compile (") + e.what() + ").");
  }
}

void QVCheckQueryFitsPackage(TAQuery& AQuery, TAPackage& APackage) {
  const std::string queryGuid = AQuery.GetAPackageLink()->GetPackageGuid();
  // A query without a package GUID is accepted for any package.
  if (!queryGuid.empty() && !sameText(queryGuid, APackage.GetPackageGuid()))
    throw EQVError(TQVErrorKind::Setup, "The query " + AQuery.GetName() + " is written for " +
                                            AQuery.GetAPackageLink()->GetBaseLanguage() +
                                            ", not for " + APackage.GetBaseLanguage() + ".");
}
