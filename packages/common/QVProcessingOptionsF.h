// The processing options as a package reads them: the host's options object turned into plain
// values once per call, and the one way back to the host (the files a tree depends on).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QVInterfacePtr.h"
#include "QVMorvaneIntf.h"

/// The entries of a ';'-separated list: spaces around each entry removed, empty entries left out.
std::vector<std::string> QVSplitOptionList(std::string_view List);

/// What one package call was given. Null options give the empty values, which are also what a
/// package without options does.
class TQVPackageOptions {
 public:
  TQVPackageOptions() = default;
  /// Reads every slot the host's object has.
  explicit TQVPackageOptions(IQVMorvaneProcessingOptions* IOptions);

  std::vector<std::string> Defines;      ///< as given (upper-cased by whoever compares them)
  std::vector<std::string> SearchPaths;  ///< in search order
  bool IgnoreWhitespace = false;
  bool IgnoreMissingIncludes = false;
  std::string Encoding;  ///< the sources' code page; empty: Windows-1252

  /// Tells the host that the tree depends on Path (see NoteDependency at the boundary).
  void NoteDependency(const std::string& Path) const;
  /// Tells the host the position of a token element; false once the host wants no more.
  bool NoteTokenPosition(int32_t Line, int32_t Column) const;

 private:
  TQVIntf<IQVMorvaneProcessingOptions2> fIOptions2;
  mutable bool fPositionsWanted = true;
};
