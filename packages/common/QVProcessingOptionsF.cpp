/*
 * Copies a host's options object into plain strings and flags, and reports dependencies and token
 * positions back to it. The constructor reads the first interface, then asks the same object for
 * the second one. That reference is kept for the two Note methods, which do nothing without it.
 */
#include "QVProcessingOptionsF.h"

#include "QVWideString.h"

std::vector<std::string> QVSplitOptionList(std::string_view List) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start <= List.size()) {
    size_t end = List.find(';', start);
    if (end == std::string_view::npos) end = List.size();
    std::string_view entry = List.substr(start, end - start);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
      entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
    if (!entry.empty()) entries.emplace_back(entry);
    // After the last entry end is the list's size, so start becomes size + 1 and the loop ends. As
    // an example, " a ;;b" gives "a" and "b".
    start = end + 1;
  }
  return entries;
}

TQVPackageOptions::TQVPackageOptions(IQVMorvaneProcessingOptions* IOptions) {
  if (!IOptions) return;
  Defines = QVSplitOptionList(TWideString::adopt(IOptions->GetDefines()).ansi());
  SearchPaths = QVSplitOptionList(TWideString::adopt(IOptions->GetSearchPaths()).ansi());
  IgnoreWhitespace = IOptions->IgnoreWhitespace() != 0;
  void* options2 = nullptr;
  // A host without the second interface leaves IgnoreMissingIncludes false and Encoding empty.
  if (IOptions->QueryInterface(IID_IQVMorvaneProcessingOptions2, &options2) == QV_S_OK &&
      options2) {
    fIOptions2 = TQVIntf<IQVMorvaneProcessingOptions2>::adopt(
        static_cast<IQVMorvaneProcessingOptions2*>(options2));
    IgnoreMissingIncludes = fIOptions2->IgnoreMissingIncludes() != 0;
    Encoding = TWideString::adopt(fIOptions2->GetEncoding()).ansi();
  }
}

bool TQVPackageOptions::NoteTokenPosition(int32_t Line, int32_t Column) const {
  if (!fIOptions2 || !fPositionsWanted) return false;
  // The answer is remembered: after one false the host is not called again.
  fPositionsWanted = fIOptions2->NoteTokenPosition(Line, Column) != 0;
  return fPositionsWanted;
}

void TQVPackageOptions::NoteDependency(const std::string& Path) const {
  if (!fIOptions2) return;
  TWideString url{std::string_view(Path)};
  fIOptions2->NoteDependency(url.get());
}
