// Object Pascal sources through pascalpkg's export.
#include "QVFuzzPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return qvfuzz::Compile(PASCALPKG_PATH, "Unit1.pas", Data, Size);
}
