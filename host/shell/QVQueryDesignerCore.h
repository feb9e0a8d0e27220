// What the query designer does without windows: one source file's tree in memory with each node's
// name, lines and columns; a query evaluated on it the way a run evaluates it (the fill-in-blanks
// stylesheet, without XSLT where that gives the same rows), with the nodes it selects; the query
// that selects exactly one node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QVFastQuery.h"
#include "QVHits.h"
#include "QVMorvaneIntf.h"

/// One rule or token element of a tree, in document order.
struct TQVDesignerNode {
  bool Token = false;
  bool Layout =
      false;  ///< a token of text between tokens (white space, comments): no line of its own
  int32_t Id = 0;
  std::string Name;  ///< the rule's or token's name in the package's schema; empty when unknown
  std::string Text;  ///< a token's text (UTF-8)
  int Parent = -1;
  int Depth = 0;
  std::vector<int> Children;
  /// Where the node's text starts and ends (1-based lines, 1-based characters of the line; End
  /// is the character just after). Zero for a rule without tokens.
  int32_t Line = 0, Column = 0, EndLine = 0, EndColumn = 0;
};

/// A source file's tree as the designer shows it.
class TQVDesignerTree {
 public:
  TQVDesignerTree();
  ~TQVDesignerTree();
  TQVDesignerTree(const TQVDesignerTree&) = delete;
  TQVDesignerTree& operator=(const TQVDesignerTree&) = delete;

  /// Parses FileName through IPackage. False, with the package's first error in Error ("line L:
  /// reason" when it gives a line), when no tree came; the tree is empty then.
  bool Parse(IQVMorvaneLanguagePackage* IPackage, const std::string& FileName, std::string& Error);

  const std::vector<TQVDesignerNode>& Nodes() const { return fNodes; }
  /// The tree file's text, as the package wrote it.
  const std::string& Text() const { return fText; }
  TQVFastTree& Fast() { return *fFast; }
  /// The deepest node whose text holds the character at Line/Column (1-based); -1 for none.
  int DeepestAt(int32_t Line, int32_t Column) const;
  /// A query that selects exactly node Index: a path from the root, each step by name as a
  /// "<%name%>" blank (by number when the schema has no name) and its position among the
  /// siblings of that name.
  std::string XPathOf(int Index) const;
  /// The node of an element of Fast()'s document; -1 when it is none of the nodes.
  int IndexOf(const void* Element) const;
  /// The rule and token names of the package, sorted, once each (for completion).
  const std::vector<std::string>& Names() const { return fNames; }

 private:
  std::unique_ptr<TQVFastTree> fFast;
  std::string fText;
  std::vector<TQVDesignerNode> fNodes;
  std::unordered_map<const void*, int> fIndex;  ///< the node of each element
  std::vector<std::string> fNames;
};

/// One evaluation of the designer's query.
struct TQVDesignerResult {
  bool Ok = false;
  std::string Error;       ///< what went wrong when not Ok
  int ErrorOffset = -1;    ///< 0-based offset of the error in the Where as typed, when known
  std::vector<int> Nodes;  ///< the nodes the Where selects, in document order
  TQVHitTable Hits;        ///< the rows a run gives for this file
  bool Fast = false;       ///< the rows came without XSLT
};

using TQVDesignerColumns = std::vector<std::pair<std::string, std::string>>;  ///< name, What

/// Evaluates Where (XPath as typed, with blanks) and the columns on Tree with the stylesheet a
/// run builds for them.
TQVDesignerResult QVEvaluateDesignerQuery(IQVMorvaneLanguagePackage* IPackage,
                                          TQVDesignerTree& Tree, const std::string& Where,
                                          const TQVDesignerColumns& Columns);

/// XPath as typed from a stored Where or What (attribute text: "&lt;", "&amp;", "&quot;", ...).
std::string QVAttributeTextToXPath(const std::string& Text);
