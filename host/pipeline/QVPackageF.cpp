/*
 * Turns a library name into a package object: finds or loads the library, looks up its export,
 * calls it, then asks the object for the package interface. Loaded handles collect in one list
 * that lives until program end, and a step that fails raises EQVError.
 */
#include "QVPackageF.h"

#include <dlfcn.h>

#include <cstdio>

#include "QVUtility.h"

namespace {

/// Owns the handles and unloads them at program end.
struct TQVDllHandleList {
  TQVDllHandles Handles;
  // The body runs before Handles is destroyed, so the unload can still reach it through
  // handleList().
  ~TQVDllHandleList() { QVUnloadPackageLibraries(); }
};

TQVDllHandleList& handleList() {
  static TQVDllHandleList list;
  return list;
}

// Entries match by the name as given: a bare name and its full path are two entries.
void* findHandle(const std::string& Name) {
  for (auto& entry : handleList().Handles)
    if (QVUtility::CompareText(entry.first, Name) == 0) return entry.second;
  return nullptr;
}

}  // namespace

const TQVDllHandles& gDllHandles() { return handleList().Handles; }

void QVUnloadPackageLibraries() {
  // The list is emptied before the first dlclose, so code run by an unload finds no handle about
  // to be closed, and a second call does nothing.
  TQVDllHandles handles = std::move(handleList().Handles);
  handleList().Handles.clear();
  for (auto& entry : handles) ::dlclose(entry.second);
}

std::string GetLibraryFullName(const std::string& BaseName) {
  if (BaseName.find('/') != std::string::npos) return BaseName;
  std::string folder = QVGetProgramFolder();
  if (folder.empty()) return "";
  // No separator is added, so the folder has to end in one.
  return folder + BaseName;
}

void QVCreateInstance(const std::string& LibraryName, IQVMorvaneExecutionContext* IContext,
                      TQVIntf<IQVMorvaneLanguagePackage>& IPackage) {
  void* handle = findHandle(LibraryName);
  if (!handle) {
    std::string path = GetLibraryFullName(LibraryName);
    // An empty path would give dlopen the program itself.
    if (!path.empty()) handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw EQVError("Unable to load dynamic library (" + LibraryName + ").");
    // Listed before the export is looked up, so a library without it is still unloaded at the end.
    handleList().Handles.emplace_back(LibraryName, handle);
  }
  auto create =
      reinterpret_cast<TQVCreatePackageInstance>(::dlsym(handle, cQVCreatePackageInstanceName));
  if (!create)
    throw EQVError("Dynamic library did not contain expected method (" + LibraryName + ", " +
                   cQVCreatePackageInstanceName + ").");
  QVHResult status = create(IContext, IPackage.out());
  if (status < 0) {
    IPackage.reset();
    // Eight digits and the terminator; a status of -1 shows as FFFFFFFF.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<uint32_t>(status));
    throw EQVError("Error while accessing dynamic library content (" + LibraryName + ", " + hex +
                   ").");
  }
  // Only an object that answers for the package interface is one: its slots are then the ones
  // this host calls.
  if (IPackage) {
    TQVIntf<IQVMorvaneLanguagePackage> answered;
    if (IPackage->QueryInterface(IID_IQVMorvaneLanguagePackage,
                                 reinterpret_cast<void**>(answered.out())) < 0 ||
        !answered) {
      IPackage.reset();
      throw EQVError("Dynamic library did not return a language package (" + LibraryName + ").");
    }
  }
}

void QVCreateInstance(const char16_t* LibraryName, IQVMorvaneExecutionContext* IContext,
                      TQVIntf<IQVMorvaneLanguagePackage>& IPackage) {
  QVCreateInstance(QVSysStringToAnsi(LibraryName), IContext, IPackage);
}

void QVDestroyInstance(TQVIntf<IQVMorvaneLanguagePackage>& IPackage) { IPackage.reset(); }
