// The package object of pascalpkg: its identity, its parser and the two operations that colour a
// file and write its tree. The library's one export creates it.
#pragma once

#include "QVLanguagePackage.h"

class TQVBorlandObjectPascal130Package final
    : public TQVLanguagePackage<TQVBorlandObjectPascal130Package> {
 public:
  static const TQVPackageDescriptor kDescriptor;
  static TQVParserClass ParserClass();

  IQVSyntaxHighlight* NewHighlighter(const std::u16string& Url,
                                     IQVMorvaneExecutionContext* IContext,
                                     IQVMorvaneProcessingOptions* IOptions);
  bool Produce(const std::string& FileName, IQVMorvaneExecutionContext* IContext,
               IQVMorvaneProcessingOptions* IOptions, IQVMorvaneConsumer* IConsumer,
               TQVIntf<IQVMorvaneProcessingInfo>& Info);
};
