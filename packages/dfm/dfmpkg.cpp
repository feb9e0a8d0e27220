// The text-DFM package library: the package object behind the one export.
#include "QVDelphi5DfmBinary.h"
#include "QVDelphi5DfmProducer.h"
#include "QVLanguagePackage.h"
#include "QVProcessingOptionsF.h"

namespace {

// Binds the text form parser, highlighter and producer to the shared package base, which calls in
// through ParserClass, NewHighlighter and Produce. Each Produce call builds its own options and
// producer, so no state is kept between calls.
class TQVBorlandDfmpkgPackage final : public TQVLanguagePackage<TQVBorlandDfmpkgPackage> {
 public:
  static constexpr TQVPackageDescriptor kDescriptor{
      "{1F3702D3-EE7F-4860-8E0D-AF145447E1A3}",
      "Copyright (c) 2026 the morvane developers. All rights reserved.",
      "13.0",
      "Borland Delphi 5 Text DFM",
      "\"Borland Delphi 5 Text DFM\" is a language for description of forms, their components, "
      "and properties.",
      "Borland Delphi 5 Text DFM Files (*.DFM)|*.DFM",
  };
  static TQVParserClass ParserClass() { return TTemplatedParser::ClassRef(); }

  IQVSyntaxHighlight* NewHighlighter(const std::u16string& Url,
                                     IQVMorvaneExecutionContext* IContext,
                                     IQVMorvaneProcessingOptions* IOptions) {
    return new TQVDelphi5DfmHighlighter(this, Url, IContext, IOptions, &QVDfmCreateLexerClass);
  }

  bool Produce(const std::string& FileName, IQVMorvaneExecutionContext* IContext,
               IQVMorvaneProcessingOptions* IOptions, IQVMorvaneConsumer* IConsumer,
               TQVIntf<IQVMorvaneProcessingInfo>& Info) {
    const TQVPackageOptions options(IOptions);
    TQVDelphi5DfmProducer producer(IContext, IConsumer, options.Encoding, options.IgnoreWhitespace);
    // The callback holds options by reference; options is declared first and so outlives the
    // producer.
    producer.OnTokenPosition = [&options](int32_t Line, int32_t Column) {
      return options.NoteTokenPosition(Line, Column);
    };
    bool ok = producer.Execute(FileName);
    // Fetched whatever ok is, since hints can come with a success.
    Info = TQVIntf<IQVMorvaneProcessingInfo>::adopt(producer.GetProcessingInfo());
    return ok;
  }
};

}  // namespace

// Stands outside the unnamed namespace, whose names dlsym could not find.
QV_DEFINE_PACKAGE_EXPORT(TQVBorlandDfmpkgPackage)
