// The pipeline steps a front end uses: one file's tree, a project run with its results document
// read as a hit table and its hits page, the schema report. A thin layer over host/pipeline.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "QVHits.h"
#include "QVMorvaneIntf.h"

class TAWorkspace_AProjects_AProject;
class TAOptions_AQueries_AQuery;

/// What one project run leaves for the output.
struct TQVProjectRunResult {
  std::string ProjectName;
  TQVHitTable Hits;  ///< read from the results document
  std::string Html;  ///< the formatted hits page (the project's AHits.XML)
};

/// Receives one processing record of a package.
using TQVRecordSink =
    std::function<void(TQVMorvaneProcessingInfoCategory Category, const std::string& Url,
                       int32_t Line, int32_t Col, const std::string& Reason)>;
/// Receives one log event of a run.
using TQVEventSink = std::function<void(const std::string& Event)>;

/// Makes a process-wide product identity and IContext known to the pipeline for this process.
void QVInstallHostContext(IQVMorvaneExecutionContext* IContext);

/// The tree of FileName exactly as a tree file holds it (declaration included), processed with
/// IOptions (may be null). Every record the package returns goes to OnRecord. Answers the
/// package's result.
bool QVProduceTree(IQVMorvaneLanguagePackage* IPackage, IQVMorvaneExecutionContext* IContext,
                   const std::string& FileName, std::string& Tree, const TQVRecordSink& OnRecord,
                   IQVMorvaneProcessingOptions* IOptions = nullptr);

/// The text the package reads FileName as (for a form stored in binary, its text form): the
/// highlighter's lines, each followed by CR LF. Records of a failure go to OnRecord; false then,
/// and also when the package's highlighter cannot give its text.
bool QVReadSourceText(IQVMorvaneLanguagePackage* IPackage, IQVMorvaneExecutionContext* IContext,
                      const std::string& FileName, std::string& Text, const TQVRecordSink& OnRecord,
                      IQVMorvaneProcessingOptions* IOptions = nullptr);

/// Runs the project as the Run command does (clears and fills its AErrors and AHits). Events of
/// the run go to OnEvent. Errors that leave the run propagate. Jobs: the run's threads (0: all
/// cores); the outcome is the same for every number. Html false leaves the hits page out (empty
/// in the result and the project) for a caller that needs only the hit table.
TQVProjectRunResult QVRunProjectHits(IQVMorvaneExecutionContext* IContext,
                                     IQVMorvaneLanguagePackage* IPackage,
                                     TAWorkspace_AProjects_AProject* AProject,
                                     TAOptions_AQueries_AQuery* AQuery, const TQVEventSink& OnEvent,
                                     unsigned Jobs = 1, bool Html = true);

/// What a run of several queries in one pass leaves: per query, its hit table and why it did
/// not run (empty when it ran), and the run's statistics.
struct TQVQueriesRunResult {
  std::vector<TQVHitTable> Hits;
  std::vector<std::string> Errors;
  int32_t FilesCompiled = 0;
  int32_t FilesReused = 0;
};

/// Runs the queries over the project's files in one pass (each file compiled or its tree reused,
/// and loaded, once; every query applied to it). Each query's hits are those QVRunProjectHits
/// of that query alone gives. The project's AErrors receive the files' records (once, as for one
/// query); events go to OnEvent. Errors that leave the run propagate (Result then holds the
/// statistics of the files done until then).
void QVRunProjectQueries(IQVMorvaneExecutionContext* IContext, IQVMorvaneLanguagePackage* IPackage,
                         TAWorkspace_AProjects_AProject* AProject,
                         const std::vector<TAOptions_AQueries_AQuery*>& AQueries,
                         const TQVEventSink& OnEvent, TQVQueriesRunResult& Result,
                         unsigned Jobs = 1);

/// Writes the package's schema report page to FileName.
void QVWriteSchemaReport(IQVMorvaneLanguagePackage* IPackage, const std::string& FileName);
