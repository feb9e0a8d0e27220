/*
 * Decides whether a document object is acceptable and, for some classes, fills in values it lacks.
 * QVFindRulesForClass maps the object's class to a rules object, whose AssertObject casts the
 * object and tests its fields in a fixed order until one test raises EQVError; a normal return
 * means acceptance. The rules objects hold no state, but AssertObject may write to the object it
 * checks, and the package check also moves the cursor of the bag it searches.
 */
#include "QVBusinessRules.h"

#include "QVPackageF.h"
#include "QVUtility.h"

namespace {

/// AObject as a T; raises when it is of another class.
template <class T>
T& checkedCast(TCodeGenBase& AObject) {
  // Class descriptions are compared by address, so a derived class is refused too. The static_cast
  // below checks nothing itself and depends on this test.
  if (&AObject.ClassType() != &T::ClassInfo())
    throw EQVError("Invalid class typecast (" + AObject.ClassName() + ").");
  return static_cast<T&>(AObject);
}

// Changes only a to z, whatever the locale, and leaves digits, braces and hyphens alone: "{6d6f"
// becomes "{6D6F".
std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

void TQVObjectRules::AssertObject(TCodeGenBase&) {}

// Empty means zero length, so a single space passes.
void TQVObjectRules::RaiseIfEmptyString(const std::string& Value, const std::string& FieldName) {
  if (Value.empty()) throw EQVError("Empty field is not allowed (\"" + FieldName + "\").");
}

void TQVObjectRules::RaiseIfTooLong(const std::string& Value, size_t MaxLen) {
  // The limit is inclusive and counts char elements: with MaxLen 255, a size of 255 passes and 256
  // raises.
  if (Value.size() > MaxLen)
    throw EQVError("String is too long (" + std::to_string(MaxLen) + " symbols maximum).");
}

void TQVObjectRules::RaiseIfEmptyBag(const TCodeGenBag& Bag, const std::string& BagName) {
  if (Bag.Count() == 0)
    throw EQVError("At least one element in the collection is required (\"" + BagName + "\").");
}

void TQVOptionsRules::AssertObject(TCodeGenBase& AObject) {
  auto& options = checkedCast<TAOptions>(AObject);
  if (!QVDirectoryExists(options.GetAGeneral()->GetTempFolder()))
    throw EQVError("Folder does not exist (\"Temp Folder\").");
}

void TQVPackageRules::AssertObject(TCodeGenBase& AObject) {
  auto& entry = checkedCast<TAOptions_APackages_APackage>(AObject);
  TQVIntf<IQVMorvaneLanguagePackage> package;
  // Loader errors leave from this call with their own message; the test below covers a call that
  // returns without an instance.
  QVCreateInstance(entry.GetLibraryPath(), nullptr, package);
  if (!package)
    throw EQVError("Unable to retrieve package information (" + entry.GetLibraryPath() + ").");
  std::string guid = TWideString::adopt(package->PackageGuid()).ansi();
  std::string language = TWideString::adopt(package->BaseLanguage()).ansi();

  // The entry must already be linked to its bag, as the result is used at once.
  TAOptions_APackages* packages = entry.GetAPackages();
  for (int32_t i = 0; i < packages->Count(); ++i) {
    // GetAPackage gives the element under the cursor, so the search has to move it. Afterwards the
    // cursor stays on the match or on the last element visited, and callers must reposition it.
    packages->MoveTo(i);
    const std::string& installed = packages->GetAPackage()->GetPackageGuid();
    // Both sides are folded because identifiers may differ in letter case alone. The separate
    // error kind lets a caller tell a duplicate from a failed load.
    if (upperAscii(installed) == upperAscii(guid))
      throw EQVError(TQVErrorKind::DuplicatePackage,
                     "Can't have more than one package with the same id (" + installed + ", " +
                         entry.GetLibraryPath() + ").");
  }
  // Written only after the search, so a refused entry keeps its old values and an entry already in
  // the bag does not match itself through the new identifier.
  entry.SetPackageGuid(guid);
  entry.SetBaseLanguage(language);
}

void TQVTmplRules::AssertObject(TCodeGenBase& AObject) {
  auto& tmpl = checkedCast<TAOptions_ATmpls_ATmpl>(AObject);
  // Done before the checks that can raise, so the identifier stays on the object even if it is
  // then refused.
  if (tmpl.GetTmplGuid().empty()) tmpl.SetTmplGuid(QVCreateGuid());
  RaiseIfEmptyString(tmpl.GetName(), "Name");
  RaiseIfTooLong(tmpl.GetName(), 255);
  // The body has no length limit, unlike the name.
  RaiseIfEmptyString(tmpl.GetTransformBody(), "XSL Transformation Body");
}

void TQVQueryRules::AssertObject(TCodeGenBase& AObject) {
  auto& query = checkedCast<TAOptions_AQueries_AQuery>(AObject);
  if (query.GetQueryGuid().empty()) query.SetQueryGuid(QVCreateGuid());
  RaiseIfEmptyString(query.GetName(), "Name");
  RaiseIfTooLong(query.GetName(), 255);
  RaiseIfEmptyString(query.GetWhere(), "Where");
  RaiseIfTooLong(query.GetWhere(), 512);
  // Only the number of columns matters here; their contents are checked by TQVSelectRules, one
  // column at a time.
  RaiseIfEmptyBag(*query.GetAColumns(), "Columns");
}

void TQVSelectRules::AssertObject(TCodeGenBase& AObject) {
  auto& column = checkedCast<TAOptions_AQueries_AQuery_AColumns_AColumn>(AObject);
  RaiseIfEmptyString(column.GetName(), "Name");
  RaiseIfTooLong(column.GetName(), 255);
  RaiseIfEmptyString(column.GetWhat(), "What");
  RaiseIfTooLong(column.GetWhat(), 512);
}

void TQVWorkspaceRules::AssertObject(TCodeGenBase& AObject) {
  auto& workspace = checkedCast<TAWorkspace_AWorkspace>(AObject);
  RaiseIfEmptyString(workspace.GetName(), "Name");
  RaiseIfTooLong(workspace.GetName(), 255);
}

void TQVFilesRules::AssertObject(TCodeGenBase& AObject) {
  // The cast result is dropped on purpose: the call matters for the error it raises on another
  // class.
  checkedCast<TAWorkspace_AProjects_AProject_AFiles>(AObject);
}

void TQVErrorsRules::AssertObject(TCodeGenBase& AObject) {
  checkedCast<TAWorkspace_AProjects_AProject_AErrors>(AObject);
}

// Compares addresses of class descriptions, so a derived class does not get its base's rules. The
// last return makes the result non-null for every class, and callers can dereference it directly.
std::unique_ptr<TQVObjectRules> QVFindRulesForClass(const TCodeGenClass& AClass) {
  if (&AClass == &TAOptions::ClassInfo()) return std::make_unique<TQVOptionsRules>();
  if (&AClass == &TAOptions_APackages_APackage::ClassInfo())
    return std::make_unique<TQVPackageRules>();
  if (&AClass == &TAOptions_ATmpls_ATmpl::ClassInfo()) return std::make_unique<TQVTmplRules>();
  if (&AClass == &TAOptions_AQueries_AQuery::ClassInfo()) return std::make_unique<TQVQueryRules>();
  if (&AClass == &TAOptions_AQueries_AQuery_AColumns_AColumn::ClassInfo())
    return std::make_unique<TQVSelectRules>();
  if (&AClass == &TAWorkspace_AWorkspace::ClassInfo()) return std::make_unique<TQVWorkspaceRules>();
  if (&AClass == &TAWorkspace_AProjects_AProject_AFiles::ClassInfo())
    return std::make_unique<TQVFilesRules>();
  if (&AClass == &TAWorkspace_AProjects_AProject_AErrors::ClassInfo())
    return std::make_unique<TQVErrorsRules>();
  return std::make_unique<TQVObjectRules>();
}
