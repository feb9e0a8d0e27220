/*
 * Turns what the user names, be it a package, a query or some paths, into an entry of the options.
 * A named package is matched by language, GUID or library path; without a name, installed packages
 * are loaded and their file filters decide, with the blanks of the query text settling a tie. The
 * searches move the current position of the bag they walk, so callers must not count on it staying
 * put. The entries returned are elements of those bags, not copies.
 */
#include "QVPackageResolution.h"

#include <algorithm>
#include <filesystem>

#include "QVBusinessRules.h"
#include "QVErrors.h"
#include "QVPackageF.h"
#include "QVUtility.h"
#include "QVWideString.h"
#include "QVWorkspaceBuild.h"

namespace {

using TAPackage = TAOptions_APackages_APackage;

bool sameText(const std::string& a, const std::string& b) {
  return QVUtility::CompareText(a, b) == 0;
}

std::string absolutePath(const std::string& p) {
  // The error_code form does not raise for a path that cannot be resolved; the path is then used
  // as given. Normalising works on the text alone: "/x/a/../p.mlp" becomes "/x/p.mlp".
  std::error_code ec;
  std::filesystem::path a = std::filesystem::absolute(p, ec);
  return (ec ? std::filesystem::path(p) : a).lexically_normal().string();
}

/// Calls F(entry, instance) for every installed package that loads, until F answers true; the
/// reason of one that does not load goes to OnSkipped.
template <class F>
void forEachLoadable(TAOptions& Options, const std::function<void(const std::string&)>& OnSkipped,
                     F f) {
  TAOptions_APackages* bag = Options.GetAPackages();
  for (int32_t i = 0; i < bag->Count(); ++i) {
    bag->MoveTo(i);
    TAPackage* p = bag->CurrentElement();
    // Lives for one turn of the loop; a callback that needs the instance longer copies it, as
    // QVChoosePackageForPaths does.
    TQVIntf<IQVMorvaneLanguagePackage> pkg;
    try {
      QVCreateInstance(p->GetLibraryPath(), nullptr, pkg);
    } catch (const std::exception& e) {
      if (OnSkipped) OnSkipped(e.what());
      // One library that fails to load must not hide the packages after it.
      continue;
    }
    // A load that yields no instance and raises nothing is passed over without a call to
    // OnSkipped.
    if (pkg && f(p, pkg)) return;
  }
}

/// The package that P names in the first Passes ways to name one: language, GUID, library path.
TAPackage* findInstalled(TAOptions& Options, const std::string& P, int Passes) {
  TAOptions_APackages* bag = Options.GetAPackages();
  // The way of naming is the outer loop, so a language match in the last entry beats a GUID match
  // in the first. Passes of 2 stops after the GUID; 3 also tries the path, first as written and
  // then with both sides resolved.
  for (int pass = 0; pass < Passes; ++pass) {
    for (int32_t i = 0; i < bag->Count(); ++i) {
      bag->MoveTo(i);
      TAPackage* p = bag->CurrentElement();
      bool hit = pass == 0   ? sameText(p->GetBaseLanguage(), P)
                 : pass == 1 ? sameText(p->GetPackageGuid(), P)
                             : p->GetLibraryPath() == P ||
                                   absolutePath(GetLibraryFullName(p->GetLibraryPath())) ==
                                       absolutePath(GetLibraryFullName(P));
      if (hit) return p;
    }
  }
  return nullptr;
}

}  // namespace

TAPackage* QVFindInstalledPackage(TAOptions& Options, const std::string& P) {
  return findInstalled(Options, P, 3);
}

TAPackage* QVFindPackageByLanguageOrGuid(TAOptions& Options, const std::string& P) {
  return findInstalled(Options, P, 2);
}

std::string QVKnownPackages(TAOptions& Options) {
  std::string names;
  TAOptions_APackages* bag = Options.GetAPackages();
  for (bag->First(); !bag->Eol(); bag->Next())
    names += (names.empty() ? "" : ", ") + ("\"" + bag->CurrentElement()->GetBaseLanguage() + "\"");
  // Worded to follow a colon in the error messages below, as in: installed: "A", "B".
  return names.empty() ? "none is installed; run 'morvane-cli setup'" : "installed: " + names;
}

TAPackage* QVResolvePackage(TAOptions& Options, const std::string& P) {
  if (TAPackage* p = QVFindInstalledPackage(Options, P)) return p;
  // Anything with a slash counts as a path, as does a longer name ending in .mlp: "x.mlp" has five
  // characters and qualifies, a bare ".mlp" has four and does not.
  bool looksLikeLibrary = P.find('/') != std::string::npos ||
                          (P.size() > 4 && sameText(P.substr(P.size() - 4), ".mlp"));
  if (!looksLikeLibrary)
    throw EQVError(TQVErrorKind::Setup,
                   "Unknown package (" + P + "): " + QVKnownPackages(Options) + ".");
  TAOptions_APackages* bag = Options.GetAPackages();
  // The entry joins the bag before the rules see it, so a refused one has to be taken out again.
  TAPackage* entry = bag->AppendEmpty();
  entry->SetLibraryPath(P);
  try {
    TQVPackageRules().AssertObject(*entry);
  } catch (const std::exception& e) {
    // The refused entry was appended, so it is the last one. The entry pointer must not be used
    // after the removal.
    bag->Last();
    bag->Remove();
    // Another build of an installed package (same PackageGuid) stands in for it for this
    // session; whoever names packages this way does not save the options.
    std::string guid;
    // An error here is swallowed on purpose: guid stays empty, the loop below is skipped, and the
    // message of the rules is the one reported.
    try {
      TQVIntf<IQVMorvaneLanguagePackage> pkg;
      QVCreateInstance(P, nullptr, pkg);
      if (pkg) guid = TWideString::adopt(pkg->PackageGuid()).ansi();
    } catch (const std::exception&) {
    }
    for (int32_t i = 0; !guid.empty() && i < bag->Count(); ++i) {
      bag->MoveTo(i);
      if (sameText(bag->CurrentElement()->GetPackageGuid(), guid)) {
        bag->CurrentElement()->SetLibraryPath(P);
        return bag->CurrentElement();
      }
    }
    throw EQVError(TQVErrorKind::Setup, e.what());
  }
  return entry;
}

TQVIntf<IQVMorvaneLanguagePackage> QVCreatePackage(const TAPackage& P) {
  TQVIntf<IQVMorvaneLanguagePackage> pkg;
  try {
    QVCreateInstance(P.GetLibraryPath(), nullptr, pkg);
  } catch (const std::exception& e) {
    throw EQVError(TQVErrorKind::Setup, e.what());
  }
  // Callers can therefore use the result without a null test.
  if (!pkg) throw EQVError(TQVErrorKind::Setup, "Unable to create instance of a package.");
  return pkg;
}

std::string QVPackageFileFilter(IQVMorvaneLanguagePackage* IPackage) {
  return TWideString::adopt(IPackage->FileNameFilter()).ansi();
}

TAPackage* QVPackageForFile(TAOptions& Options, const std::string& FileName,
                            const std::function<void(const std::string&)>& OnSkipped) {
  TAPackage* found = nullptr;
  // The first match in list order wins and ends the loading, so OnSkipped hears only of failures
  // before it.
  forEachLoadable(Options, OnSkipped, [&](TAPackage* p, TQVIntf<IQVMorvaneLanguagePackage>& pkg) {
    if (QVCanFileNamePassFilter(FileName, QVPackageFileFilter(pkg.get()))) found = p;
    return found != nullptr;
  });
  if (found) return found;
  throw EQVError(TQVErrorKind::Setup, "No installed package reads this file (" + FileName + "): " +
                                          QVKnownPackages(Options) + "; name one with --package.");
}

std::vector<std::string> QVBlankNames(const std::string& Text) {
  std::vector<std::string> names;
  // For "a <%x%> b" the opening is found at 2 and the closing at 5, which gives "x", and the scan
  // resumes at 7. Names are kept untrimmed and duplicates stay; an opening without a closing ends
  // the scan.
  for (size_t p = Text.find("<%"); p != std::string::npos; p = Text.find("<%", p)) {
    // Searching from p + 2 keeps the percent sign of the opening from counting as part of the
    // closing in "<%>".
    size_t q = Text.find("%>", p + 2);
    if (q == std::string::npos) break;
    names.push_back(Text.substr(p + 2, q - p - 2));
    p = q + 2;
  }
  return names;
}

bool QVGrammarHasRules(IQVMorvaneLanguagePackage* IPackage, const std::vector<std::string>& Names) {
  auto schema = TQVIntf<IQVMorvaneSchema>::adopt(IPackage->IYaccSchema());
  if (!schema) return false;
  std::vector<std::string> rules;
  for (int32_t i = 0; i < schema->GetCount(); ++i)
    rules.push_back(TWideString::adopt(schema->GetName(i)).ansi());
  // A blank may name a token as well.
  if (auto tokens = TQVIntf<IQVMorvaneSchema>::adopt(IPackage->ILexSchema()))
    for (int32_t i = 0; i < tokens->GetCount(); ++i)
      rules.push_back(TWideString::adopt(tokens->GetName(i)).ansi());
  // An exact comparison. With no names this is true for any grammar that has a schema, which is
  // why the caller checks for blanks first.
  return std::all_of(Names.begin(), Names.end(), [&](const std::string& n) {
    return std::find(rules.begin(), rules.end(), n) != rules.end();
  });
}

TQVPackageChoice QVChoosePackageForPaths(TAOptions& Options, const std::vector<std::string>& Paths,
                                         const std::string& QueryText, unsigned Jobs) {
  struct TCandidate {
    TAPackage* Package;
    TQVIntf<IQVMorvaneLanguagePackage> Instance;
    std::vector<std::string> Files;
    std::vector<TQVFileStatus> Statuses;
  };
  std::vector<TCandidate> loaded;
  std::vector<std::string> filters;
  // Answers false to visit every package. Both lists grow together, so index k means the same
  // package in loaded, filters, expanded and statuses.
  forEachLoadable(Options, nullptr, [&](TAPackage* p, TQVIntf<IQVMorvaneLanguagePackage>& pkg) {
    loaded.push_back({p, pkg, {}, {}});
    filters.push_back(QVPackageFileFilter(pkg.get()));
    return false;
  });
  std::vector<std::vector<TQVFileStatus>> statuses;
  std::vector<std::vector<std::string>> expanded =
      QVExpandPathsForFilters(Paths, filters, Jobs, &statuses);
  std::vector<TCandidate> candidates;
  for (size_t k = 0; k < loaded.size(); ++k) {
    const std::vector<std::string>& found = expanded[k];
    const TQVFileNameFilter filter(filters[k]);
    // A list can hold files and still none that the filter passes; such a package is no candidate.
    bool anyReadable = std::any_of(found.begin(), found.end(),
                                   [&](const std::string& f) { return filter.Passes(f); });
    if (!anyReadable) continue;
    loaded[k].Files = std::move(expanded[k]);
    loaded[k].Statuses = std::move(statuses[k]);
    candidates.push_back(std::move(loaded[k]));
  }
  if (candidates.empty())
    throw EQVError(TQVErrorKind::Setup,
                   "No installed package reads these files: " + QVKnownPackages(Options) +
                       "; name one with --package.");
  // Several languages match the files, so the query text decides. If A and B remain and only A's
  // grammar knows the blank "expr", A is taken. A query without blanks fits nobody and, like two
  // fitting grammars, ends in the error.
  if (candidates.size() > 1) {
    const std::vector<std::string> blanks = QVBlankNames(QueryText);
    std::vector<TCandidate> fitting;
    // Fitting candidates are copied, not moved, because the error message still lists all of them.
    for (TCandidate& c : candidates)
      if (!blanks.empty() && QVGrammarHasRules(c.Instance.get(), blanks)) fitting.push_back(c);
    if (fitting.size() != 1) {
      std::string names;
      for (const TCandidate& c : candidates)
        names += (names.empty() ? "" : ", ") + c.Package->GetBaseLanguage();
      throw EQVError(TQVErrorKind::Usage, "these paths hold files of several languages (" + names +
                                              "); name one with --package.");
    }
    candidates = std::move(fitting);
  }
  // Exactly one candidate is left here, so its lists can be moved out.
  return {candidates.front().Package, std::move(candidates.front().Files),
          std::move(candidates.front().Statuses)};
}

TAOptions_AQueries_AQuery* QVFindQuery(TAOptions& Options, const std::string& Q) {
  TAOptions_AQueries* bag = Options.GetAQueries();
  // GUIDs of all queries are tried before any name, so a query named like another one's GUID
  // cannot hide it. Among equal names the first wins, and null means that neither matched.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < bag->Count(); ++i) {
      bag->MoveTo(i);
      TAOptions_AQueries_AQuery* q = bag->CurrentElement();
      if (pass == 0 ? sameText(q->GetQueryGuid(), Q) : q->GetName() == Q) return q;
    }
  }
  return nullptr;
}
