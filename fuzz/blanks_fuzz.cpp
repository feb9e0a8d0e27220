// The query blanks: any query text filled from pascalpkg's grammar; what comes out is either
// an error of the blank or text without "<%" blanks left in it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "QVErrors.h"
#include "QVFuzzPackage.h"
#include "QVQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TQVIntf<IQVMorvaneSchema> schema =
      TQVIntf<IQVMorvaneSchema>::adopt(qvfuzz::Package(PASCALPKG_PATH)->IYaccSchema());
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  try {
    TQVFillInBlanksQuery::TranslateQueryFromSemanticToSchema(text, schema.get());
  } catch (const EQVError&) {
  }
  return 0;
}
