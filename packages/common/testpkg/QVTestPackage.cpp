// A trivial package for the boundary tests: fixed identity values; ProduceFullXmlTreeForUrl writes
// the file's first line as one element, and turns every failure into a one-record chain.
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

#include "QVInterfacedObject.h"
#include "QVProcessingInfoF.h"

namespace {

// Both ForUrl methods report through the same pair: a QVBool result, and a record chain that IInfo
// receives when the caller passes a place for it.
class TQVTestPackage final : public TQVInterfacedObject<IQVMorvaneLanguagePackage> {
 public:
  QVBStr PackageGuid() override {
    return QVAnsiToSysString("{6D6F7276-0000-4000-8000-000000000001}");
  }
  QVBStr PackageCopyright() override { return QVAnsiToSysString("test"); }
  QVBStr BaseLanguageVersion() override { return QVAnsiToSysString("1"); }
  QVBStr BaseLanguage() override { return QVAnsiToSysString("Test Language"); }
  QVBStr BaseLanguageDescription() override { return QVAnsiToSysString("A language for tests."); }
  QVBStr FileNameFilter() override { return QVAnsiToSysString("Test files (*.tst)|*.tst"); }
  IQVMorvaneSchema* ILexSchema() override { return nullptr; }
  IQVMorvaneSchema* IYaccSchema() override { return nullptr; }

  QVBool CreateSyntaxHighlighterForUrl(const char16_t* Url, IQVMorvaneExecutionContext*,
                                       IQVMorvaneProcessingOptions*,
                                       IQVSyntaxHighlight** IHighlighter,
                                       IQVMorvaneProcessingInfo** IInfo) override {
    // The out parameters are optional, so each is tested first. They are cleared before any other
    // work, so the caller is not left with an old pointer.
    if (IHighlighter) *IHighlighter = nullptr;
    if (IInfo) *IInfo = nullptr;
    TQVIntf<IQVMorvaneProcessingInfo> last;
    fail(last, Url, "Not supported.");
    if (IInfo) *IInfo = last.detach();
    return 0;
  }

  QVBool ProduceFullXmlTreeForUrl(const char16_t* Url, IQVMorvaneExecutionContext*,
                                  IQVMorvaneProcessingOptions*, IQVMorvaneConsumer* IConsumer,
                                  IQVMorvaneProcessingInfo** IInfo) override {
    if (IInfo) *IInfo = nullptr;
    TQVIntf<IQVMorvaneProcessingInfo> last;
    // Stays 0 unless the element reaches the consumer, so an exception at any earlier step is
    // returned as failure.
    QVBool ok = 0;
    try {
      std::string path = QVSysStringToAnsi(Url);
      std::ifstream in(path, std::ios::binary);
      // Thrown so that a failed open takes the same path as any other exception and its text
      // becomes the record's reason.
      if (!in) throw std::runtime_error("Cannot open file \"" + path + "\".");
      std::string line;
      // An empty file leaves line empty and still counts as success, with an empty element value.
      // Only the LF is removed: a CR before it stays in the value.
      std::getline(in, line);
      TWideString name("line"), value(line);
      IConsumer->ElementAtOnce(name.get(), value.get());
      ok = 1;
    } catch (const std::exception& e) {
      fail(last, Url, e.what());
    } catch (...) {
      fail(last, Url, "Unknown failure.");
    }
    // Reached after success and failure alike, since both handlers end above. Without IInfo the
    // record goes away with last.
    if (IInfo) *IInfo = last.detach();
    return ok;
  }

 private:
  static void fail(TQVIntf<IQVMorvaneProcessingInfo>& last, const char16_t* Url,
                   const std::string& reason) {
    TWideString url = TWideString::adopt(QVSysAllocStringLen(Url, QVSysStringLen(Url)));
    TQVProcessingInfo::Append(last, icError, 1, std::u16string(url.view()), QVAnsiToWide(reason),
                              u"", u"", -1, -1, -1);
  }
};

}  // namespace

QV_PACKAGE_EXPORT QVHResult QVCreatePackageInstance(IQVMorvaneExecutionContext*,
                                                    IQVMorvaneLanguagePackage** IPackage) {
  if (!IPackage) return QV_E_POINTER;
  *IPackage = nullptr;
  try {
    auto* p = new TQVTestPackage();
    // Counts the caller's reference before the pointer is handed out.
    p->AddRef();
    *IPackage = p;
    return QV_S_OK;
  } catch (...) {
    // Exceptions end here and become a result code. *IPackage is still null then, because it is
    // assigned last.
    return QV_E_FAIL;
  }
}
