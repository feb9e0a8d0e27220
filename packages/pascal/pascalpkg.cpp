/*
 * Binds the Delphi 5 lexer, parser and producer to the package object that a host talks to.
 * Colouring goes through a new highlighter and tree writing through a producer that lives for one
 * call.
 */
#include "pascalpkg.h"

#include "QVDelphi5Lexer.h"
#include "QVDelphi5Producer.h"

// Initialised by position, so the order of the strings matters. The last is a file filter: a
// description, a bar, then the patterns.
const TQVPackageDescriptor TQVBorlandObjectPascal130Package::kDescriptor{
    "{BC62B507-6CB1-4E96-90D3-2FEAE2EAA253}",
    "Copyright (c) 2026 the morvane developers. All rights reserved.",
    "13.0",
    "Borland Delphi 5 Object Pascal",
    "\"Borland Delphi 5 Object Pascal\" is a general purpose programming language implemented "
    "in Borland Delphi and Kylix.",
    "Borland Delphi 5 Object Pascal Files (*.PAS; *.DPK; *.DPR)|*.PAS;*.DPK;*.DPR",
};

TQVParserClass TQVBorlandObjectPascal130Package::ParserClass() {
  return TQVDelphi5TemplatedParser::ClassRef();
}

IQVSyntaxHighlight* TQVBorlandObjectPascal130Package::NewHighlighter(
    const std::u16string& Url, IQVMorvaneExecutionContext* IContext,
    IQVMorvaneProcessingOptions* IOptions) {
  // The highlighter receives this package and the lexer's factory function.
  return new TQVDelphi5Highlighter(this, Url, IContext, IOptions, &TTemplatedLexer::Create);
}

bool TQVBorlandObjectPascal130Package::Produce(const std::string& FileName,
                                               IQVMorvaneExecutionContext* IContext,
                                               IQVMorvaneProcessingOptions* IOptions,
                                               IQVMorvaneConsumer* IConsumer,
                                               TQVIntf<IQVMorvaneProcessingInfo>& Info) {
  TQVPackageOptions options(IOptions);
  TQVDelphi5Producer producer(IContext, IConsumer, options.Encoding, options);
  bool ok = producer.Execute(FileName);
  // Taken whether or not Execute succeeded, so a failed file still delivers its error records, and
  // before the local producer is destroyed.
  Info = producer.GetProcessingInfo();
  return ok;
}

QV_DEFINE_PACKAGE_EXPORT(TQVBorlandObjectPascal130Package)
