// A fixed product identity for the tests of this folder.
#pragma once

#include "QVMorvaneIntf.h"

namespace qvtest {

// Answers each question about the product with a constant, turned into a system string on every
// call, and leaves its own lifetime to the test that declares it.
class TTestIdentity : public IQVMorvaneIdentity {
 public:
  QVHResult QueryInterface(const TGUID&, void** Obj) override {
    *Obj = nullptr;
    return QV_E_NOINTERFACE;
  }
  // The count is fixed at 1 and Release never deletes, so the object can live on the stack or as a
  // static, but it must outlive whatever holds a pointer to it.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  QVBStr ExeNameNoExtention() override { return s("morvane"); }
  QVBStr ExeNameWithExtention() override { return s("morvane"); }
  QVBStr MajorVersion() override { return s("1"); }
  QVBStr MinorVersion() override { return s("1"); }
  QVBStr ReleaseVersion() override { return s("0"); }
  QVBStr Build() override { return s("44"); }
  QVBStr CompanyName() override { return s("Quorvix Inc."); }
  QVBStr ProductName() override { return s("codeMorvane 1.1"); }
  QVBStr ProductNameNoVersion() override { return s("codeMorvane"); }
  QVBStr ProductGuid() override { return s("{00000000-1111-2222-3333-444444444444}"); }
  QVBStr ProductUrl() override { return s("https://x.example/"); }
  QVBStr ProductVersionInfo() override { return s("1.1.0.44"); }
  QVBStr ProductEdition() override { return s("Open Edition"); }

 private:
  static QVBStr s(const char* v) { return QVAnsiToSysString(v); }
};

}  // namespace qvtest
