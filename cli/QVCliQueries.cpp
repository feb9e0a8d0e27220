// morvane-cli queries [--export FILE | --import FILE | --show NAME]
#include "QVCliCommands.h"
#include "QVCliSession.h"
#include "QVErrors.h"
#include "QVPackageResolution.h"
#include "QVRules.h"
#include "QVUtility.h"
#include "QVWorkspaceBuild.h"

namespace {

// Converts the queries in the order the options hold them and makes the rule ids unique. The first
// query of an id keeps it, so the numbers given to later ones depend on that order.
std::vector<TQVRule> rulesOfOptions(TAOptions& Options) {
  std::vector<TQVRule> rules;
  auto* bag = Options.GetAQueries();
  for (bag->First(); !bag->Eol(); bag->Next()) {
    rules.push_back(QVRuleOfQuery(*bag->CurrentElement()));
    // Two queries of one name get ids of their own.
    int n = 1;
    const std::string id = rules.back().Id;
    // Compares the newest rule with those before it. After a rename, i wraps to 0 on the next
    // step, because the new id may clash with a rule already passed. With three queries of id a,
    // the third becomes a-2, meets the second, and ends as a-3.
    for (size_t i = 0; i + 1 < rules.size(); ++i)
      if (rules[i].Id == rules.back().Id) {
        rules.back().Id = id + "-" + std::to_string(++n);
        i = static_cast<size_t>(-1);
      }
  }
  return rules;
}

/// Adds or updates the queries of a rules file; answers what was done, one line each.
std::vector<std::string> importRules(TQVCliSession& S, const std::string& File) {
  // Changes the options in memory only; the caller saves them. A throw at a later rule therefore
  // keeps the earlier rules' changes from being saved by this command.
  const std::vector<TQVRule> rules = QVReadRulesFile(File);
  std::vector<std::string> done;
  for (const auto& r : rules) {
    // A rules file comes with sources: its package is named by language or GUID only.
    auto* package = QVFindPackageByLanguageOrGuid(S.Options(), r.Package);
    if (!package)
      throw EQVError(TQVErrorKind::Setup, File + ": rule " + r.Id + ": no installed package for '" +
                                              r.Package + "' (" + QVKnownPackages(S.Options()) +
                                              ").");
    TAOptions_AQueries_AQuery* query = r.Guid.empty() ? nullptr : QVFindQuery(S.Options(), r.Guid);
    // r.Guid is not empty here, so a query without a GUID cannot have matched by GUID. It is
    // discarded and the search by rule id below decides.
    if (query && query->GetQueryGuid().empty()) query = nullptr;
    if (!query) {
      auto* bag = S.Options().GetAQueries();
      // The first query whose name gives the rule's id wins; the !query test ends the walk.
      for (bag->First(); !query && !bag->Eol(); bag->Next())
        if (QVRuleIdOfName(bag->CurrentElement()->GetName()) == r.Id) query = bag->CurrentElement();
    }
    const bool added = !query;
    // A GUID from the file is kept, so importing the same file again can find this query by it.
    if (added)
      query = QVAddQuery(S.Options(), r.Guid.empty() ? QVCreateGuid() : r.Guid, r.Name, "", {},
                         package);
    QVStoreRuleInQuery(r, *query);
    // Set after the rule is stored, so that the link names the installed package found above, for
    // updated queries as well as new ones.
    query->GetAPackageLink()->SetPackageGuid(package->GetPackageGuid());
    query->GetAPackageLink()->SetBaseLanguage(package->GetBaseLanguage());
    done.push_back((added ? "Added query " : "Updated query ") + r.Name + ".");
  }
  return done;
}

}  // namespace

// Runs one mode: export, import, show or, with none of the three flags, a listing of GUID, name
// and base language between tabs.
int QVCliCmdQueries(TQVCliSession& S) {
  const int given = S.Args.has("--export") + S.Args.has("--import") + S.Args.has("--show");
  if (given > 1) throw EQVError(TQVErrorKind::Usage, "give one of --export, --import and --show.");
  QVCliLoadOptions(S, false, false);
  if (S.Args.has("--export")) {
    QVCliRefuseOutputOverInputs(S, {});
    const std::string file = S.Args.value("--export");
    if (S.OptionsSession && file == S.OptionsSession->FileName())
      throw EQVError(TQVErrorKind::Usage, "--export names the options file.");
    try {
      QVSaveFileAtomically(file, QVWriteRules(rulesOfOptions(S.Options())));
    } catch (const std::exception& e) {
      throw EQVError(TQVErrorKind::Setup,
                     std::string("Unable to write the rules file (") + file + "): " + e.what());
    }
    return kQVExitOk;
  }
  if (S.Args.has("--import")) {
    std::string out;
    for (const auto& d : importRules(S, S.Args.value("--import"))) out += d + "\n";
    // Saved once, after all rules went through, and before anything is printed, so a failed save
    // does not report queries as added or updated.
    S.OptionsSession->Save();
    QVCliWriteStdout(S.Out, out + "Saved options: " + S.OptionsSession->FileName() + "\n");
    return kQVExitOk;
  }
  if (S.Args.has("--show")) {
    auto* q = QVFindQuery(S.Options(), S.Args.value("--show"));
    if (!q)
      throw EQVError(TQVErrorKind::Usage,
                     "no query '" + S.Args.value("--show") +
                         "' in the options ('morvane-cli queries' lists them).");
    // Converts all queries, not just this one, so that the id shown is the one an export would
    // write, including a number added for a repeated name.
    const std::vector<TQVRule> all = rulesOfOptions(S.Options());
    for (const auto& r : all)
      if (r.Guid == q->GetQueryGuid() && r.Name == q->GetName()) {
        QVCliWriteStdout(S.Out, QVWriteRules({r}));
        return kQVExitOk;
      }
    // Reached when no converted rule carries the query's GUID and name unchanged; the query is
    // then converted alone, without such numbering.
    QVCliWriteStdout(S.Out, QVWriteRules({QVRuleOfQuery(*q)}));
    return kQVExitOk;
  }
  std::string out;
  auto* bag = S.Options().GetAQueries();
  for (bag->First(); !bag->Eol(); bag->Next()) {
    auto* q = bag->CurrentElement();
    out += q->GetQueryGuid() + "\t" + q->GetName() + "\t" +
           q->GetAPackageLink()->GetBaseLanguage() + "\n";
  }
  QVCliWriteStdout(S.Out, out);
  return kQVExitOk;
}
