#include "QVCliStarterQueries.h"

namespace {

// Column expressions shared by the form-file queries. Object names are the first identifier of an
// object_decl, class names the second (absent for "object Name end" without a class). Property
// queries select the property's name (the identifier child of a prop_decl) rather than the
// prop_decl: property lists nest left-recursively, so a prop_decl starts at the first property of
// its object, while the names come in source order and carry their own line.
//
// A node's string value holds the line breaks that end every element of a tree file; text()
// drops them, leaving the source text of the tokens and the spaces between them. (The references
// become line-break characters when the stylesheet is parsed.)
std::string text(const std::string& XPath) { return "translate(" + XPath + ", '&#13;&#10;', '')"; }

const std::string kFile = "/url/@id";
const std::string kLine = "@ln";
const std::string kHeading =
    "<%proc_heading%> or <%func_heading%> or <%not_constructor_heading%> or "
    "<%not_destructor_heading%>";
const std::string kOwnerObject = text("ancestor::r[<%object_decl%>][1]/r[<%identifier%>][1]");

std::vector<TQVStarterQuery> makeQueries() {
  return {
      {"{2D0D191B-098D-45F3-A5C5-A00C8B6986BB}",
       kQVDfmLanguage,
       "DFM objects by class",
       "Every object of every form, with its class.",
       "//r[<%object_decl%>]",
       {{"File", kFile},
        {"Line", kLine},
        {"Object", text("r[<%identifier%>][1]")},
        {"Class", text("r[<%identifier%>][2]")}}},
      {"{9FC939EF-0F1F-4AF2-8DDC-7DB7D72726B9}",
       kQVDfmLanguage,
       "DFM event handlers",
       "Properties named On... and the methods they are bound to.",
       "//r[<%prop_decl%>]/r[<%identifier%>][starts-with(., 'On')]",
       {{"File", kFile},
        {"Line", kLine},
        {"Object", kOwnerObject},
        {"Event", text(".")},
        {"Handler", text("../r[<%prop_value%>]")}}},
      {"{E612AB57-22E8-4F8B-BB77-7F6E5C5FE21D}",
       kQVDfmLanguage,
       "DFM strings",
       "Every string value (captions, hints, lines, filters) with its object and property.",
       "//r[<%string_literal%>][not(parent::r[<%string_literal%>])]",
       {{"File", kFile},
        {"Line", kLine},
        {"Object", kOwnerObject},
        {"Property", text("ancestor::r[<%prop_decl%>][1]/r[<%identifier%>]")},
        {"Text", text(".")}}},
      {"{14B8BF7A-C3B8-401B-ACCF-405864129C10}",
       kQVDfmLanguage,
       "DFM forms",
       "The top-level object of every form file.",
       "/url/r[<%parse_goal%>]/r[<%object_decl%>]",
       {{"File", kFile},
        {"Line", kLine},
        {"Form", text("r[<%identifier%>][1]")},
        {"Class", text("r[<%identifier%>][2]")}}},
      {"{91BB2753-A303-4AF1-84B9-3439E4B1C55D}",
       kQVDfmLanguage,
       "DFM properties",
       "Every property assignment with its object and value.",
       "//r[<%prop_decl%>]/r[<%identifier%>]",
       {{"File", kFile},
        {"Line", kLine},
        {"Object", kOwnerObject},
        {"Property", text(".")},
        {"Value", text("../r[<%prop_value%>]")}}},

      // Object Pascal. Token kinds are fixed numbers of the language: 269 is tkStringLiteral. A
      // routine's heading is the first heading inside its declaration (the frames of a routine's
      // block enclose its heading in the tree).
      {"{F1CAE396-BDBC-49BD-8B11-13AE0C1DE1D9}",
       kQVPascalLanguage,
       "Pascal used units",
       "Every unit named in a uses clause, with the file a program names for it.",
       "//r[<%used_unit_name%> or <%main_used_unit_name%>]",
       {{"File", kFile}, {"Line", kLine}, {"Unit", "t[1]"}, {"In", "t[@id=269]"}}},
      {"{250DD12D-3776-493C-B1F7-93F311618ECC}",
       kQVPascalLanguage,
       "Pascal routines",
       "Every procedure, function, constructor and destructor with a body, and its heading.",
       "//r[<%proc_decl%> or <%func_decl%> or <%constructor_decl%> or <%destructor_decl%>]",
       {{"File", kFile},
        {"Line", kLine},
        {"Routine", text("(.//r[" + kHeading + "])[1]/r[<%proc_name%> or <%func_name%> or " +
                         "<%qualified_identifier%>]")},
        {"Heading", text("(.//r[" + kHeading + "])[1]")}}},
      {"{6E0ACBF4-ADE7-4E8A-963D-6FE4BA2711DB}",
       kQVPascalLanguage,
       "Pascal string literals",
       "Every string literal of the code, where it is.",
       "//t[@id=269]",
       {{"File", kFile}, {"Line", kLine}, {"Text", "."}}},
  };
}

}  // namespace

const std::vector<TQVStarterQuery>& QVStarterQueries() {
  static const std::vector<TQVStarterQuery> queries = makeQueries();
  return queries;
}
