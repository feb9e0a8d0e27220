// A library without the package export, for the loader's tests. When it is unloaded it appends a
// line to the file named by QV_LOADER_TEST_MARKER, so tests can see the order of unloading.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int QVSomethingElse() { return 1; }

__attribute__((destructor)) static void qvLoaderTestUnloaded() {
  if (const char* marker = std::getenv("QV_LOADER_TEST_MARKER")) {
    if (FILE* f = std::fopen(marker, "a")) {
      std::fputs("noexport\n", f);
      std::fclose(f);
    }
  }
}
