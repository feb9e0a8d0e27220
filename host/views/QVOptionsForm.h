// The "Environment Properties" dialog: the temp folder, the installed packages (with their
// schema pages), the processing templates and the queries, edited on a copy of the options.
// The lists act on the copy's bags at once; OK writes the copy back, Cancel drops it.
#pragma once

#include <string>
#include <vector>

#include "QVEditDialog.h"

class QAction;
class QComboBox;
class QLineEdit;
class QTabWidget;
class TAOptions;
class TCodeGenBag;

class TQVOptionsForm : public TQVEditDialog {
  Q_OBJECT
 public:
  explicit TQVOptionsForm(TQVObjectEditor& Editor);
  /// Puts the copy's queries back onto the bags they were linked to before the edit.
  ~TQVOptionsForm() override;

  void ObjectToForm() override;
  void FormToObject() override;

  QTabWidget* Pages() const { return fPages; }
  QLineEdit* TempFolderEdit() const { return fTempFolder; }
  QTableWidget* PackageList() const { return fPackages; }
  QTableWidget* TemplateList() const { return fTmpls; }
  QTableWidget* QueryList() const { return fQueries; }
  QComboBox* ShowQueriesFor() const { return fShowFor; }
  QAction* action(const char* Name) const;

  void addPackage();
  void removePackage();
  void viewPackageSchema();
  void addTmpl();
  void editTmpl();
  void removeTmpl();
  void addQuery();
  void editQuery();
  void removeQuery();
  void browseTempFolder();

  /// Where View Schema writes its pages (a private folder of the user's cache by default).
  static void SetSchemaFolder(const std::string& Folder);
  static std::string SchemaFolder();
  /// A package's language name as a file name: letters, digits, blank, "-", "_" and "." kept,
  /// everything else (a "/" above all) as "_", no leading ".", never empty.
  static std::string SchemaFileName(const std::string& BaseLanguage);

 private:
  TAOptions* options() const;
  void fillPackages();
  void fillQueries();
  void fillTmpls();
  void updateActions();
  /// Appends an element to Bag, edits it with its own editor, removes it again when not accepted.
  void addElement(TCodeGenBag& Bag, TCodeGenBase& Element);
  void editElement(TCodeGenBase& Element);

  QTabWidget* fPages;
  QLineEdit* fTempFolder;
  QTableWidget* fPackages;
  QTableWidget* fTmpls;
  QTableWidget* fQueries;
  QComboBox* fShowFor;
  QAction* acAddPackage;
  QAction* acRemovePackage;
  QAction* acViewPackageSchema;
  QAction* acAddTmpls;
  QAction* acEditTmpls;
  QAction* acRemoveTmpls;
  QAction* acAddQuery;
  QAction* acEditQuery;
  QAction* acRemoveQuery;
  std::vector<TCodeGenBase*> fQueryLinks;  // the copy's query links before the edit
  bool fRelinked = false;
};
