// The package object of pascalpkg: identity values, the rule and token schemas, and the two
// operations that colour a file and write its tree. The library's one export creates it.
#pragma once

#include "QVInterfacePtr.h"
#include "QVInterfacedObject.h"
#include "QVMorvaneIntf.h"

class TQVBorlandObjectPascal130Package final
    : public TQVInterfacedObject<IQVMorvaneLanguagePackage> {
 public:
  TQVBorlandObjectPascal130Package();

  QVBStr PackageGuid() override;
  QVBStr PackageCopyright() override;
  QVBStr BaseLanguageVersion() override;
  QVBStr BaseLanguage() override;
  QVBStr BaseLanguageDescription() override;
  QVBStr FileNameFilter() override;
  IQVMorvaneSchema* ILexSchema() override;
  IQVMorvaneSchema* IYaccSchema() override;
  QVBool CreateSyntaxHighlighterForUrl(const char16_t* Url, IQVMorvaneExecutionContext* IContext,
                                       IQVMorvaneProcessingOptions* IOptions,
                                       IQVSyntaxHighlight** IHighlighter,
                                       IQVMorvaneProcessingInfo** IInfo) override;
  QVBool ProduceFullXmlTreeForUrl(const char16_t* Url, IQVMorvaneExecutionContext* IContext,
                                  IQVMorvaneProcessingOptions* IOptions,
                                  IQVMorvaneConsumer* IConsumer,
                                  IQVMorvaneProcessingInfo** IInfo) override;

 private:
  TQVIntf<IQVMorvaneSchema> fIYaccSchema;
  TQVIntf<IQVMorvaneSchema> fILexSchema;
};
