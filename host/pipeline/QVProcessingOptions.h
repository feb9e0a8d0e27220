// The processing options of a run: the values a project's options (or the command line) give,
// the canonical text that says whether two trees were built alike, and the object handed to the
// packages, through which they report the files a tree depends on.
#pragma once

#include <functional>
#include <string>

#include "QVInterfacedObject.h"
#include "QVMorvaneIntf.h"

class TAWorkspace_AProjects_AProject_AOptions;

/// The options of one run, as values. Every field that changes what a package writes takes part
/// in Fingerprint.
struct TQVProcessingOptions {
  std::string Defines;      ///< ';'-separated symbols
  std::string SearchPaths;  ///< ';'-separated folders, in search order
  bool IgnoreWhitespace = false;
  bool IgnoreMissingIncludes = false;
  std::string Encoding;  ///< the sources' code page (a name iconv knows); empty: Windows-1252

  /// The options a project stores.
  static TQVProcessingOptions FromProject(const TAWorkspace_AProjects_AProject_AOptions& Options);
  /// Stores these options in a project's options.
  void StoreInProject(TAWorkspace_AProjects_AProject_AOptions& Options) const;
  /// A canonical text of the options: equal texts mean the packages write equal trees. Defines
  /// are compared without letter case and order; search paths in their order.
  std::string Fingerprint() const;
};

/// Raises a usage EQVError "unknown encoding 'NAME': ..." when iconv cannot read Encoding (empty
/// is Windows-1252), the one check of the command line and of the project options view.
void QVCheckEncoding(const std::string& Encoding);

/// The options object given to every package call of a run. It adds nothing to the values; it
/// passes the dependencies a package reports to OnDependency.
class TQVMorvaneProcessingOptions final : public TQVInterfacedObject<IQVMorvaneProcessingOptions2> {
 public:
  explicit TQVMorvaneProcessingOptions(TQVProcessingOptions Options);

  /// Also answers the base interface's identifier.
  QVHResult QueryInterface(const TGUID& IID, void** Obj) override;
  QVBStr GetDefines() override;
  QVBStr GetSearchPaths() override;
  QVBool IgnoreWhitespace() override;
  QVBool IgnoreMissingIncludes() override;
  void NoteDependency(const char16_t* Url) override;
  QVBStr GetEncoding() override;
  QVBool NoteTokenPosition(int32_t Line, int32_t Column) override;

  const TQVProcessingOptions& Values() const { return fValues; }
  /// Receives each dependency a package reports (none when empty). Set for one call at a time.
  std::function<void(const std::string& Path)> OnDependency;
  /// Set when OnDependency failed: the dependencies of that call are not all known.
  bool DependencyLost = false;
  /// Receives the position of each token element (none are asked for when empty).
  std::function<void(int32_t Line, int32_t Column)> OnTokenPosition;

 private:
  TQVProcessingOptions fValues;
};
