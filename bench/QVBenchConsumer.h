// A consumer for the benchmarks: counts the calls and drops the text.
#pragma once

#include "QVInterfacedObject.h"
#include "QVMorvaneIntf.h"

namespace qvbench {

// Each override here adds one to Calls and ignores its strings, so a benchmark pays for producing
// the events but not for storing them. Calls is never reset, so a count for one run needs a new
// consumer.
class TNullConsumer final : public TQVInterfacedObject<IQVMorvaneConsumer> {
 public:
  long Calls = 0;
  void AddRaw(const char16_t*) override { ++Calls; }
  void ElementAtOnce(const char16_t*, const char16_t*) override { ++Calls; }
  void BeginElement(const char16_t*) override { ++Calls; }
  void BeginElementWithAttr(const char16_t*, const char16_t*, const char16_t*) override { ++Calls; }
  void BeginElementWithAttrs(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                             const char16_t*) override {
    ++Calls;
  }
  void AddValue(const char16_t*) override { ++Calls; }
  void EndElement(const char16_t*) override { ++Calls; }
};

}  // namespace qvbench
