/*
 * Runs the rules on objects built in memory and compares the exact text of the first failure. The
 * check helper selects the rules by the object's class and turns the outcome into a string, with a
 * fixed text for success. Several tests repair one field at a time on the same object, so each new
 * message shows which check comes next and the order of the statements matters. The package test
 * loads a real library from QV_TEST_PACKAGE_PATH and replays the steps of adding an entry to a
 * bag.
 */
#include "QVBusinessRules.h"

#include <gtest/gtest.h>

namespace {

using TQuery = TAOptions_AQueries_AQuery;
using TColumn = TAOptions_AQueries_AQuery_AColumns_AColumn;
using TPackage = TAOptions_APackages_APackage;

// Only EQVError becomes text; any other exception escapes and fails the test. The success text is
// one that no rule raises, so it cannot be mistaken for a message.
std::string errorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EQVError& e) {
    return e.what();
  }
  return "(no error)";
}

// The temporary rules object lives until the end of the full expression, which covers the
// AssertObject call.
std::string check(TCodeGenBase& Object) {
  return errorOf([&] { QVFindRulesForClass(Object.ClassType())->AssertObject(Object); });
}

// Accepts the braced form with upper-case digits: 32 digits, 4 hyphens and 2 braces make 38
// characters. Hyphens at 9, 14, 19 and 24 split the digits into groups of 8, 4, 4, 4 and 12.
bool isGuid(const std::string& S) {
  if (S.size() != 38 || S.front() != '{' || S.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    // Fails both ways: a hyphen missing from its place, or one standing where a digit belongs.
    if (dash != (S[i] == '-')) return false;
    if (!dash && !std::isxdigit(static_cast<unsigned char>(S[i]))) return false;
    // isxdigit also accepts a to f, so lower case needs its own refusal.
    if (std::islower(static_cast<unsigned char>(S[i]))) return false;
  }
  return true;
}

}  // namespace

TEST(QVBusinessRulesTest, SharedChecks) {
  EXPECT_EQ("Empty field is not allowed (\"Field\").",
            errorOf([] { TQVObjectRules::RaiseIfEmptyString("", "Field"); }));
  // Blank text counts as filled, since the check does not trim.
  EXPECT_EQ("(no error)", errorOf([] { TQVObjectRules::RaiseIfEmptyString(" ", "Field"); }));
  EXPECT_EQ("String is too long (3 symbols maximum).",
            errorOf([] { TQVObjectRules::RaiseIfTooLong("abcd", 3); }));
  // Exactly the maximum is still allowed; together with the four-character case above, this fixes
  // the limit on both sides.
  EXPECT_EQ("(no error)", errorOf([] { TQVObjectRules::RaiseIfTooLong("abc", 3); }));
  TAOptions_ATmpls bag(nullptr);
  EXPECT_EQ("At least one element in the collection is required (\"Things\").",
            errorOf([&] { TQVObjectRules::RaiseIfEmptyBag(bag, "Things"); }));
}

TEST(QVBusinessRulesTest, QueryChecksInOrder) {
  TQuery query(nullptr);
  struct Step {
    std::function<void()> Change;
    const char* Message;
  };
  // The changes accumulate on one query: each step clears the failure before it and exposes the
  // next, or goes one past a limit, as with 256 against 255 and 513 against 512. Reordering the
  // rows changes the expected messages.
  const Step steps[] = {
      {[] {}, "Empty field is not allowed (\"Name\")."},
      {[&] { query.SetName(std::string(256, 'n')); }, "String is too long (255 symbols maximum)."},
      {[&] { query.SetName(std::string(255, 'n')); }, "Empty field is not allowed (\"Where\")."},
      {[&] { query.SetWhere(std::string(513, 'w')); }, "String is too long (512 symbols maximum)."},
      {[&] { query.SetWhere(std::string(512, 'w')); },
       "At least one element in the collection is required (\"Columns\")."},
      {[&] { query.GetAColumns()->InsertEmptyAfter(); }, "(no error)"},
  };
  std::string guid;
  for (const Step& s : steps) {
    s.Change();
    EXPECT_EQ(s.Message, check(query));
    // The identifier is made once and kept, even when a later check fails.
    if (guid.empty()) guid = query.GetQueryGuid();
    EXPECT_EQ(guid, query.GetQueryGuid());
  }
  EXPECT_TRUE(isGuid(guid)) << guid;
  // An identifier that is already present is kept whatever its form; the rules only test whether
  // it is empty.
  query.SetQueryGuid("{given}");
  check(query);
  EXPECT_EQ("{given}", query.GetQueryGuid());
}

TEST(QVBusinessRulesTest, ColumnTemplateAndWorkspace) {
  TColumn column(nullptr);
  EXPECT_EQ("Empty field is not allowed (\"Name\").", check(column));
  column.SetName("c");
  EXPECT_EQ("Empty field is not allowed (\"What\").", check(column));
  // One character over the limit of 512, so the length check answers instead of the empty check.
  column.SetWhat(std::string(513, '.'));
  EXPECT_EQ("String is too long (512 symbols maximum).", check(column));
  column.SetWhat("@ln");
  EXPECT_EQ("(no error)", check(column));

  TAOptions_ATmpls_ATmpl tmpl(nullptr);
  EXPECT_EQ("Empty field is not allowed (\"Name\").", check(tmpl));
  // The identifier exists although the name check has just failed, because it is made first.
  EXPECT_TRUE(isGuid(tmpl.GetTmplGuid()));
  tmpl.SetName("t");
  EXPECT_EQ("Empty field is not allowed (\"XSL Transformation Body\").", check(tmpl));
  tmpl.SetTransformBody(" ");
  EXPECT_EQ("(no error)", check(tmpl));
  // Shows that the body, unlike the name, has no maximum length.
  tmpl.SetTransformBody(std::string(100000, 'x'));
  EXPECT_EQ("(no error)", check(tmpl));

  TAWorkspace_AWorkspace identity(nullptr);
  EXPECT_EQ("Empty field is not allowed (\"Name\").", check(identity));
  identity.SetName(std::string(256, 'w'));
  EXPECT_EQ("String is too long (255 symbols maximum).", check(identity));
  identity.SetName("W");
  EXPECT_EQ("(no error)", check(identity));
}

TEST(QVBusinessRulesTest, TempFolderMustExist) {
  TAOptions options(nullptr);
  EXPECT_EQ("Folder does not exist (\"Temp Folder\").", check(options));
  options.GetAGeneral()->SetTempFolder("/nonexistent/morvane");
  EXPECT_EQ("Folder does not exist (\"Temp Folder\").", check(options));
  // The root directory exists on any POSIX system, so the test needs no folder of its own.
  options.GetAGeneral()->SetTempFolder("/");
  EXPECT_EQ("(no error)", check(options));
}

TEST(QVBusinessRulesTest, RulesPerClass) {
  struct Row {
    const TCodeGenClass& Class;
    const char* Rules;
  };
  // The last two classes have no rules of their own and must fall back to the base class, which
  // accepts everything.
  const Row rows[] = {
      {TAOptions::ClassInfo(), "TQVOptionsRules"},
      {TPackage::ClassInfo(), "TQVPackageRules"},
      {TAOptions_ATmpls_ATmpl::ClassInfo(), "TQVTmplRules"},
      {TQuery::ClassInfo(), "TQVQueryRules"},
      {TColumn::ClassInfo(), "TQVSelectRules"},
      {TAWorkspace_AWorkspace::ClassInfo(), "TQVWorkspaceRules"},
      {TAWorkspace_AProjects_AProject_AFiles::ClassInfo(), "TQVFilesRules"},
      {TAWorkspace_AProjects_AProject_AErrors::ClassInfo(), "TQVErrorsRules"},
      {TAWorkspace_AProjects_AProject::ClassInfo(), "TQVObjectRules"},
      {TAWorkspace_AProjects_AProject_AOptions::ClassInfo(), "TQVObjectRules"},
  };
  for (const Row& row : rows) {
    auto rules = QVFindRulesForClass(row.Class);
    // typeid applied to a reference of polymorphic type gives the class of the actual object, not
    // TQVObjectRules.
    const TQVObjectRules& r = *rules;
    std::string name = typeid(r).name();
    // The text of name() depends on the compiler and may carry extra characters, as in
    // "15TQVOptionsRules", so the class name is searched for within it.
    EXPECT_NE(std::string::npos, name.find(row.Rules)) << row.Class.ClassName << " " << name;
  }
  // The class-only rules accept their class and refuse another.
  TAWorkspace_AProjects_AProject_AFiles files(nullptr);
  TAWorkspace_AProjects_AProject_AErrors errors(nullptr);
  EXPECT_EQ("(no error)", check(files));
  EXPECT_EQ("(no error)", check(errors));
  EXPECT_EQ("Invalid class typecast (TAWorkspace_AProjects_AProject_AErrors).",
            errorOf([&] { TQVFilesRules().AssertObject(errors); }));
}

// The options editor appends an empty entry and validates a copy of it.
TEST(QVBusinessRulesTest, PackageEntryTakesThePackagesIdentity) {
  TAOptions options(nullptr);
  TAOptions_APackages& packages = *options.GetAPackages();
  // Adds one entry and returns the outcome as text. On failure the bag ends with as many entries
  // as before, which the later Count checks rely on.
  auto install = [&](const std::string& Library) {
    // New entries go after the last one; for an empty bag this asks for position -1.
    packages.MoveTo(packages.Count() - 1);
    packages.InsertEmptyAfter();
    packages.Next();
    TPackage copy(nullptr);
    // The copy starts without an owner, yet the rules search the bag reached from it, so it is
    // assigned from the bag's entry before the check. The path is set afterwards, or the
    // assignment would overwrite it.
    TCodeGenBaseEditor::Assign(*packages.GetAPackage(), copy);
    copy.SetLibraryPath(Library);
    std::string message = check(copy);
    if (message == "(no error)") {
      // The check has moved the bag's cursor while searching for duplicates, so the new last entry
      // must be found again before it is written or removed.
      packages.MoveTo(packages.Count() - 1);
      TCodeGenBaseEditor::Assign(copy, *packages.GetAPackage());
    } else {
      packages.MoveTo(packages.Count() - 1);
      packages.Remove();
    }
    return message;
  };

  // An assertion that stops the test, since everything below needs this first entry.
  ASSERT_EQ("(no error)", install(QV_TEST_PACKAGE_PATH));
  packages.First();
  EXPECT_EQ("{6D6F7276-0000-4000-8000-000000000001}", packages.GetAPackage()->GetPackageGuid());
  EXPECT_EQ("Test Language", packages.GetAPackage()->GetBaseLanguage());
  EXPECT_EQ(QV_TEST_PACKAGE_PATH, packages.GetAPackage()->GetLibraryPath());

  // The same package again, with the installed identifier written in lower case.
  packages.GetAPackage()->SetPackageGuid("{6d6f7276-0000-4000-8000-000000000001}");
  // The message quotes the identifier as stored in the bag, here in lower case, not as the library
  // reports it.
  EXPECT_EQ(std::string("Can't have more than one package with the same id "
                        "({6d6f7276-0000-4000-8000-000000000001}, ") +
                QV_TEST_PACKAGE_PATH + ").",
            install(QV_TEST_PACKAGE_PATH));
  EXPECT_EQ(1, packages.Count());
  // Setup tells a package installed already from a failing one by the kind.
  packages.InsertEmptyAfter();
  packages.Next();
  // Here the entry inside the bag is checked directly, not a copy. Its own identifier is still
  // empty, so the match comes from the first entry.
  packages.GetAPackage()->SetLibraryPath(QV_TEST_PACKAGE_PATH);
  // errorOf keeps only the message, so the exception is caught here to read its kind.
  try {
    TQVPackageRules().AssertObject(*packages.GetAPackage());
    ADD_FAILURE() << "no error for a second install";
  } catch (const EQVError& e) {
    EXPECT_EQ(TQVErrorKind::DuplicatePackage, e.Kind());
  }
  packages.Remove();
  EXPECT_EQ(1, packages.Count());

  // Loader errors come through unchanged.
  EXPECT_EQ("Unable to load dynamic library (/nonexistent/pkg.mlp).",
            install("/nonexistent/pkg.mlp"));
}
