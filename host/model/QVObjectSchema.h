// The classes of the two documents: the environment options (root TAOptions) and a workspace
// (root TAWorkspace). Each class is named by its path from the root.
//
// The property lists below are the one place that defines each class: every list names the
// properties in declaration order, which governs creation, copying and destruction. From a list
// the macros of QVObjectSchemaMacros.h make the fields, the Get/Set operations, the constructor,
// CloneFrom and the published-property table (TCodeGenClass) used by the stream and the export.
//   S(Name)         String property
//   I(Name)         Integer property
//   B(Name)         Boolean property
//   O(Name, Class)  owned sub-object
//   G(Name, Class)  owned sub-object that is a bag (CloneFrom copies bags before objects)
#pragma once

#include "QVObjectSchemaMacros.h"

// clang-format off
#define QV_PROPS_TAOptions_AInterface_MainWindow(S, I, B, O, G) \
  I(State) I(Width) I(Height) I(Top) I(Left)
#define QV_PROPS_TAOptions_AInterface(S, I, B, O, G) \
  B(ShowStatusBar) B(ShowToolBar) O(MainWindow, TAOptions_AInterface_MainWindow)
#define QV_PROPS_TAOptions_AGeneral_AWorkspaceLinks_AWorkspaceLink(S, I, B, O, G) \
  S(WokspaceGuid) S(Name) S(Url)
#define QV_PROPS_TAOptions_AGeneral(S, I, B, O, G) \
  S(TempFolder) G(AWorkspaceLinks, TAOptions_AGeneral_AWorkspaceLinks)
#define QV_PROPS_TAOptions_APackages_APackage(S, I, B, O, G) \
  S(PackageGuid) S(LibraryPath) S(BaseLanguage)
#define QV_PROPS_TAOptions_ATmpls_ATmpl(S, I, B, O, G) \
  S(TmplGuid) S(Name) S(Description) S(TransformBody)
#define QV_PROPS_TAOptions_AQueries_AQuery_APackageLink(S, I, B, O, G) \
  S(PackageGuid) S(BaseLanguage)
#define QV_PROPS_TAOptions_AQueries_AQuery_ATmplLink(S, I, B, O, G) \
  S(TmplGuid) S(Name)
#define QV_PROPS_TAOptions_AQueries_AQuery_AColumns_AColumn(S, I, B, O, G) \
  S(Name) S(What)
#define QV_PROPS_TAOptions_AQueries_AQuery(S, I, B, O, G) \
  S(QueryGuid) S(Name) S(Description) S(Kind) S(Where) \
  O(APackageLink, TAOptions_AQueries_AQuery_APackageLink) \
  O(ATmplLink, TAOptions_AQueries_AQuery_ATmplLink) \
  G(AColumns, TAOptions_AQueries_AQuery_AColumns)
#define QV_PROPS_TAOptions(S, I, B, O, G) \
  O(AInterface, TAOptions_AInterface) O(AGeneral, TAOptions_AGeneral) \
  G(APackages, TAOptions_APackages) G(ATmpls, TAOptions_ATmpls) G(AQueries, TAOptions_AQueries)

#define QV_PROPS_TAWorkspace_AWorkspace(S, I, B, O, G) \
  S(WorkspaceGuid) S(Url) S(Name) S(Description)
#define QV_PROPS_TAWorkspace_AProjects_AProject_AOptions_APackageLink(S, I, B, O, G) \
  S(PackageGuid) S(BaseLanguage)
#define QV_PROPS_TAWorkspace_AProjects_AProject_AOptions_AQueryLink(S, I, B, O, G) \
  S(QueryGuid) S(Name)
#define QV_PROPS_TAWorkspace_AProjects_AProject_AOptions(S, I, B, O, G) \
  S(Defines) S(SearchPaths) I(MaxErrors) B(IgnoreWhitespace) B(IgnoreMissingIncludes) \
  S(Encoding) \
  O(APackageLink, TAWorkspace_AProjects_AProject_AOptions_APackageLink) \
  O(AQueryLink, TAWorkspace_AProjects_AProject_AOptions_AQueryLink)
#define QV_PROPS_TAWorkspace_AProjects_AProject_AHits(S, I, B, O, G) \
  S(XML)
#define QV_PROPS_TAWorkspace_AProjects_AProject_AFiles_AFile(S, I, B, O, G) \
  S(QualifiedName) I(Size) I(Modified)
#define QV_PROPS_TAWorkspace_AProjects_AProject_AErrors_AError_Data(S, I, B, O, G) \
  S(Name) S(Value)
#define QV_PROPS_TAWorkspace_AProjects_AProject_AErrors_AError(S, I, B, O, G) \
  S(ErrorGuid) S(Category) S(Date) S(Time) S(Url) S(Reason) I(LineNo) I(LinePos) \
  G(Data, TAWorkspace_AProjects_AProject_AErrors_AError_Data)
#define QV_PROPS_TAWorkspace_AProjects_AProject(S, I, B, O, G) \
  S(ProjectGuid) S(Name) S(Description) \
  O(AOptions, TAWorkspace_AProjects_AProject_AOptions) \
  O(AHits, TAWorkspace_AProjects_AProject_AHits) \
  G(AFiles, TAWorkspace_AProjects_AProject_AFiles) \
  G(AErrors, TAWorkspace_AProjects_AProject_AErrors)
#define QV_PROPS_TAWorkspace(S, I, B, O, G) \
  O(AWorkspace, TAWorkspace_AWorkspace) G(AProjects, TAWorkspace_AProjects)
// clang-format on

class TAOptions;
class TAOptions_APackages;
class TAOptions_ATmpls;

// The options document.

/// Main-window placement (stored and copied only).
class TAOptions_AInterface_MainWindow : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAOptions_AInterface_MainWindow)
};

/// User-interface settings (stored and copied only).
class TAOptions_AInterface : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAOptions_AInterface)
};

/// One entry of the recent-workspaces list.
class TAOptions_AGeneral_AWorkspaceLinks_AWorkspaceLink : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAOptions_AGeneral_AWorkspaceLinks_AWorkspaceLink)
};

/// The recent-workspaces list.
class TAOptions_AGeneral_AWorkspaceLinks
    : public TCodeGenElementBag<TAOptions_AGeneral_AWorkspaceLinks_AWorkspaceLink> {
  QV_BAG_MEMBERS(TAOptions_AGeneral_AWorkspaceLinks, AWorkspaceLink,
                 TAOptions_AGeneral_AWorkspaceLinks_AWorkspaceLink)
};
using HTAOptions_AGeneral_AWorkspaceLinks =
    TCodeGenHolder<TAOptions_AGeneral_AWorkspaceLinks_AWorkspaceLink>;

/// The temp folder and the recent workspaces.
class TAOptions_AGeneral : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAOptions_AGeneral)
};

/// An installed language package.
class TAOptions_APackages_APackage : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAOptions_APackages_APackage)
 public:
  /// The packages bag this entry belongs to (its owner).
  TAOptions_APackages* GetAPackages();
};

/// The installed language packages.
class TAOptions_APackages : public TCodeGenElementBag<TAOptions_APackages_APackage> {
  QV_BAG_MEMBERS(TAOptions_APackages, APackage, TAOptions_APackages_APackage)
};
using HTAOptions_APackages = TCodeGenHolder<TAOptions_APackages_APackage>;

/// A processing template.
class TAOptions_ATmpls_ATmpl : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAOptions_ATmpls_ATmpl)
};

/// The processing templates.
class TAOptions_ATmpls : public TCodeGenElementBag<TAOptions_ATmpls_ATmpl> {
  QV_BAG_MEMBERS(TAOptions_ATmpls, ATmpl, TAOptions_ATmpls_ATmpl)
};
using HTAOptions_ATmpls = TCodeGenHolder<TAOptions_ATmpls_ATmpl>;

/// The package a query is written for.
class TAOptions_AQueries_AQuery_APackageLink : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAOptions_AQueries_AQuery_APackageLink)
};

/// The template a query refers to.
class TAOptions_AQueries_AQuery_ATmplLink : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAOptions_AQueries_AQuery_ATmplLink)
};

/// One output column of a query.
class TAOptions_AQueries_AQuery_AColumns_AColumn : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAOptions_AQueries_AQuery_AColumns_AColumn)
};

/// The columns of a query.
class TAOptions_AQueries_AQuery_AColumns
    : public TCodeGenElementBag<TAOptions_AQueries_AQuery_AColumns_AColumn> {
  QV_BAG_MEMBERS(TAOptions_AQueries_AQuery_AColumns, AColumn,
                 TAOptions_AQueries_AQuery_AColumns_AColumn)
};
using HTAOptions_AQueries_AQuery_AColumns =
    TCodeGenHolder<TAOptions_AQueries_AQuery_AColumns_AColumn>;

/// A query: its selection, its columns and the package and template it is for.
class TAOptions_AQueries_AQuery : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAOptions_AQueries_AQuery)
 public:
  /// The installed packages, through the link of the queries bag.
  TAOptions_APackages* GetAPackages();
  /// The processing templates, through the link of the queries bag.
  TAOptions_ATmpls* GetATmpls();
};

/// The queries.
class TAOptions_AQueries : public TCodeGenElementBag<TAOptions_AQueries_AQuery> {
  QV_BAG_MEMBERS(TAOptions_AQueries, AQuery, TAOptions_AQueries_AQuery)
};
using HTAOptions_AQueries = TCodeGenHolder<TAOptions_AQueries_AQuery>;

/// The environment options document ("morvane.bin").
class TAOptions : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAOptions)
};

// The workspace document.

/// The workspace's identity.
class TAWorkspace_AWorkspace : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAWorkspace_AWorkspace)
};

/// The package a project uses.
class TAWorkspace_AProjects_AProject_AOptions_APackageLink : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAWorkspace_AProjects_AProject_AOptions_APackageLink)
};

/// The query a project runs.
class TAWorkspace_AProjects_AProject_AOptions_AQueryLink : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAWorkspace_AProjects_AProject_AOptions_AQueryLink)
};

/// A project's settings.
class TAWorkspace_AProjects_AProject_AOptions : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAWorkspace_AProjects_AProject_AOptions)
 public:
  /// The options document, through the link of the workspace root (an empty one if unlinked).
  TAOptions* GetAOptions();
};

/// The HTML of a project's last hits (in XML, despite the name).
class TAWorkspace_AProjects_AProject_AHits : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAWorkspace_AProjects_AProject_AHits)
};

/// A source file of a project.
class TAWorkspace_AProjects_AProject_AFiles_AFile : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAWorkspace_AProjects_AProject_AFiles_AFile)
};

/// A project's source files.
class TAWorkspace_AProjects_AProject_AFiles
    : public TCodeGenElementBag<TAWorkspace_AProjects_AProject_AFiles_AFile> {
  QV_BAG_MEMBERS(TAWorkspace_AProjects_AProject_AFiles, AFile,
                 TAWorkspace_AProjects_AProject_AFiles_AFile)
};
using HTAWorkspace_AProjects_AProject_AFiles =
    TCodeGenHolder<TAWorkspace_AProjects_AProject_AFiles_AFile>;

/// The item of the data rows bag: one row's two strings.
class HTAWorkspace_AProjects_AProject_AErrors_AError_Data : public TCodeGenBagItem {
 public:
  std::string Name;
  std::string Value;
};

/// The data rows of a logged error; the bag's own Name and Value show the row under the cursor.
class TAWorkspace_AProjects_AProject_AErrors_AError_Data : public TCodeGenBag {
  QV_LEAF_BAG_MEMBERS(TAWorkspace_AProjects_AProject_AErrors_AError_Data)

 protected:
  void ClassToFields() override;
  void FieldsToClass() override;
  std::unique_ptr<TCodeGenBagItem> NewEmptyItem() override;
};

/// An error, warning or hint logged by a run.
class TAWorkspace_AProjects_AProject_AErrors_AError : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAWorkspace_AProjects_AProject_AErrors_AError)
};

/// A project's error log.
class TAWorkspace_AProjects_AProject_AErrors
    : public TCodeGenElementBag<TAWorkspace_AProjects_AProject_AErrors_AError> {
  QV_BAG_MEMBERS(TAWorkspace_AProjects_AProject_AErrors, AError,
                 TAWorkspace_AProjects_AProject_AErrors_AError)
};
using HTAWorkspace_AProjects_AProject_AErrors =
    TCodeGenHolder<TAWorkspace_AProjects_AProject_AErrors_AError>;

/// A project: package, query, files, error log and last hits.
class TAWorkspace_AProjects_AProject : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAWorkspace_AProjects_AProject)
};

/// The projects of a workspace.
class TAWorkspace_AProjects : public TCodeGenElementBag<TAWorkspace_AProjects_AProject> {
  QV_BAG_MEMBERS(TAWorkspace_AProjects, AProject, TAWorkspace_AProjects_AProject)
};
using HTAWorkspace_AProjects = TCodeGenHolder<TAWorkspace_AProjects_AProject>;

/// A workspace document (".mws").
class TAWorkspace : public TCodeGenObj {
  QV_OBJECT_MEMBERS(TAWorkspace)
};

/// Every document class, for tests and tools that walk them all.
const std::vector<const TCodeGenClass*>& QVDocumentClasses();
