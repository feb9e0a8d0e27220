/*
 * Checks that the classes generated from the property lists behave alike through their typed
 * accessors and through their property tables. Some tests run over every class in
 * QVDocumentClasses(), creating an object and driving it by its table; others build small
 * documents by hand to check dirty marking, cloning, destruction order and links. Dirty callbacks
 * serve as a probe: they record the order in which sub-objects are cloned or destroyed. Bags are
 * filled by the same pair of calls throughout, InsertEmptyAfter() to add an element and Next() to
 * make it current.
 */
#include "QVObjectSchema.h"

#include <gtest/gtest.h>

namespace {

using TProject = TAWorkspace_AProjects_AProject;
using TQuery = TAOptions_AQueries_AQuery;
using TRows = TAWorkspace_AProjects_AProject_AErrors_AError_Data;

/// Records the first dirty notification of each direct sub-object of Root, by property name.
std::vector<std::string> watchSubObjects(TCodeGenBase& Root, std::vector<std::string>& Order) {
  // Returns the names in declaration order, while Order fills up later, as the notifications
  // arrive.
  std::vector<std::string> watched;
  for (const TQVPropInfo& p : Root.ClassType().Properties) {
    if (p.Kind != TQVPropKind::Class) continue;
    std::string name = p.Name;
    // The callback holds Order by reference and the name by value. Order must therefore outlive
    // the callbacks, or they must be removed with unwatch() first; destroying the root fires them
    // too.
    p.GetObject(Root)->SetOnDirty([&Order, name](TCodeGenBase*) {
      // One sub-object can notify several times during an operation. Keeping the first
      // notification gives a list without repeats that can be compared with an expected order.
      if (std::find(Order.begin(), Order.end(), name) == Order.end()) Order.push_back(name);
    });
    watched.push_back(name);
  }
  return watched;
}

// Needed when the recording vector dies before the watched object, whose destructor would
// otherwise write into a vector that is gone.
void unwatch(TCodeGenBase& Root) {
  for (const TQVPropInfo& p : Root.ClassType().Properties)
    if (p.Kind == TQVPropKind::Class) p.GetObject(Root)->SetOnDirty(nullptr);
}

// Appends a column: it moves to the last element, inserts after it and steps onto the new one. For
// the first column Count() - 1 is -1, and the insert must still produce the first element.
void addColumn(TQuery& Query, const std::string& Name) {
  auto* columns = Query.GetAColumns();
  columns->MoveTo(columns->Count() - 1);
  columns->InsertEmptyAfter();
  columns->Next();
  columns->GetAColumn()->SetName(Name);
  columns->GetAColumn()->SetWhat("@" + Name);
}

}  // namespace

TEST(QVObjectSchemaTest, SettersMarkDirtyOnlyOnRealChange) {
  TAWorkspace ws(nullptr);
  ws.GetAProjects()->InsertEmptyAfter();
  ws.GetAProjects()->Next();
  TProject& project = *ws.GetAProjects()->GetAProject();
  project.SetName("Main");
  // Naming the project dirtied the workspace as well, so both flags are cleared. Otherwise the
  // next checks would see the earlier change.
  ws.ClearDirty();
  project.ClearDirty();
  project.SetName("Main");
  EXPECT_FALSE(ws.Dirty());
  EXPECT_FALSE(project.Dirty());
  // Strings are compared exactly, so a difference in case alone is a real change. The flag is
  // checked on the workspace to show that a change travels up through the owners.
  project.SetName("MAIN");
  EXPECT_TRUE(ws.Dirty());

  auto& options = *project.GetAOptions();
  options.ClearDirty();
  // These are the values a new object already has, so neither call may mark it dirty.
  options.SetMaxErrors(0);
  options.SetIgnoreWhitespace(false);
  EXPECT_FALSE(options.Dirty());
  options.SetIgnoreWhitespace(true);
  EXPECT_TRUE(options.Dirty());
}

TEST(QVObjectSchemaTest, NewDocumentsAreEmpty) {
  TAWorkspace ws(nullptr);
  EXPECT_EQ(0, ws.GetAProjects()->Count());
  // In an empty bag the first position is also the end: the index is 0 and Eol() is true at once,
  // so a loop from First() to Eol() runs zero times.
  EXPECT_TRUE(ws.GetAProjects()->Eol());
  EXPECT_EQ(0, ws.GetAProjects()->Index());
  EXPECT_EQ(nullptr, ws.Owner());
  // A sub-object's owner is the object whose constructor made it, not the document root. The
  // MainWindow check below shows this one level deeper.
  EXPECT_EQ(&ws, ws.GetAWorkspace()->Owner());
  EXPECT_EQ(&ws, ws.GetAProjects()->Owner());
  EXPECT_FALSE(ws.Dirty());

  TAOptions options(nullptr);
  EXPECT_EQ(options.GetAInterface(), options.GetAInterface()->GetMainWindow()->Owner());
  EXPECT_EQ(0, options.GetAInterface()->GetMainWindow()->GetWidth());
  EXPECT_FALSE(options.GetAInterface()->GetShowToolBar());
  EXPECT_EQ("", options.GetAGeneral()->GetTempFolder());
}

// The property tables reach the same fields as the typed operations, for every class.
TEST(QVObjectSchemaTest, PropertyTablesWorkOnEveryClass) {
  for (const TCodeGenClass* cls : QVDocumentClasses()) {
    std::unique_ptr<TCodeGenBase> object = cls->Create(nullptr);
    // Compares addresses, not names: each class has one record, and Create() must make an object
    // that reports that very record.
    ASSERT_EQ(cls, &object->ClassType());
    // The flag in the record and the C++ base class are set in different places. The streamer
    // finds bags by dynamic_cast, so the two must agree.
    EXPECT_EQ(cls->IsBag, dynamic_cast<TCodeGenBag*>(object.get()) != nullptr) << cls->ClassName;
    int n = 0;
    for (const TQVPropInfo& p : cls->Properties) {
      std::string where = cls->ClassName + "." + p.Name;
      // Cleared before each property, so that a dirty flag seen afterwards comes from this
      // property's setter and not from an earlier one.
      object->ClearDirty();
      switch (p.Kind) {
        case TQVPropKind::String:
          // The text is made of class and property name, for example "TAWorkspace_AWorkspace.Url",
          // so no two properties of a class receive the same value. It also differs from the empty
          // default, which makes it a real change.
          p.SetString(*object, where);
          EXPECT_EQ(where, p.GetString(*object)) << where;
          EXPECT_TRUE(object->Dirty()) << where;
          break;
        case TQVPropKind::Integer:
          // Integers get 1000, 2000, 3000 and so on in table order. None is 0, so each write
          // changes the default.
          p.SetInteger(*object, ++n * 1000);
          EXPECT_EQ(n * 1000, p.GetInteger(*object)) << where;
          EXPECT_TRUE(object->Dirty()) << where;
          break;
        case TQVPropKind::Boolean:
          p.SetInteger(*object, 1);
          EXPECT_EQ(1, p.GetInteger(*object)) << where;
          EXPECT_TRUE(object->Dirty()) << where;
          break;
        case TQVPropKind::Class: {
          // For a plain object the sub-object must exist from the start, be of the class named in
          // the record and be owned by the object under test.
          TCodeGenBase* sub = p.GetObject(*object);
          if (cls->IsBag) {
            EXPECT_EQ(nullptr, sub) << where;  // an empty bag has no current element
          } else {
            ASSERT_NE(nullptr, sub) << where;
            EXPECT_EQ(&p.SubClass(), &sub->ClassType()) << where;
            EXPECT_EQ(object.get(), sub->Owner()) << where;
          }
          break;
        }
        default:
          ADD_FAILURE() << where;
      }
    }
    // Values set through the table are distinct per property: read them back once more.
    n = 0;
    // The first pass reads each value straight after writing it and would miss two properties
    // sharing one field. If Width wrote into State, State would now read 2000 instead of 1000.
    // Booleans are left out because they were all set to 1 and could not tell such a mix-up.
    for (const TQVPropInfo& p : cls->Properties) {
      if (p.Kind == TQVPropKind::String) {
        EXPECT_EQ(cls->ClassName + "." + p.Name, p.GetString(*object));
      }
      if (p.Kind == TQVPropKind::Integer) {
        EXPECT_EQ(++n * 1000, p.GetInteger(*object));
      }
    }
  }
}

// Every class with its properties in declaration order, their types, and the values a new
// object starts with: empty strings, zero integers, false Booleans, its own sub-objects.
TEST(QVObjectSchemaTest, DeclarationOrderTypesAndDefaults) {
  struct Row {
    const char* ClassName;
    const char* Properties;  // S string, I integer, B Boolean, O sub-object (class in brackets)
  };
  // The names are data as well as identifiers. The streamer derives the tag of a string record
  // from the property name and writes integer names in full, so renaming a property affects which
  // saved files can be read. Spellings such as WokspaceGuid must be kept exactly.
  const Row table[] = {
      {"TAOptions",
       "O AInterface[TAOptions_AInterface], O AGeneral[TAOptions_AGeneral], "
       "O APackages[TAOptions_APackages], O ATmpls[TAOptions_ATmpls], "
       "O AQueries[TAOptions_AQueries]"},
      {"TAOptions_AInterface",
       "B ShowStatusBar, B ShowToolBar, O MainWindow[TAOptions_AInterface_MainWindow]"},
      {"TAOptions_AInterface_MainWindow", "I State, I Width, I Height, I Top, I Left"},
      {"TAOptions_AGeneral", "S TempFolder, O AWorkspaceLinks[TAOptions_AGeneral_AWorkspaceLinks]"},
      {"TAOptions_AGeneral_AWorkspaceLinks",
       "O AWorkspaceLink[TAOptions_AGeneral_AWorkspaceLinks_AWorkspaceLink]"},
      {"TAOptions_AGeneral_AWorkspaceLinks_AWorkspaceLink", "S WokspaceGuid, S Name, S Url"},
      {"TAOptions_APackages", "O APackage[TAOptions_APackages_APackage]"},
      {"TAOptions_APackages_APackage", "S PackageGuid, S LibraryPath, S BaseLanguage"},
      {"TAOptions_ATmpls", "O ATmpl[TAOptions_ATmpls_ATmpl]"},
      {"TAOptions_ATmpls_ATmpl", "S TmplGuid, S Name, S Description, S TransformBody"},
      {"TAOptions_AQueries", "O AQuery[TAOptions_AQueries_AQuery]"},
      {"TAOptions_AQueries_AQuery",
       "S QueryGuid, S Name, S Description, S Kind, S Where, "
       "O APackageLink[TAOptions_AQueries_AQuery_APackageLink], "
       "O ATmplLink[TAOptions_AQueries_AQuery_ATmplLink], "
       "O AColumns[TAOptions_AQueries_AQuery_AColumns]"},
      {"TAOptions_AQueries_AQuery_APackageLink", "S PackageGuid, S BaseLanguage"},
      {"TAOptions_AQueries_AQuery_ATmplLink", "S TmplGuid, S Name"},
      {"TAOptions_AQueries_AQuery_AColumns",
       "O AColumn[TAOptions_AQueries_AQuery_AColumns_AColumn]"},
      {"TAOptions_AQueries_AQuery_AColumns_AColumn", "S Name, S What"},
      {"TAWorkspace", "O AWorkspace[TAWorkspace_AWorkspace], O AProjects[TAWorkspace_AProjects]"},
      {"TAWorkspace_AWorkspace", "S WorkspaceGuid, S Url, S Name, S Description"},
      {"TAWorkspace_AProjects", "O AProject[TAWorkspace_AProjects_AProject]"},
      {"TAWorkspace_AProjects_AProject",
       "S ProjectGuid, S Name, S Description, "
       "O AOptions[TAWorkspace_AProjects_AProject_AOptions], "
       "O AHits[TAWorkspace_AProjects_AProject_AHits], "
       "O AFiles[TAWorkspace_AProjects_AProject_AFiles], "
       "O AErrors[TAWorkspace_AProjects_AProject_AErrors]"},
      {"TAWorkspace_AProjects_AProject_AOptions",
       "S Defines, S SearchPaths, I MaxErrors, B IgnoreWhitespace, B IgnoreMissingIncludes, "
       "S Encoding, O APackageLink[TAWorkspace_AProjects_AProject_AOptions_APackageLink], "
       "O AQueryLink[TAWorkspace_AProjects_AProject_AOptions_AQueryLink]"},
      {"TAWorkspace_AProjects_AProject_AOptions_APackageLink", "S PackageGuid, S BaseLanguage"},
      {"TAWorkspace_AProjects_AProject_AOptions_AQueryLink", "S QueryGuid, S Name"},
      {"TAWorkspace_AProjects_AProject_AHits", "S XML"},
      {"TAWorkspace_AProjects_AProject_AFiles",
       "O AFile[TAWorkspace_AProjects_AProject_AFiles_AFile]"},
      {"TAWorkspace_AProjects_AProject_AFiles_AFile", "S QualifiedName, I Size, I Modified"},
      {"TAWorkspace_AProjects_AProject_AErrors",
       "O AError[TAWorkspace_AProjects_AProject_AErrors_AError]"},
      {"TAWorkspace_AProjects_AProject_AErrors_AError",
       "S ErrorGuid, S Category, S Date, S Time, S Url, S Reason, I LineNo, I LinePos, "
       "O Data[TAWorkspace_AProjects_AProject_AErrors_AError_Data]"},
      {"TAWorkspace_AProjects_AProject_AErrors_AError_Data", "S Name, S Value"},
  };
  // The loop looks up each row among the classes, which would not notice a class without a row.
  // Comparing the counts closes that gap.
  ASSERT_EQ(std::size(table), QVDocumentClasses().size());
  for (const Row& row : table) {
    const TCodeGenClass* cls = nullptr;
    // A linear search by name. If nothing matches, cls stays null and the assertion below ends the
    // test with the name of the row.
    for (const TCodeGenClass* c : QVDocumentClasses())
      if (c->ClassName == row.ClassName) cls = c;
    ASSERT_NE(nullptr, cls) << row.ClassName;
    std::unique_ptr<TCodeGenBase> object = cls->Create(nullptr);
    std::string described;
    for (const TQVPropInfo& p : cls->Properties) {
      std::string where = cls->ClassName + "." + p.Name;
      // The separator goes before each entry but the first, which gives the format of the table:
      // "S Name, S Value" for a class with two strings.
      if (!described.empty()) described += ", ";
      switch (p.Kind) {
        case TQVPropKind::String:
          described += std::string("S ") + p.Name;
          EXPECT_EQ("", p.GetString(*object)) << where;
          break;
        case TQVPropKind::Integer:
          described += std::string("I ") + p.Name;
          EXPECT_EQ(0, p.GetInteger(*object)) << where;
          break;
        case TQVPropKind::Boolean:
          described += std::string("B ") + p.Name;
          EXPECT_EQ(0, p.GetInteger(*object)) << where;
          break;
        case TQVPropKind::Class: {
          described += std::string("O ") + p.Name + "[" + p.SubClass().ClassName + "]";
          TCodeGenBase* sub = p.GetObject(*object);
          // A new bag has no current element to inspect, so for bags just the declared class goes
          // into the description.
          if (!cls->IsBag) {
            ASSERT_NE(nullptr, sub) << where;
            EXPECT_EQ(&p.SubClass(), &sub->ClassType()) << where;
          }
          break;
        }
        default:
          described += "? " + std::string(p.Name);
      }
    }
    EXPECT_EQ(row.Properties, described) << row.ClassName;
    // Creating sub-objects and positioning a new bag must not leave the object marked as changed.
    EXPECT_FALSE(object->Dirty()) << row.ClassName;
    if (auto* bag = dynamic_cast<TCodeGenBag*>(object.get())) {
      EXPECT_EQ(0, bag->Count()) << row.ClassName;
      EXPECT_TRUE(bag->Eol()) << row.ClassName;
    }
  }
}

TEST(QVObjectSchemaTest, CloneFromCopiesBagsBeforeObjects) {
  struct Case {
    // A factory instead of an object, because each case needs two fresh instances of the same
    // class.
    std::function<std::unique_ptr<TCodeGenBase>()> Make;
    std::vector<std::string> Order;
  };
  const Case cases[] = {
      {[] { return std::make_unique<TQuery>(nullptr); }, {"AColumns", "APackageLink", "ATmplLink"}},
      {[] { return std::make_unique<TProject>(nullptr); },
       {"AFiles", "AErrors", "AOptions", "AHits"}},
      {[] { return std::make_unique<TAOptions>(nullptr); },
       {"APackages", "ATmpls", "AQueries", "AInterface", "AGeneral"}},
      {[] { return std::make_unique<TAWorkspace>(nullptr); }, {"AProjects", "AWorkspace"}},
  };
  for (const Case& c : cases) {
    // Both objects are new and equal. The expected order therefore also relies on a sub-object
    // notifying when it is cloned, even if none of its values differ.
    auto source = c.Make();
    auto copy = c.Make();
    std::vector<std::string> order;
    watchSubObjects(*copy, order);
    copy->CloneFrom(*source);
    EXPECT_EQ(c.Order, order) << copy->ClassName();
    // The vector is declared after copy and so is destroyed before it. The callbacks have to go
    // now, since the destructor of copy would fire them.
    unwatch(*copy);
  }
}

TEST(QVObjectSchemaTest, DestroyFreesSubObjectsInReverseOrder) {
  // Declared outside the inner block so that it is still alive when the destructor of options
  // fires the callbacks. No unwatch() is needed here; those calls are what the test measures.
  std::vector<std::string> order;
  {
    TAOptions options(nullptr);
    watchSubObjects(options, order);
  }
  EXPECT_EQ((std::vector<std::string>{"AQueries", "ATmpls", "APackages", "AGeneral", "AInterface"}),
            order);
}

TEST(QVObjectSchemaTest, CloneOfAQuery) {
  TAOptions options(nullptr);
  auto* queries = options.GetAQueries();
  queries->InsertEmptyAfter();
  queries->Next();
  TQuery& query = *queries->GetAQuery();
  query.SetName("q");
  query.SetKind("k");
  query.GetAPackageLink()->SetPackageGuid("{P}");
  for (const char* c : {"one", "two", "three"}) addColumn(query, c);
  // Puts the source at its first column, so that finding it at the end later shows that the clone
  // walked through it.
  query.GetAColumns()->First();

  TQuery copy(nullptr);
  copy.CloneFrom(query);
  EXPECT_EQ(queries, copy.Owner());  // a copy without owner takes the source's
  EXPECT_EQ("q", copy.GetName());
  EXPECT_EQ("k", copy.GetKind());
  EXPECT_EQ("{P}", copy.GetAPackageLink()->GetPackageGuid());
  EXPECT_TRUE(query.GetAColumns()->Eol());  // the source's columns are left at their end
  std::string names;
  for (copy.GetAColumns()->First(); !copy.GetAColumns()->Eol(); copy.GetAColumns()->Next())
    names += copy.GetAColumns()->GetAColumn()->GetName() + ";";
  EXPECT_EQ("one;two;three;", names);
  // The copy's elements are its own.
  copy.GetAColumns()->First();
  // The cloned columns must belong to the copy's own bag. Changing the first one and then reading
  // the source's first shows that they are separate objects, not shared pointers.
  EXPECT_EQ(copy.GetAColumns(), copy.GetAColumns()->GetAColumn()->Owner());
  copy.GetAColumns()->GetAColumn()->SetName("changed");
  query.GetAColumns()->First();
  EXPECT_EQ("one", query.GetAColumns()->GetAColumn()->GetName());
}

TEST(QVObjectSchemaTest, CloneOfDataRowsIsIndependent) {
  TRows rows(nullptr);
  for (const char* n : {"a", "b", "c"}) {
    // This bag has no element objects: SetName and SetValue on the bag itself write to the current
    // row. Next() must come before them, or the values would not go into the row just inserted.
    rows.InsertEmptyAfter();
    rows.Next();
    rows.SetName(n);
    rows.SetValue(std::string("v") + n);
  }
  TRows copy(nullptr);
  copy.CloneFrom(rows);
  EXPECT_TRUE(rows.Eol());
  // Makes row "a" current, so the new value lands there and rows "b" and "c" keep theirs.
  copy.First();
  copy.SetValue("changed");
  std::string got;
  for (copy.First(); !copy.Eol(); copy.Next()) got += copy.GetName() + "=" + copy.GetValue() + ";";
  EXPECT_EQ("a=changed;b=vb;c=vc;", got);
  got.clear();
  for (rows.First(); !rows.Eol(); rows.Next()) got += rows.GetName() + "=" + rows.GetValue() + ";";
  EXPECT_EQ("a=va;b=vb;c=vc;", got);
}

TEST(QVObjectSchemaTest, LinkAccessors) {
  TAOptions options(nullptr);
  // The links are set on the bag while it is still empty. Queries inserted afterwards must find
  // the linked packages and templates through it.
  options.GetAQueries()->ActivateLinkTo(options.GetAPackages());
  options.GetAQueries()->ActivateLinkTo(options.GetATmpls());
  options.GetAPackages()->InsertEmptyAfter();
  options.GetAPackages()->Next();
  options.GetAQueries()->InsertEmptyAfter();
  options.GetAQueries()->Next();

  // A package reaches the bag that holds it without any link, because that bag is its owner.
  EXPECT_EQ(options.GetAPackages(), options.GetAPackages()->GetAPackage()->GetAPackages());
  EXPECT_EQ(options.GetAPackages(), options.GetAQueries()->GetAQuery()->GetAPackages());
  EXPECT_EQ(options.GetATmpls(), options.GetAQueries()->GetAQuery()->GetATmpls());

  TAWorkspace ws(nullptr);
  ws.GetAProjects()->InsertEmptyAfter();
  ws.GetAProjects()->Next();
  auto* projectOptions = ws.GetAProjects()->GetAProject()->GetAOptions();
  // Without a link the accessor still returns an object, one with empty bags and empty strings, so
  // callers can read through it without a null check.
  TAOptions* unlinked = projectOptions->GetAOptions();
  EXPECT_NE(&options, unlinked);
  EXPECT_EQ(0, unlinked->GetAPackages()->Count());
  EXPECT_EQ(0, unlinked->GetAQueries()->Count());
  EXPECT_EQ("", unlinked->GetAGeneral()->GetTempFolder());
  // The link is made on the workspace, but it is looked up from the project's options, several
  // owners below. The pointer fetched earlier serves again, which shows that the lookup happens at
  // each call.
  ws.ActivateLinkTo(&options);
  EXPECT_EQ(&options, projectOptions->GetAOptions());
  // The links are taken off while both ends of each still exist.
  ws.DiactivateLinkTo(&options);
  options.GetAQueries()->DiactivateLinkTo(options.GetAPackages());
  options.GetAQueries()->DiactivateLinkTo(options.GetATmpls());
}
