// A library whose object does not answer for the package interface, for the loader's tests: the
// loader must refuse it rather than call slots it may not have.
#include "QVInterfacedObject.h"

namespace {

// Exports a factory that succeeds and hands out an object whose QueryInterface refuses every
// interface, so a loader can learn of the mismatch only by asking the object; its other methods
// give nothing but null or 0.
class TQVSilentObject final : public TQVInterfacedObject<IQVMorvaneLanguagePackage> {
 public:
  QVHResult QueryInterface(const TGUID&, void** Obj) override {
    // Cleared so that a caller that overlooks the result does not go on with a stale pointer.
    if (Obj) *Obj = nullptr;
    return QV_E_NOINTERFACE;
  }
  QVBStr PackageGuid() override { return nullptr; }
  QVBStr PackageCopyright() override { return nullptr; }
  QVBStr BaseLanguageVersion() override { return nullptr; }
  QVBStr BaseLanguage() override { return nullptr; }
  QVBStr BaseLanguageDescription() override { return nullptr; }
  QVBStr FileNameFilter() override { return nullptr; }
  IQVMorvaneSchema* ILexSchema() override { return nullptr; }
  IQVMorvaneSchema* IYaccSchema() override { return nullptr; }
  QVBool CreateSyntaxHighlighterForUrl(const char16_t*, IQVMorvaneExecutionContext*,
                                       IQVMorvaneProcessingOptions*, IQVSyntaxHighlight**,
                                       IQVMorvaneProcessingInfo**) override {
    return 0;
  }
  QVBool ProduceFullXmlTreeForUrl(const char16_t*, IQVMorvaneExecutionContext*,
                                  IQVMorvaneProcessingOptions*, IQVMorvaneConsumer*,
                                  IQVMorvaneProcessingInfo**) override {
    return 0;
  }
};

}  // namespace

QV_PACKAGE_EXPORT QVHResult QVCreatePackageInstance(IQVMorvaneExecutionContext*,
                                                    IQVMorvaneLanguagePackage** IPackage) {
  auto* object = new TQVSilentObject();
  // This reference goes to the caller together with the pointer, and the caller has to release it.
  object->AddRef();
  *IPackage = object;
  return QV_S_OK;
}
