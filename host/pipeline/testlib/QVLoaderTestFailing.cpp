// A library whose export reports a failure, for the loader's tests. It also writes a line into the
// file named by QV_LOADER_TEST_MARKER when it is unloaded, so tests can see the order of unloading.
#include <cstdio>
#include <cstdlib>

#include "QVMorvaneIntf.h"

QV_PACKAGE_EXPORT QVHResult QVCreatePackageInstance(IQVMorvaneExecutionContext*,
                                                    IQVMorvaneLanguagePackage** IPackage) {
  if (IPackage) *IPackage = nullptr;
  return QV_E_FAIL;
}

__attribute__((destructor)) static void qvLoaderTestUnloaded() {
  if (const char* marker = std::getenv("QV_LOADER_TEST_MARKER")) {
    if (FILE* f = std::fopen(marker, "a")) {
      std::fputs("failing\n", f);
      std::fclose(f);
    }
  }
}
