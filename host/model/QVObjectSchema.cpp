/*
 * Supplies the function bodies of the document classes, which the macros generate from the
 * property lists in the header. The data rows bag is written by hand: its items hold two strings
 * directly, and its own fields are copies of the row under the cursor, moved by ClassToFields and
 * FieldsToClass. The linked-object getters lead from an element to a related bag or to the other
 * document. QVDocumentClasses gathers the class descriptions, whose addresses also serve as class
 * identity elsewhere.
 */
#include "QVObjectSchema.h"

// One line per class; the bag form also names the element property and the element class. A new
// class takes a property list in the header, a line here and an entry in QVDocumentClasses.
QV_IMPLEMENT_OBJECT(TAOptions_AInterface_MainWindow)
QV_IMPLEMENT_OBJECT(TAOptions_AInterface)
QV_IMPLEMENT_OBJECT(TAOptions_AGeneral_AWorkspaceLinks_AWorkspaceLink)
QV_IMPLEMENT_BAG(TAOptions_AGeneral_AWorkspaceLinks, AWorkspaceLink,
                 TAOptions_AGeneral_AWorkspaceLinks_AWorkspaceLink)
QV_IMPLEMENT_OBJECT(TAOptions_AGeneral)
QV_IMPLEMENT_OBJECT(TAOptions_APackages_APackage)
QV_IMPLEMENT_BAG(TAOptions_APackages, APackage, TAOptions_APackages_APackage)
QV_IMPLEMENT_OBJECT(TAOptions_ATmpls_ATmpl)
QV_IMPLEMENT_BAG(TAOptions_ATmpls, ATmpl, TAOptions_ATmpls_ATmpl)
QV_IMPLEMENT_OBJECT(TAOptions_AQueries_AQuery_APackageLink)
QV_IMPLEMENT_OBJECT(TAOptions_AQueries_AQuery_ATmplLink)
QV_IMPLEMENT_OBJECT(TAOptions_AQueries_AQuery_AColumns_AColumn)
QV_IMPLEMENT_BAG(TAOptions_AQueries_AQuery_AColumns, AColumn,
                 TAOptions_AQueries_AQuery_AColumns_AColumn)
QV_IMPLEMENT_OBJECT(TAOptions_AQueries_AQuery)
QV_IMPLEMENT_BAG(TAOptions_AQueries, AQuery, TAOptions_AQueries_AQuery)
QV_IMPLEMENT_OBJECT(TAOptions)

QV_IMPLEMENT_OBJECT(TAWorkspace_AWorkspace)
QV_IMPLEMENT_OBJECT(TAWorkspace_AProjects_AProject_AOptions_APackageLink)
QV_IMPLEMENT_OBJECT(TAWorkspace_AProjects_AProject_AOptions_AQueryLink)
QV_IMPLEMENT_OBJECT(TAWorkspace_AProjects_AProject_AOptions)
QV_IMPLEMENT_OBJECT(TAWorkspace_AProjects_AProject_AHits)
QV_IMPLEMENT_OBJECT(TAWorkspace_AProjects_AProject_AFiles_AFile)
QV_IMPLEMENT_BAG(TAWorkspace_AProjects_AProject_AFiles, AFile,
                 TAWorkspace_AProjects_AProject_AFiles_AFile)
QV_IMPLEMENT_OBJECT(TAWorkspace_AProjects_AProject_AErrors_AError)
QV_IMPLEMENT_BAG(TAWorkspace_AProjects_AProject_AErrors, AError,
                 TAWorkspace_AProjects_AProject_AErrors_AError)
QV_IMPLEMENT_OBJECT(TAWorkspace_AProjects_AProject)
QV_IMPLEMENT_BAG(TAWorkspace_AProjects, AProject, TAWorkspace_AProjects_AProject)
QV_IMPLEMENT_OBJECT(TAWorkspace)

// The leaf bag: its items are two strings, copied to and from the bag's Name and Value.
using TDataBag = TAWorkspace_AProjects_AProject_AErrors_AError_Data;
using HDataRow = HTAWorkspace_AProjects_AProject_AErrors_AError_Data;

// First runs in this constructor's body, where virtual calls already reach this class's overrides;
// from the base constructor they would not.
TDataBag::TAWorkspace_AProjects_AProject_AErrors_AError_Data(TCodeGenBase* Owner)
    : TCodeGenBag(Owner) {
  First();
}

// The rows are released here, while the object is still a TDataBag. Once the base destructor runs,
// virtual calls no longer reach the overrides below.
TDataBag::~TAWorkspace_AProjects_AProject_AErrors_AError_Data() { DestroyBag(); }

const TCodeGenClass& TDataBag::ClassInfo() {
  using TSelf = TDataBag;
  // Built on the first call and kept for the whole run, so its address can stand for the class in
  // comparisons. The header's property list is expanded with the QV_INFO macros, giving one table
  // entry for Name and one for Value; a property added to the list appears here by itself.
  static const TCodeGenClass info("TAWorkspace_AProjects_AProject_AErrors_AError_Data", true,
                                  &QVCreateDocumentObject<TDataBag>,
                                  {QV_PROPS_TAWorkspace_AProjects_AProject_AErrors_AError_Data(
                                      QV_INFO_S, QV_INFO_I, QV_INFO_B, QV_INFO_O, QV_INFO_O)});
  return info;
}

// Off the elements the fields keep their last values: they are copies, never references.
void TDataBag::ClassToFields() {
  if (!OnElement()) return;
  auto* row = static_cast<HDataRow*>(CurrentItem());
  fName = row->Name;
  fValue = row->Value;
}

// The reverse of ClassToFields: stores the bag's fields in the row under the cursor. Off the
// elements there is no row to receive them, and nothing is written.
void TDataBag::FieldsToClass() {
  if (!OnElement()) return;
  auto* row = static_cast<HDataRow*>(CurrentItem());
  row->Name = fName;
  row->Value = fValue;
}

// The casts to HDataRow in this class rely on items being made here with that type.
std::unique_ptr<TCodeGenBagItem> TDataBag::NewEmptyItem() { return std::make_unique<HDataRow>(); }

// Replaces this bag's rows with copies of the source's, in the same order. The source is not const
// because the copy walks its cursor, which is left past the last row.
void TDataBag::CloneFrom(TCodeGenBase& Source) {
  CheckSameClass(Source);
  auto& source = static_cast<TDataBag&>(Source);
  TakeOwnerIfNone(source);
  CopyLinksFrom(source);
  // Old rows go first, since the loop only adds.
  Clear();
  source.First();
  First();
  while (!source.Eol()) {
    // The new row goes in behind the cursor and Next steps onto it, so the following one lands
    // after it: source rows A, B give A, B here. Without the step, FieldsToClass would not write
    // to the new row.
    InsertEmptyAfter();
    Next();
    // The source's fields mirror its current row, so they are read before its cursor moves on.
    fName = source.fName;
    fValue = source.fValue;
    FieldsToClass();  // the row is complete now, whatever the caller does with the cursor
    source.Next();
  }
}

// The template argument selects the object by its class, so the getter names no path or position.
TAOptions_APackages* TAOptions_APackages_APackage::GetAPackages() {
  return GetLinkedObject<TAOptions_APackages>();
}

TAOptions_APackages* TAOptions_AQueries_AQuery::GetAPackages() {
  return GetLinkedObject<TAOptions_APackages>();
}

TAOptions_ATmpls* TAOptions_AQueries_AQuery::GetATmpls() {
  return GetLinkedObject<TAOptions_ATmpls>();
}

// Crosses from the workspace document into the options document, which is a separate tree with its
// own root.
TAOptions* TAWorkspace_AProjects_AProject_AOptions::GetAOptions() {
  return GetLinkedObject<TAOptions>();
}

// The list is made on the first call, so it does not depend on the order in which static objects
// of different source files are initialized. The pointers stay valid because they refer to
// descriptions that ClassInfo keeps for the whole run. Entries are added by hand, each class after
// the one that contains it; a class left out is skipped by whatever walks the list.
const std::vector<const TCodeGenClass*>& QVDocumentClasses() {
  static const std::vector<const TCodeGenClass*> classes = {
      &TAOptions::ClassInfo(),
      &TAOptions_AInterface::ClassInfo(),
      &TAOptions_AInterface_MainWindow::ClassInfo(),
      &TAOptions_AGeneral::ClassInfo(),
      &TAOptions_AGeneral_AWorkspaceLinks::ClassInfo(),
      &TAOptions_AGeneral_AWorkspaceLinks_AWorkspaceLink::ClassInfo(),
      &TAOptions_APackages::ClassInfo(),
      &TAOptions_APackages_APackage::ClassInfo(),
      &TAOptions_ATmpls::ClassInfo(),
      &TAOptions_ATmpls_ATmpl::ClassInfo(),
      &TAOptions_AQueries::ClassInfo(),
      &TAOptions_AQueries_AQuery::ClassInfo(),
      &TAOptions_AQueries_AQuery_APackageLink::ClassInfo(),
      &TAOptions_AQueries_AQuery_ATmplLink::ClassInfo(),
      &TAOptions_AQueries_AQuery_AColumns::ClassInfo(),
      &TAOptions_AQueries_AQuery_AColumns_AColumn::ClassInfo(),
      &TAWorkspace::ClassInfo(),
      &TAWorkspace_AWorkspace::ClassInfo(),
      &TAWorkspace_AProjects::ClassInfo(),
      &TAWorkspace_AProjects_AProject::ClassInfo(),
      &TAWorkspace_AProjects_AProject_AOptions::ClassInfo(),
      &TAWorkspace_AProjects_AProject_AOptions_APackageLink::ClassInfo(),
      &TAWorkspace_AProjects_AProject_AOptions_AQueryLink::ClassInfo(),
      &TAWorkspace_AProjects_AProject_AFiles::ClassInfo(),
      &TAWorkspace_AProjects_AProject_AFiles_AFile::ClassInfo(),
      &TAWorkspace_AProjects_AProject_AHits::ClassInfo(),
      &TAWorkspace_AProjects_AProject_AErrors::ClassInfo(),
      &TAWorkspace_AProjects_AProject_AErrors_AError::ClassInfo(),
      &TAWorkspace_AProjects_AProject_AErrors_AError_Data::ClassInfo(),
  };
  return classes;
}
