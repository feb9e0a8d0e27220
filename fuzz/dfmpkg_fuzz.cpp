// Text forms through dfmpkg's export.
#include "QVFuzzPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return qvfuzz::Compile(DFMPKG_PATH, "Unit1.dfm", Data, Size);
}
