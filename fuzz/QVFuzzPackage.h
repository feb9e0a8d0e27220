// The package fuzz targets: each input is written to a source file and compiled through the
// package's export, as the host does; the tree the package writes must then load as XML.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "QVInterfacePtr.h"
#include "QVMorvaneIntf.h"
#include "QVWideString.h"
#include "QVXmlConsumer.h"
#include "QVXmlDom.h"

namespace qvfuzz {

/// The package of Library, created once per process.
inline IQVMorvaneLanguagePackage* Package(const char* Library) {
  static TQVIntf<IQVMorvaneLanguagePackage> package = [&] {
    void* handle = dlopen(Library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "%s\n", dlerror());
      std::abort();
    }
    auto create =
        reinterpret_cast<TQVCreatePackageInstance>(dlsym(handle, cQVCreatePackageInstanceName));
    TQVIntf<IQVMorvaneLanguagePackage> p;
    if (!create || create(nullptr, p.out()) != QV_S_OK) std::abort();
    return p;
  }();
  return package.get();
}

/// A private folder for this process's source file, removed at exit.
inline const std::string& SourcePath(const char* Name) {
  static const std::string path = [&] {
    char folder[] = "/tmp/morvane-fuzz.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    static std::string dir = folder;
    std::atexit([] { std::system(("rm -rf '" + dir + "'").c_str()); });
    return dir + "/" + Name;
  }();
  return path;
}

/// Compiles Data as the source file Name with the package of Library. A tree the package calls
/// finished must be well-formed XML.
inline int Compile(const char* Library, const char* Name, const uint8_t* Data, size_t Size) {
  IQVMorvaneLanguagePackage* package = Package(Library);
  const std::string& path = SourcePath(Name);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (Size) std::fwrite(Data, 1, Size, f);
  std::fclose(f);
  TQVIntf<TQVXmlTransientTree> tree(new TQVXmlTransientTree);
  TQVIntf<IQVMorvaneProcessingInfo> info;
  TWideString url(path);
  const bool ok =
      package->ProduceFullXmlTreeForUrl(url.get(), nullptr, nullptr, tree.get(), info.out()) != 0;
  if (ok) {
    TQVXmlDocument doc;
    doc.LoadXml(tree->fData);
    if (doc.ParseError().ErrorCode != 0) {
      std::fprintf(stderr, "tree does not load: %s (line %d)\n", doc.ParseError().Reason.c_str(),
                   doc.ParseError().Line);
      std::abort();
    }
  }
  return 0;
}

}  // namespace qvfuzz
