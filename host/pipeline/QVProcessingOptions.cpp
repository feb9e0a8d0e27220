/*
 * Carries the option values of a run between a project's stored options, a canonical text and the
 * interface that packages call. FromProject and StoreInProject copy the same five fields in
 * opposite directions, and Fingerprint reduces them to a text in which differences of spelling
 * disappear. TQVMorvaneProcessingOptions holds its own copy of the values and passes what packages
 * report to its callbacks. Its string getters and Note methods catch every exception and turn it
 * into a null, a 0 or a flag.
 */
#include "QVProcessingOptions.h"

#include <algorithm>
#include <vector>

#include "QVErrors.h"
#include "QVObjectSchema.h"
#include "QVProcessingOptionsF.h"
#include "QVSourceText.h"
#include "QVWideString.h"

namespace {

// The separator is written only once the text holds something, so {"A", "B"} gives "A;B" and an
// empty list gives "".
std::string joined(const std::vector<std::string>& Entries) {
  std::string text;
  for (const std::string& e : Entries) text += (text.empty() ? "" : ";") + e;
  return text;
}

}  // namespace

void QVCheckEncoding(const std::string& Encoding) {
  if (!QVIsKnownEncoding(Encoding))
    throw EQVError(TQVErrorKind::Usage, "unknown encoding '" + Encoding +
                                            "': use a name iconv knows ('iconv -l' lists them).");
}

TQVProcessingOptions TQVProcessingOptions::FromProject(
    const TAWorkspace_AProjects_AProject_AOptions& Options) {
  // A field added to the struct needs a line here, in StoreInProject and, if it changes the trees,
  // in Fingerprint.
  TQVProcessingOptions o;
  o.Defines = Options.GetDefines();
  o.SearchPaths = Options.GetSearchPaths();
  o.IgnoreWhitespace = Options.GetIgnoreWhitespace();
  o.IgnoreMissingIncludes = Options.GetIgnoreMissingIncludes();
  o.Encoding = Options.GetEncoding();
  return o;
}

void TQVProcessingOptions::StoreInProject(TAWorkspace_AProjects_AProject_AOptions& Options) const {
  Options.SetDefines(Defines);
  Options.SetSearchPaths(SearchPaths);
  Options.SetIgnoreWhitespace(IgnoreWhitespace);
  Options.SetIgnoreMissingIncludes(IgnoreMissingIncludes);
  Options.SetEncoding(Encoding);
}

std::string TQVProcessingOptions::Fingerprint() const {
  std::vector<std::string> defines = QVSplitOptionList(Defines);
  // Only a to z are changed, independent of the locale; other bytes stay as they are. "
  // FAST;DEBUG;fast;" becomes FAST, DEBUG, FAST here and ends as "DEBUG;FAST", as does "debug;
  // Fast".
  for (std::string& d : defines)
    for (char& c : d)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Sorting comes first because std::unique drops only neighbouring repeats.
  std::sort(defines.begin(), defines.end());
  defines.erase(std::unique(defines.begin(), defines.end()), defines.end());
  // One line per option; a value cannot hold a line break that would make two texts equal,
  // since each is a list of entries from one line of the options.
  return "defines=" + joined(defines) + "\nsearch-paths=" + joined(QVSplitOptionList(SearchPaths)) +
         "\nignore-whitespace=" + (IgnoreWhitespace ? "1" : "0") +
         "\nignore-missing-includes=" + (IgnoreMissingIncludes ? "1" : "0") +
         "\nencoding=" + QVCanonicalEncodingName(Encoding) + "\n";
}

TQVMorvaneProcessingOptions::TQVMorvaneProcessingOptions(TQVProcessingOptions Options)
    : fValues(std::move(Options)) {}

QVHResult TQVMorvaneProcessingOptions::QueryInterface(const TGUID& IID, void** Obj) {
  if (Obj && IID == IID_IQVMorvaneProcessingOptions) {
    *Obj = static_cast<IQVMorvaneProcessingOptions*>(this);
    // The caller receives a reference of its own and has to release it.
    AddRef();
    return QV_S_OK;
  }
  return TQVInterfacedObject<IQVMorvaneProcessingOptions2>::QueryInterface(IID, Obj);
}

QVBStr TQVMorvaneProcessingOptions::GetDefines() {
  try {
    return QVAnsiToSysString(fValues.Defines);
  } catch (...) {
    return nullptr;
  }
}

QVBStr TQVMorvaneProcessingOptions::GetSearchPaths() {
  try {
    return QVAnsiToSysString(fValues.SearchPaths);
  } catch (...) {
    return nullptr;
  }
}

QVBool TQVMorvaneProcessingOptions::IgnoreWhitespace() { return fValues.IgnoreWhitespace ? 1 : 0; }

QVBool TQVMorvaneProcessingOptions::IgnoreMissingIncludes() {
  return fValues.IgnoreMissingIncludes ? 1 : 0;
}

QVBStr TQVMorvaneProcessingOptions::GetEncoding() {
  try {
    return QVAnsiToSysString(fValues.Encoding);
  } catch (...) {
    return nullptr;
  }
}

// A result of 1 means the position was delivered; 0 means there is no receiver or it threw.
QVBool TQVMorvaneProcessingOptions::NoteTokenPosition(int32_t Line, int32_t Column) {
  if (!OnTokenPosition) return 0;
  try {
    OnTokenPosition(Line, Column);
    return 1;
  } catch (...) {
    return 0;  // nothing crosses the boundary; no more positions then
  }
}

// With no result to return, a failure is kept in DependencyLost. Nothing in this class clears the
// flag, so it stays set for later calls until the owner resets it.
void TQVMorvaneProcessingOptions::NoteDependency(const char16_t* Url) {
  if (!OnDependency) return;
  try {
    OnDependency(QVSysStringToAnsi(Url));
  } catch (...) {
    DependencyLost = true;  // nothing crosses the boundary
  }
}
