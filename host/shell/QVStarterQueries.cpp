#include "QVStarterQueries.h"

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

// Object Pascal. A routine's declaration holds its heading and its block; its name is the name
// of the first heading inside. The routine around a node is the nearest declaration above it.
const std::string kDecl =
    "<%proc_decl%> or <%func_decl%> or <%constructor_decl%> or <%destructor_decl%>";
std::string routineName(const std::string& Decl) {
  return text(Decl + "/descendant::r[" + kHeading + "][1]/r[<%proc_name%> or <%func_name%> or " +
              "<%qualified_identifier%>]");
}
const std::string kRoutine = routineName("ancestor::r[" + kDecl + "][1]");
/// The line of a node's last token.
const std::string kLastLine = "descendant::t[@ln][last()]/@ln";
/// The first 100 characters of a node's text, runs of spaces made one.
std::string brief(const std::string& XPath) {
  return "substring(normalize-space(" + text(XPath) + "), 1, 100)";
}
std::string upper(const std::string& XPath) {
  return "translate(" + XPath + ", 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')";
}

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

      // Object Pascal. Token kinds are fixed numbers of the language: 258 tkAsmBody, 262
      // tkIdentifier, 269 tkStringLiteral, 272-274 the three kinds of comment, 303 tkEnd, 304
      // tkExcept, 419 tkPublished.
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
       "//r[" + kDecl + "]",
       {{"File", kFile},
        {"Line", kLine},
        {"Routine", routineName(".")},
        {"Heading", text("descendant::r[" + kHeading + "][1]")}}},
      {"{6E0ACBF4-ADE7-4E8A-963D-6FE4BA2711DB}",
       kQVPascalLanguage,
       "Pascal string literals",
       "Every string literal of the code, where it is.",
       "//t[@id=269]",
       {{"File", kFile}, {"Line", kLine}, {"Text", "."}}},
      {"{3C0B6F5E-8A0D-4C47-9E5B-2F61D7C4A913}",
       kQVPascalLanguage,
       "Pascal with statements",
       "Every with statement and the expressions it opens.",
       "//r[<%with_stmt%>]",
       {{"File", kFile},
        {"Line", kLine},
        {"Routine", kRoutine},
        {"With", text("r[<%expr_list%>]")}}},
      {"{8E4A2D71-5B3C-4F06-A1D9-C7E2B4F80562}",
       kQVPascalLanguage,
       "Pascal empty except blocks",
       "Except blocks without a statement; the comment shows whether that was meant.",
       "//r[<%try_handler%>][t[@id=304]][not(.//r[<%stmt%>])]",
       {{"File", kFile},
        {"Line", kLine},
        {"Routine", kRoutine},
        {"Comment", text("t[@id=272 or @id=273 or @id=274]")}}},
      {"{D2F7C5A8-1E64-4B9A-8C03-5A7E9B1D6F24}",
       kQVPascalLanguage,
       "Pascal swallowed exceptions",
       "Exception handlers (on ... do, a plain except part, the else of an except part) that "
       "neither re-raise nor raise another exception. Empty except blocks are a query of their "
       "own.",
       "//r[<%exception_handler%> or <%exception_block_else_branch%> or "
       "(<%exception_block%>) and r[<%stmt_list%>]][not(.//r[<%raise_stmt%>])]",
       {{"File", kFile}, {"Line", kLine}, {"Routine", kRoutine}, {"Handler", brief(".")}}},
      {"{5B91E3C6-7D28-4A5F-B6E0-93C1A8D4F7B2}",
       kQVPascalLanguage,
       "Pascal goto statements",
       "Every goto and the label it jumps to.",
       "//r[<%goto_stmt%>]",
       {{"File", kFile},
        {"Line", kLine},
        {"Routine", kRoutine},
        {"Label", text("r[<%label_name%>]")}}},
      {"{A7C3E9F1-2B5D-4E8A-9F60-1D4B7C2E8A35}",
       kQVPascalLanguage,
       "Pascal long routines",
       "Routines of 100 lines or more, from heading to final end (change the 99 for another "
       "length).",
       "//r[" + kDecl + "][" + kLastLine + " - @ln >= 99]",
       {{"File", kFile},
        {"Line", kLine},
        {"Routine", routineName(".")},
        {"Lines", kLastLine + " - @ln + 1"}}},
      {"{F4D86A2B-9C17-4E3F-8A5D-6B0E2C9F1D47}",
       kQVPascalLanguage,
       "Pascal units using a unit",
       "The units and programs that use SysUtils (change the name in upper case for another "
       "unit), and in which part.",
       "//r[<%used_unit_name%> or <%main_used_unit_name%>][" + upper("t[1]") + " = 'SYSUTILS']",
       {{"File", kFile},
        {"Line", kLine},
        {"Module", text("/url/r/r/r[<%unit_heading%>]/r[<%unit_name%>] | "
                        "/url/r/r/r[<%program_heading%>]/r[<%program_name%>] | "
                        "/url/r/r/r[<%library_heading%>]/t[@id=262] | "
                        "/url/r/r/r[<%package_name%>]")},
        {"Part",
         "concat(substring('interface', 1, 9 * count(ancestor::r[<%interface_part%>])), "
         "substring('implementation', 1, "
         "14 * count(ancestor::r[<%implementation_part%>])))"},
        {"Unit", "t[1]"}}},
      {"{1E6B8D3F-4A92-4C75-B0E8-7F2D5A9C3B61}",
       kQVPascalLanguage,
       "Pascal classes and ancestors",
       "Every class declaration (not the forward ones) with its ancestor and interfaces.",
       "//r[<%not_object_type%>][r or t[@id=303]]",
       {{"File", kFile},
        {"Line", kLine},
        {"Class", text("ancestor::r[<%type_decl%>][1]/r[<%identifier%>]")},
        {"Ancestor", "concat(" + text("r[<%not_heritage%>]/descendant::r[<%identifier%>][1]") +
                         ", substring('TObject', 1, 7 * not(r[<%not_heritage%>])))"},
        {"Heritage", text("r[<%not_heritage%>]/r[<%not_object_type_identifier_list%>]")}}},
      {"{C9A4F2E7-3D81-4B6C-95E2-8A0F7D3B1C58}",
       kQVPascalLanguage,
       "Pascal published properties",
       "Properties declared in a published section of a class, with type and access.",
       "//r[<%not_property_definition%>][ancestor::r[<%not_component_list%>][1]/"
       "preceding-sibling::r[1][t[@id=419]]]",
       {{"File", kFile},
        {"Line", kLine},
        {"Class", text("ancestor::r[<%type_decl%>][1]/r[<%identifier%>]")},
        {"Property", text("r[<%qualified_identifier%>]")},
        {"Type", text("r[<%not_property_interface%>]/r[<%qualified_identifier%>]")},
        {"Access", "normalize-space(" + text("r[<%not_property_specifiers%>]") + ")"}}},
      {"{6D2E8B4A-F17C-4395-A8D0-3E5C9B7F1A26}",
       kQVPascalLanguage,
       "Pascal calls of a routine",
       "Every use in code of the routine ProcessMessages (change the name in upper case for "
       "another routine), with its statement.",
       "//r[<%identifier%>][" + upper("normalize-space(.)") +
           " = 'PROCESSMESSAGES'][ancestor::r[<%compound_stmt%>]]",
       {{"File", kFile},
        {"Line", kLine},
        {"Routine", kRoutine},
        {"Statement", brief("ancestor::r[<%stmt%>][1]")}}},
      {"{B3F1C7D9-5E2A-4816-9C4B-0D7A3E6F8B12}",
       kQVPascalLanguage,
       "Pascal asm blocks",
       "Every block of assembler, as statement or as a routine's body, with its length.",
       "//t[@id=258]",
       {{"File", kFile},
        {"Line", kLine},
        {"Routine", kRoutine},
        {"Lines", "string-length(.) - string-length(translate(., '&#10;', '')) + 1"},
        // A token's own line breaks become spaces.
        {"Code", "substring(normalize-space(.), 1, 100)"}}},
      {"{E8A5D1B3-6C4F-4A2E-B7D9-2F0C8E5A3D64}",
       kQVPascalLanguage,
       "Pascal nested routines",
       "Routines declared inside another routine, with the routine around them.",
       "//r[" + kDecl + "][ancestor::r[" + kDecl + "]]",
       {{"File", kFile}, {"Line", kLine}, {"Routine", routineName(".")}, {"Outer", kRoutine}}},
  };
}

}  // namespace

const std::vector<TQVStarterQuery>& QVStarterQueries() {
  static const std::vector<TQVStarterQuery> queries = makeQueries();
  return queries;
}
