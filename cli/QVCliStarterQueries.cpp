#include "QVCliStarterQueries.h"

namespace {

// Column expressions shared by the form-file queries. Object names are the first identifier of an
// object_decl, class names the second (absent for "object Name end" without a class). Property
// queries select the property's name (the identifier child of a prop_decl) rather than the
// prop_decl: property lists nest left-recursively, so a prop_decl starts at the first property of
// its object, while the names come in source order and carry their own line.
const char* kFile = "/url/@id";
const char* kLine = "@ln";
const char* kOwnerObject = "ancestor::r[<%object_decl%>][1]/r[<%identifier%>][1]";

std::vector<TQVStarterQuery> makeQueries() {
  return {
      {"{2D0D191B-098D-45F3-A5C5-A00C8B6986BB}",
       kQVDfmLanguage,
       "DFM objects by class",
       "Every object of every form, with its class.",
       "//r[<%object_decl%>]",
       {{"File", kFile},
        {"Line", kLine},
        {"Object", "r[<%identifier%>][1]"},
        {"Class", "r[<%identifier%>][2]"}}},
      {"{9FC939EF-0F1F-4AF2-8DDC-7DB7D72726B9}",
       kQVDfmLanguage,
       "DFM event handlers",
       "Properties named On... and the methods they are bound to.",
       "//r[<%prop_decl%>]/r[<%identifier%>][starts-with(., 'On')]",
       {{"File", kFile},
        {"Line", kLine},
        {"Object", kOwnerObject},
        {"Event", "."},
        {"Handler", "../r[<%prop_value%>]"}}},
      {"{E612AB57-22E8-4F8B-BB77-7F6E5C5FE21D}",
       kQVDfmLanguage,
       "DFM strings",
       "Every string value (captions, hints, lines, filters) with its object and property.",
       "//r[<%string_literal%>][not(parent::r[<%string_literal%>])]",
       {{"File", kFile},
        {"Line", kLine},
        {"Object", kOwnerObject},
        {"Property", "ancestor::r[<%prop_decl%>][1]/r[<%identifier%>]"},
        {"Text", "."}}},
      {"{14B8BF7A-C3B8-401B-ACCF-405864129C10}",
       kQVDfmLanguage,
       "DFM forms",
       "The top-level object of every form file.",
       "/url/r[<%parse_goal%>]/r[<%object_decl%>]",
       {{"File", kFile},
        {"Line", kLine},
        {"Form", "r[<%identifier%>][1]"},
        {"Class", "r[<%identifier%>][2]"}}},
      {"{91BB2753-A303-4AF1-84B9-3439E4B1C55D}",
       kQVDfmLanguage,
       "DFM properties",
       "Every property assignment with its object and value.",
       "//r[<%prop_decl%>]/r[<%identifier%>]",
       {{"File", kFile},
        {"Line", kLine},
        {"Object", kOwnerObject},
        {"Property", "."},
        {"Value", "../r[<%prop_value%>]"}}},
  };
}

}  // namespace

const std::vector<TQVStarterQuery>& QVStarterQueries() {
  static const std::vector<TQVStarterQuery> queries = makeQueries();
  return queries;
}
