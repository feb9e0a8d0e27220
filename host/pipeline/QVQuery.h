// The fill-in-blanks query: writes the frame of the results document and turns a query into an
// XSL stylesheet, replacing each "<%rule%>" blank by the rule's identifiers from the grammar, or
// a "<%tkName%>" blank by the token kind from the token table.
#pragma once

#include <string>
#include <string_view>

#include "QVInterfacePtr.h"
#include "QVMorvaneIntf.h"
#include "QVObjectSchema.h"

/// The text of a stylesheet attribute that holds XPath as a person writes it: '&', '<', '"',
/// line breaks and tabs become references, so that "//r[@ln < 10]" and "[. = \"a\"]" mean what they
/// say. The '<' that opens a "<%name%>" blank stays, since blanks are filled in the stylesheet's
/// text later. QuotesOnly replaces only '"': for a stored query, whose '&' and '<' are attribute
/// text already, and whose '"' would otherwise end the attribute and let the query write
/// stylesheet text of its own.
std::string QVXPathToAttributeText(std::string_view XPath, bool QuotesOnly = false);

class TQVFillInBlanksQuery {
 public:
  /// Writes the results document from its declaration down to the opening body tag into
  /// IConsumer (kept for Commit), then answers in XSL the query's stylesheet with its blanks
  /// filled from IPackage's grammar. Raises the blank errors after the frame was written.
  void Start(IQVMorvaneIdentity* IIdentity, IQVMorvaneLanguagePackage* IPackage,
             TAOptions_AQueries_AQuery& AQuery, IQVMorvaneConsumer* IConsumer, std::string& XSL);
  /// Closes body, results and query.
  void Commit();

  /// The stylesheet with the blanks still in it.
  static std::string ProcessingTemplate(TAOptions_AQueries_AQuery& AQuery);
  /// Text with every blank filled; raises "Syntax error (...)." for a bad or unknown blank.
  static std::string TranslateQueryFromSemanticToSchema(const std::string& Text,
                                                        IQVMorvaneSchema* ISchema,
                                                        IQVMorvaneSchema* ILexSchema = nullptr);
  /// "@id=A or @id=B ..." for every grammar schema entry named RuleName; when there is none,
  /// "@id=K" with the token kind K of the token schema's entry of that name ("tkExcept").
  static std::string TranslateRuleNameIntoXslSelect(const std::string& RuleName,
                                                    IQVMorvaneSchema* ISchema,
                                                    IQVMorvaneSchema* ILexSchema = nullptr);

 private:
  TQVIntf<IQVMorvaneConsumer> fIConsumer;
};
