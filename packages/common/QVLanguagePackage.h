// The base of every language package object: the identity values from one descriptor, the rule
// and token schemas of the package's parser, and the boundary guards of the two operations (no
// exception leaves them; a failure becomes an error record). A package supplies the descriptor,
// its parser class and two hooks, and names itself once in QV_DEFINE_PACKAGE_EXPORT.
#pragma once

#include <exception>
#include <string>

#include "QVInterfacePtr.h"
#include "QVInterfacedObject.h"
#include "QVMorvaneIntf.h"
#include "QVProcessingInfoF.h"
#include "QVWideString.h"
#include "QVYaccLib.h"

/// The identity of a package, as the package object answers it.
struct TQVPackageDescriptor {
  const char* PackageGuid;  ///< registry form; a new package gets a new one
  const char* PackageCopyright;
  const char* BaseLanguageVersion;
  const char* BaseLanguage;
  const char* BaseLanguageDescription;
  const char* FileNameFilter;  ///< "Caption (*.EXT)|*.EXT;*.EXT2"
};

/// TPackage derives from TQVLanguagePackage<TPackage> and provides:
///   static const TQVPackageDescriptor kDescriptor;
///   static TQVParserClass ParserClass();
///   IQVSyntaxHighlight* NewHighlighter(const std::u16string& Url, IQVMorvaneExecutionContext*,
///                                      IQVMorvaneProcessingOptions*);   // may throw
///   bool Produce(const std::string& FileName, IQVMorvaneExecutionContext*,
///                IQVMorvaneProcessingOptions*, IQVMorvaneConsumer*,
///                TQVIntf<IQVMorvaneProcessingInfo>& Info);               // may throw
template <class TPackage>
class TQVLanguagePackage : public TQVInterfacedObject<IQVMorvaneLanguagePackage> {
 public:
  QVBStr PackageGuid() final { return text(TPackage::kDescriptor.PackageGuid); }
  QVBStr PackageCopyright() final { return text(TPackage::kDescriptor.PackageCopyright); }
  QVBStr BaseLanguageVersion() final { return text(TPackage::kDescriptor.BaseLanguageVersion); }
  QVBStr BaseLanguage() final { return text(TPackage::kDescriptor.BaseLanguage); }
  QVBStr BaseLanguageDescription() final {
    return text(TPackage::kDescriptor.BaseLanguageDescription);
  }
  QVBStr FileNameFilter() final { return text(TPackage::kDescriptor.FileNameFilter); }
  IQVMorvaneSchema* ILexSchema() final { return TQVIntf<IQVMorvaneSchema>(fILexSchema).detach(); }
  IQVMorvaneSchema* IYaccSchema() final { return TQVIntf<IQVMorvaneSchema>(fIYaccSchema).detach(); }

  QVBool CreateSyntaxHighlighterForUrl(const char16_t* Url, IQVMorvaneExecutionContext* IContext,
                                       IQVMorvaneProcessingOptions* IOptions,
                                       IQVSyntaxHighlight** IHighlighter,
                                       IQVMorvaneProcessingInfo** IInfo) final {
    if (IHighlighter) *IHighlighter = nullptr;
    if (IInfo) *IInfo = nullptr;
    TQVIntf<IQVMorvaneProcessingInfo> last;
    try {
      TQVIntf<IQVSyntaxHighlight> highlighter(
          self().NewHighlighter(urlText(Url), IContext, IOptions));
      if (!IHighlighter) return 0;
      *IHighlighter = highlighter.detach();
      return 1;
    } catch (const std::exception& e) {
      appendFailure(last, Url, e.what());
    } catch (...) {
      appendFailure(last, Url, "Unknown failure.");
    }
    if (IInfo) *IInfo = last.detach();
    return 0;
  }

  QVBool ProduceFullXmlTreeForUrl(const char16_t* Url, IQVMorvaneExecutionContext* IContext,
                                  IQVMorvaneProcessingOptions* IOptions,
                                  IQVMorvaneConsumer* IConsumer,
                                  IQVMorvaneProcessingInfo** IInfo) final {
    if (IInfo) *IInfo = nullptr;
    TQVIntf<IQVMorvaneProcessingInfo> last;
    bool ok = false;
    try {
      ok = self().Produce(QVSysStringToAnsi(Url), IContext, IOptions, IConsumer, last);
    } catch (const std::exception& e) {
      appendFailure(last, Url, e.what());
      ok = false;
    } catch (...) {
      appendFailure(last, Url, "Unknown failure.");
      ok = false;
    }
    if (IInfo) *IInfo = last.detach();
    return ok ? 1 : 0;
  }

 protected:
  TQVLanguagePackage()
      : fIYaccSchema(new TQVYaccMorvaneSchema(TPackage::ParserClass())),
        fILexSchema(new TQVLexMorvaneSchema(TPackage::ParserClass())) {}

 private:
  TPackage& self() { return static_cast<TPackage&>(*this); }
  static QVBStr text(const char* Value) { return QVAnsiToSysString(Value); }
  static std::u16string urlText(const char16_t* Url) {
    return std::u16string(Url ? std::u16string_view(Url, QVSysStringLen(Url)) : u"");
  }
  /// The record of a failure caught at the boundary: the message, the file, no position.
  static void appendFailure(TQVIntf<IQVMorvaneProcessingInfo>& Last, const char16_t* Url,
                            const std::string& Reason) noexcept {
    try {
      TQVProcessingInfo::Append(Last, icError, 1, urlText(Url), QVAnsiToWide(Reason), u"", u"", -1,
                                -1, -1);
    } catch (...) {
      // Out of memory while reporting: nothing more can be said, and nothing may cross.
    }
  }

  TQVIntf<IQVMorvaneSchema> fIYaccSchema;
  TQVIntf<IQVMorvaneSchema> fILexSchema;
};

/// Creates a package object of class TPackage for the export: one reference for the caller.
template <class TPackage>
QVHResult QVCreatePackageObject(IQVMorvaneLanguagePackage** IPackage) noexcept {
  if (!IPackage) return QV_E_POINTER;
  *IPackage = nullptr;
  try {
    TQVIntf<IQVMorvaneLanguagePackage> package(new TPackage());
    *IPackage = package.detach();
    return QV_S_OK;
  } catch (...) {
    return QV_E_FAIL;
  }
}

/// The library's one export, creating objects of the package class TPackage.
#define QV_DEFINE_PACKAGE_EXPORT(TPackage)                                                    \
  QV_PACKAGE_EXPORT QVHResult QVCreatePackageInstance(IQVMorvaneExecutionContext*,            \
                                                      IQVMorvaneLanguagePackage** IPackage) { \
    return QVCreatePackageObject<TPackage>(IPackage);                                         \
  }
