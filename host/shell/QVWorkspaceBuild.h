// Building workspaces from paths: the files of folders by a package's filter, file entries with
// size and time, projects linked to a package and a query, loading, saving and planning a run of
// the projects a front end picks; ad-hoc queries and the check that they compile.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QVMorvaneIntf.h"
#include "QVObjectSchema.h"

/// Whether P is absolute and already in its lexically normal form (no empty, "." or ".."
/// component, no final slash), as the names of a long list of files usually are.
bool QVIsNormalAbsolutePath(std::string_view P);
/// The files named by Paths: a file as it is, a folder's files that pass Filter (recursively,
/// in name order), all as absolute paths. A path that does not exist is kept, so a run reports it
/// as unreadable.
std::vector<std::string> QVExpandPaths(const std::vector<std::string>& Paths,
                                       const std::string& Filter);
/// The status of a file as its entry in a project keeps it.
struct TQVFileStatus {
  bool Looked = false;   ///< the status was taken
  bool Known = false;    ///< the file had one
  int32_t Size = 0;      ///< saturated as a file entry holds it
  int32_t Modified = 0;  ///< QVPackedModified of its last-write time
};
/// The status a stat found (St), or that of a file without one (St null).
TQVFileStatus QVFileStatusOf(const struct stat* St);
/// QVExpandPaths with each of Filters, in their order; each path is looked at once for all of
/// them (thousands of files named one by one cost one stat each, not one per filter).
/// Jobs: the threads that look at the paths (0: all cores). Statuses, when given, gets beside
/// each list of files the status that look took of each file named as a path (a file found in
/// a folder is not looked at one by one: not Looked).
std::vector<std::vector<std::string>> QVExpandPathsForFilters(
    const std::vector<std::string>& Paths, const std::vector<std::string>& Filters,
    unsigned Jobs = 1, std::vector<std::vector<TQVFileStatus>>* Statuses = nullptr);
/// A last-write time in the packed DOS form: date in the high 16 bits, time in the low; times
/// before 1980 or after 2107 saturate at the first or last time the form holds.
int32_t QVPackedModified(std::time_t Time);
/// Appends a file entry (name, size, packed modification time) for each of Files; Jobs threads
/// (0: all cores) take the files' status, unless Statuses (beside Files) has it Looked already.
void QVAddFiles(TAWorkspace_AProjects_AProject* AProject, const std::vector<std::string>& Files,
                unsigned Jobs = 1, const std::vector<TQVFileStatus>* Statuses = nullptr);
/// A new project linked to a package and a query, with the error limit a new project gets.
TAWorkspace_AProjects_AProject* QVAddProject(TAWorkspace* AWorkspace, const std::string& Name,
                                             TAOptions_APackages_APackage* APackage,
                                             TAOptions_AQueries_AQuery* AQuery);

/// Raises EQVError (Setup) "Unable to read workspace (" file "): " reason.
std::unique_ptr<TAWorkspace> QVLoadWorkspace(const std::string& FileName);
/// Raises EQVError (Setup) "Unable to save workspace (" file "): " reason.
void QVSaveWorkspace(TAWorkspace& AWorkspace, const std::string& FileName);

/// One project of a run with the installed package and query it links to.
struct TQVPlannedRun {
  TAWorkspace_AProjects_AProject* Project = nullptr;
  TAOptions_APackages_APackage* Package = nullptr;
  TAOptions_AQueries_AQuery* Query = nullptr;
};
/// The projects to run (those Wanted names by Name or ProjectGuid, every project when Wanted is
/// empty), each with its package and query found in the options before anything runs. Raises
/// EQVError (Setup) for a wanted project that is missing, an empty workspace, a package that is
/// not installed or a query that is not in the options. FileName is for the messages.
std::vector<TQVPlannedRun> QVPlanWorkspaceRun(TAWorkspace& AWorkspace, TAOptions& Options,
                                              const std::vector<std::string>& Wanted,
                                              const std::string& FileName);

/// Adds a query with the selection Where and the (name, expression) Columns, linked to APackage,
/// to the options.
TAOptions_AQueries_AQuery* QVAddQuery(
    TAOptions& Options, const std::string& QueryGuid, const std::string& Name,
    const std::string& Where, const std::vector<std::pair<std::string, std::string>>& Columns,
    TAOptions_APackages_APackage* APackage);
/// Checks, before any file is compiled, that the query makes a stylesheet that the XML component
/// compiles: a bad expression then fails once, not once for every file. Raises EQVError (Usage).
void QVCheckQueryCompiles(IQVMorvaneLanguagePackage* IPackage, TAOptions_AQueries_AQuery& AQuery);
/// Raises EQVError (Setup) when AQuery is written for another package than APackage.
void QVCheckQueryFitsPackage(TAOptions_AQueries_AQuery& AQuery,
                             TAOptions_APackages_APackage& APackage);
