/*
 * Evaluates a designer's XPath condition on one parsed source and, in the background, over a whole
 * project. TQVDesignerTree::Parse flattens the package's XML into an indexed node list with source
 * extents, which DeepestAt, XPathOf and IndexOf use to go between position, path and node.
 * QVEvaluateDesignerQuery selects nodes on that tree and builds the rows with a run's stylesheet.
 * TQVDesignerWorker does both on its own thread for the newest request, dropping superseded work
 * by a generation number. TQVDesignerProjectRun runs the query on a private copy of the project.
 */
#include "QVQueryDesignerCore.h"

#include <algorithm>
#include <fstream>
#include <pugixml.hpp>
#include <unordered_map>

#include "QVErrors.h"
#include "QVInterfacePtr.h"
#include "QVObjectSchema.h"
#include "QVProcessingOptions.h"
#include "QVProjectRun.h"
#include "QVQuery.h"
#include "QVSourceText.h"
#include "QVStoppableContext.h"
#include "QVTreeVocabulary.h"
#include "QVVerInfo.h"
#include "QVWideString.h"
#include "QVWorkspaceBuild.h"
#include "QVXmlConsumer.h"
#include "QVXmlDom.h"

namespace {

/// The product identity of the results document the designer reads its rows from.
class TQVDesignerIdentity final : public TQVIdentity {};

// An id the schema does not list gives an empty name, which XPathOf later takes as the sign to
// address the node by its id.
std::string schemaName(const std::unordered_map<int32_t, std::string>& Names, int32_t Id) {
  auto it = Names.find(Id);
  return it == Names.end() ? std::string() : it->second;
}

// Maps each id plus Offset to its name; with Offset 256, entry 1 becomes 257. A null schema gives
// an empty map, and of entries with the same id the first is kept.
std::unordered_map<int32_t, std::string> namesOf(IQVMorvaneSchema* Schema, int32_t Offset) {
  std::unordered_map<int32_t, std::string> names;
  const int32_t count = Schema ? Schema->GetCount() : 0;
  for (int32_t i = 0; i < count; ++i)
    names.emplace(Schema->GetId(i) + Offset, TWideString::adopt(Schema->GetName(i)).ansi());
  return names;
}

/// Characters of UTF-8 text (a token's text is one source character per character).
int32_t characters(const std::string& Utf8) {
  int32_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts
  // as one.
  for (unsigned char c : Utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

TQVDesignerTree::TQVDesignerTree() : fFast(std::make_unique<TQVFastTree>()) {}
TQVDesignerTree::~TQVDesignerTree() = default;

// Rebuilds the whole tree from the package's output for FileName. On failure it returns false with
// Error set and leaves no nodes; on success it keeps the XML text as well, for the evaluation that
// cannot use the fast tree.
bool TQVDesignerTree::Parse(IQVMorvaneLanguagePackage* IPackage, const std::string& FileName,
                            std::string& Error, const TQVProcessingOptions& Options,
                            IQVMorvaneExecutionContext* IContext) {
  fNodes.clear();
  // The keys are addresses inside the old document, so they have to go before fFast is replaced.
  fIndex.clear();
  fText.clear();
  fFast = std::make_unique<TQVFastTree>();
  Error.clear();
  std::vector<std::pair<int32_t, int32_t>> positions;
  TQVIntf<TQVMorvaneProcessingOptions> options(new TQVMorvaneProcessingOptions(Options));
  // Called while QVProduceTree runs; the collected pairs are matched to the tokens by order alone
  // during the walk below.
  options->OnTokenPosition = [&](int32_t Line, int32_t Column) {
    positions.emplace_back(Line, Column);
  };
  const TQVRecordSink onRecord = [&](TQVMorvaneProcessingInfoCategory Category, const std::string&,
                                     int32_t Line, int32_t, const std::string& Reason) {
    // Only the first error is kept; later ones and records of other categories are ignored.
    if (Category != icError || !Error.empty()) return;
    Error = Line > 0 ? "line " + std::to_string(Line) + ": " + Reason : Reason;
  };
  std::string text;
  const bool ok = QVProduceTree(IPackage, IContext, FileName, text, onRecord, options.get());
  // A tree with text beyond ASCII is walked all the same; its rows come through libxml2.
  if (!ok || !(fFast->LoadText(text) || fFast->LoadAnyText(text))) {
    if (Error.empty()) Error = "Unknown syntax error.";
    fFast = std::make_unique<TQVFastTree>();
    return false;
  }
  fText = std::move(text);

  auto rules = TQVIntf<IQVMorvaneSchema>::adopt(IPackage->IYaccSchema());
  auto tokens = TQVIntf<IQVMorvaneSchema>::adopt(IPackage->ILexSchema());
  // Token elements carry 256 + their entry's number (declared tokens start at 257).
  const auto ruleNames = namesOf(rules.get(), 0);
  const auto tokenNames = namesOf(tokens.get(), 256);
  // Filled on the first successful parse and reused by later parses of this object.
  if (fNames.empty()) fNames = QVDesignerNames(IPackage);

  size_t token = 0;
  std::vector<int> open;
  // Walks the elements in document order; a rule's extent is that of its first and last tokens.
  struct TWalker : pugi::xml_tree_walker {
    TQVDesignerTree* Self;
    const std::unordered_map<int32_t, std::string>* Rules;
    const std::unordered_map<int32_t, std::string>* Tokens;
    std::vector<std::pair<int32_t, int32_t>>* Positions;
    size_t* Token;
    bool Utf8 = false;  ///< the source's bytes are UTF-8, as the tree's text is
    std::pair<int32_t, int32_t> Cursor{1, 1};
    /// The bytes Text took in the source: columns count bytes.
    int32_t width(const std::string& Text) const {
      return Utf8 ? static_cast<int32_t>(Text.size()) : characters(Text);
    }
    // The open ancestors and, in step with them, their indexes in fNodes. Both must be pushed and
    // popped together.
    std::vector<pugi::xml_node> Stack;
    std::vector<int> StackIndex;
    bool for_each(pugi::xml_node& Node) override {
      if (Node.type() != pugi::node_element) return true;
      const bool isToken = std::string_view(Node.name()) == cTokenElementName;
      if (!isToken && std::string_view(Node.name()) != cRuleElementName) return true;
      // Drops what the walk has left until the top is this element's parent. An element directly
      // under the root empties the stack and gets parent -1 and depth 0.
      while (!Stack.empty() && Stack.back() != Node.parent()) {
        Stack.pop_back();
        StackIndex.pop_back();
      }
      TQVDesignerNode n;
      n.Token = isToken;
      n.Id = Node.attribute(cElementIdAttr).as_int();
      n.Name = schemaName(isToken ? *Tokens : *Rules, n.Id);
      n.Parent = StackIndex.empty() ? -1 : StackIndex.back();
      n.Depth = static_cast<int>(StackIndex.size());
      const pugi::xml_attribute ln = Node.attribute(cElementLineNumAttr);
      n.Line = ln.as_int();
      // A token element without a line attribute is layout. It takes no entry from Positions;
      // consuming one would shift every later token.
      n.Layout = isToken && !ln;
      if (isToken) {
        n.Text = Self->fFast->Utf8(Node.child_value());
        // Tokens with a line got their position from the package, in order; the text between
        // them (layout, comments) starts where the token before it ended.
        if (ln && *Token < Positions->size()) {
          n.Line = (*Positions)[*Token].first;
          n.Column = (*Positions)[*Token].second;
          ++*Token;
        } else {
          n.Line = Cursor.first;
          n.Column = Cursor.second;
        }
        n.EndLine = n.Line;
        // The end is exclusive: a token of 5 bytes at column 3 ends at column 8, where the next
        // one may start.
        n.EndColumn = n.Column + width(n.Text);
        for (char c : n.Text)
          if (c == '\n') ++n.EndLine;
        if (n.EndLine != n.Line) {
          const size_t nl = n.Text.rfind('\n');
          n.EndColumn = 1 + width(n.Text.substr(nl + 1));
        }
        Cursor = {n.EndLine, n.EndColumn};
      }
      // The index is the position the node is about to take, so a parent always has a smaller
      // index than its children. The reverse pass after the walk depends on this.
      const int index = static_cast<int>(Self->fNodes.size());
      if (n.Parent >= 0) Self->fNodes[static_cast<size_t>(n.Parent)].Children.push_back(index);
      Self->fNodes.push_back(std::move(n));
      // The same address comes back from an XPath result on this document, which lets IndexOf find
      // the node without a search.
      Self->fIndex.emplace(Node.internal_object(), index);
      Stack.push_back(Node);
      StackIndex.push_back(index);
      return true;
    }
  } walker;
  walker.Self = this;
  walker.Rules = &ruleNames;
  walker.Tokens = &tokenNames;
  walker.Positions = &positions;
  walker.Token = &token;
  {
    // The file itself is opened for its first three bytes because the tree's text is UTF-8
    // whatever the source was. A file shorter than three bytes has no mark, and the encoding
    // option decides.
    std::ifstream in(FileName, std::ios::binary);
    char mark[3] = {};
    in.read(mark, 3);
    // UTF-8 behind its mark, or as the options' encoding.
    walker.Utf8 = (in.gcount() == 3 && std::string_view(mark, 3) == "\xEF\xBB\xBF") ||
                  QVCanonicalEncodingName(Options.Encoding) == "UTF8";
  }
  // Only an estimate to spare rehashing; a wrong one costs time or memory, not correctness.
  fIndex.reserve(fText.size() / 24);
  fFast->Document().traverse(walker);
  // A rule's extent is that of its first and last tokens that have a line: children follow
  // their parent, so in reverse order every child's extent is known before its parent's.
  for (size_t i = fNodes.size(); i-- > 0;) {
    const TQVDesignerNode& n = fNodes[i];
    // Columns start at 1, so column 0 marks a rule for which no placed token was found. Such a
    // rule passes nothing on to its parent.
    const bool placed = n.Token ? !n.Layout : n.Column != 0;
    if (!placed || n.Parent < 0) continue;
    TQVDesignerNode& r = fNodes[static_cast<size_t>(n.Parent)];
    // The end is set once, by the last placed child, while the start is overwritten by each
    // earlier one. With tokens at columns 3 to 8 and 9 to 12, the rule first gets 9 to 12 and then
    // 3 to 12.
    if (r.EndColumn == 0) {
      r.EndLine = n.EndLine;
      r.EndColumn = n.EndColumn;
    }
    r.Line = n.Line;  // the first child in document order comes last
    r.Column = n.Column;
  }
  return true;
}

std::vector<std::string> QVDesignerNames(IQVMorvaneLanguagePackage* IPackage) {
  auto rules = TQVIntf<IQVMorvaneSchema>::adopt(IPackage->IYaccSchema());
  auto tokens = TQVIntf<IQVMorvaneSchema>::adopt(IPackage->ILexSchema());
  std::vector<std::string> names;
  for (auto& [id, n] : namesOf(rules.get(), 0)) names.push_back(n);
  for (auto& [id, n] : namesOf(tokens.get(), 256)) names.push_back(n);
  // The maps have no defined order and a rule and a token may share a name; unique drops
  // neighbours only, so the sort must come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Finds the innermost node whose extent holds the position, or -1. The end is exclusive, so of two
// adjoining tokens meeting at column 8, column 8 belongs to the second. Layout and unplaced rules
// are passed over.
int TQVDesignerTree::DeepestAt(int32_t Line, int32_t Column) const {
  int best = -1;
  for (size_t i = 0; i < fNodes.size(); ++i) {
    const TQVDesignerNode& n = fNodes[i];
    if (n.Column == 0 || n.Layout) continue;
    const bool afterStart = Line > n.Line || (Line == n.Line && Column >= n.Column);
    const bool beforeEnd = Line < n.EndLine || (Line == n.EndLine && Column < n.EndColumn);
    // At equal depth the later node wins.
    if (afterStart && beforeEnd && (best < 0 || n.Depth >= fNodes[size_t(best)].Depth))
      best = static_cast<int>(i);
  }
  return best;
}

// Builds a path that selects the node, climbing from it to the top and then writing the steps in
// reverse. An index out of range gives an empty path.
std::string TQVDesignerTree::XPathOf(int Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= fNodes.size()) return {};
  const auto test = [](const TQVDesignerNode& n) {
    // A named node is addressed by a blank that the query translation fills in, an unnamed one by
    // its id.
    return n.Name.empty() ? "[@id=" + std::to_string(n.Id) + "]" : "[<%" + n.Name + "%>]";
  };
  std::vector<std::string> steps;
  for (int i = Index; i >= 0; i = fNodes[static_cast<size_t>(i)].Parent) {
    const TQVDesignerNode& n = fNodes[static_cast<size_t>(i)];
    // Its position among the siblings that the same step matches.
    int position = 1;
    if (n.Parent >= 0) {
      for (int s : fNodes[static_cast<size_t>(n.Parent)].Children) {
        // Only siblings before the node count: if two earlier tokens have the same name, the step
        // ends in [3].
        if (s == i) break;
        const TQVDesignerNode& o = fNodes[static_cast<size_t>(s)];
        if (o.Token == n.Token && (n.Name.empty() ? o.Id == n.Id : o.Name == n.Name)) ++position;
      }
    }
    steps.push_back(std::string(n.Token ? cTokenElementName : cRuleElementName) + test(n) + "[" +
                    std::to_string(position) + "]");
  }
  // Top-level nodes are counted among the root's children the same way.
  std::string path = std::string("/") + cRootElementName;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) path += "/" + *it;
  return path;
}

// Answers -1 for an element the walk did not list, such as the root.
int TQVDesignerTree::IndexOf(const void* Element) const {
  auto it = fIndex.find(Element);
  return it == fIndex.end() ? -1 : it->second;
}

namespace {

/// The offset in the typed Where of an offset in its filled-in text: exact before the first
/// blank; after a blank, unknown (-1).
int typedOffset(const std::string& Where, size_t Offset) {
  // In "//a[<%X%>]" the blank starts at 4: offset 3 stays 3, while offset 7 gives -1, because the
  // filled-in text has another length from there on. An offset past the end is cut to the length.
  const size_t blank = Where.find("<%");
  if (blank != std::string::npos && Offset > blank) return -1;
  return static_cast<int>(std::min(Offset, Where.size()));
}

}  // namespace

// Works in two stages, first the nodes and then the rows. Ok is set only when both are complete; a
// stop returns with Ok false and no Error, so a caller can tell it from a failure.
TQVDesignerResult QVEvaluateDesignerQuery(IQVMorvaneLanguagePackage* IPackage,
                                          TQVDesignerTree& Tree, const std::string& Where,
                                          const TQVDesignerColumns& Columns,
                                          const std::function<bool()>& Stopped) {
  TQVDesignerResult r;
  const auto stop = [&] { return Stopped && Stopped(); };
  auto rules = TQVIntf<IQVMorvaneSchema>::adopt(IPackage->IYaccSchema());
  auto tokens = TQVIntf<IQVMorvaneSchema>::adopt(IPackage->ILexSchema());
  std::string filled;
  try {
    filled =
        TQVFillInBlanksQuery::TranslateQueryFromSemanticToSchema(Where, rules.get(), tokens.get());
  } catch (const EQVError& e) {
    r.Error = e.what();
    return r;
  }
  // The nodes: the Where on the tree in memory.
  try {
    pugi::xpath_query select(filled.c_str());
    // An expression such as count(//x) is valid XPath but yields a number, so there is nothing to
    // mark in the tree.
    if (select.return_type() != pugi::xpath_type_node_set) {
      r.Error = "The expression does not select nodes.";
      return r;
    }
    if (stop()) return r;
    pugi::xpath_node_set set = select.evaluate_node_set(Tree.Fast().Document());
    // Evaluation itself cannot be interrupted, so the stop is checked just before and just after
    // it.
    if (stop()) return r;
    // In document order (what pugixml answers for most paths, then sorting costs nothing).
    set.sort();
    r.Nodes.reserve(set.size());
    for (const auto& n : set) {
      // An attribute result has no node and a text node is not in the index; both are left out, so
      // Nodes can be shorter than the selection.
      const int i = n.node() ? Tree.IndexOf(n.node().internal_object()) : -1;
      if (i >= 0) r.Nodes.push_back(i);
    }
  } catch (const pugi::xpath_exception& e) {
    r.Error = std::string("Syntax error in the expression (") + e.result().description() + ").";
    r.ErrorOffset =
        typedOffset(Where, static_cast<size_t>(std::max<ptrdiff_t>(0, e.result().offset)));
    return r;
  }

  if (stop()) {
    r.Nodes.clear();
    return r;
  }
  // The rows: the stylesheet of a run, on this tree.
  TAOptions options{nullptr};
  auto* queries = options.GetAQueries();
  queries->InsertEmptyAfter();
  queries->Next();
  TAOptions_AQueries_AQuery* query = queries->GetAQuery();
  query->SetName("Designer");
  // The query stores its expressions as attribute text, so characters such as < are escaped here.
  query->SetWhere(QVXPathToAttributeText(Where));
  auto* cols = query->GetAColumns();
  for (const auto& [name, what] : Columns) {
    cols->AppendEmpty();
    cols->GetAColumn()->SetName(name);
    cols->GetAColumn()->SetWhat(QVXPathToAttributeText(what));
  }
  TQVDesignerIdentity identity;
  auto* results = new TQVXmlTransientTree();
  TQVIntf<IQVMorvaneConsumer> keep(results);
  try {
    TQVFillInBlanksQuery q;
    std::string xsl;
    // Start supplies the stylesheet, the rows are added after it, and Commit has to come before
    // the document is read as a hit table.
    q.Start(&identity, IPackage, *query, results, xsl);
    TQVFastQuery fast;
    std::string out;
    // Both steps must succeed for the fast result to count. Otherwise the kept XML text is parsed
    // again and transformed by the full XSLT engine, which gives the rows at a higher cost.
    if (fast.Compile(xsl) && fast.Run(Tree.Fast(), out)) {
      r.Fast = true;
    } else {
      TQVXmlDocument xml, sheet;
      xml.LoadTreeText(Tree.Text());
      sheet.LoadXml(xsl, true);
      if (xml.ParseError().ErrorCode != 0 || sheet.ParseError().ErrorCode != 0) {
        r.Error = xml.ParseError().ErrorCode ? xml.ParseError().Reason : sheet.ParseError().Reason;
        r.Nodes.clear();
        return r;
      }
      out = xml.TransformNode(sheet);
    }
    TWideString text{std::string_view(out)};
    results->AddRaw(text.get());
    q.Commit();
    r.Hits = QVReadHitTable(results->fData);
  } catch (const EQVError& e) {
    r.Error = e.what();
    r.Nodes.clear();
    return r;
  }
  r.Ok = true;
  return r;
}

TQVDesignerWorker::TQVDesignerWorker(TQVIntf<IQVMorvaneLanguagePackage> IPackage,
                                     std::string ParsedFile, TQVProcessingOptions Options,
                                     std::shared_ptr<TQVDesignerTree> Tree, TDone OnDone)
    : fIPackage(std::move(IPackage)),
      fParsedFile(std::move(ParsedFile)),
      fOptions(std::move(Options)),
      fOnDone(std::move(OnDone)) {
  // There is a tree from the start, possibly an empty one, so run may dereference it even when the
  // first request brings no source.
  fState.Tree = Tree ? std::move(Tree) : std::make_shared<TQVDesignerTree>();
  // Started last, because run uses the members set above it.
  fThread = std::thread([this] { run(); });
}

// Raising the generation makes the current work see itself as stopped, and the join waits for it
// to notice. A request still pending is not answered.
TQVDesignerWorker::~TQVDesignerWorker() {
  {
    std::lock_guard<std::mutex> lock(fLock);
    fQuit = true;
    ++fGeneration;  // what runs stops at its next check
  }
  fWake.notify_all();
  fThread.join();
}

// Keeps only the newest request, but does not lose a source. If request 5 brings a source and
// request 6 only a new Where before the thread wakes, one round parses the source of 5, evaluates
// the Where of 6 and answers as 6.
uint64_t TQVDesignerWorker::Post(TQVDesignerRequest Request) {
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(fLock);
    // A source not parsed yet stays wanted; a newer one replaces it.
    if (Request.Source) fSource = std::move(Request.Source);
    Request.Source.reset();
    fPending = std::move(Request);
    generation = ++fGeneration;
  }
  fWake.notify_all();
  return generation;
}

void TQVDesignerWorker::Wait() {
  std::unique_lock<std::mutex> lock(fLock);
  // The newest generation is read again at each check, so a request posted during the wait is
  // waited for too. Calling this from OnDone would block forever, since the worker itself has to
  // advance fAnswered.
  fIdle.wait(lock, [this] { return fQuit || fAnswered >= fGeneration.load(); });
}

bool TQVDesignerWorker::Busy() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fAnswered < fGeneration.load();
}

bool TQVDesignerWorker::stopped(uint64_t Generation) const {
  // Any later Post, and the destructor, changes the number and so ends the work of all older
  // generations.
  return fGeneration.load() != Generation;
}

// Takes one request per round: parse its source if there is one, evaluate its Where, deliver the
// outcome, mark it answered. fState carries over between rounds, so a request without a source
// uses the last good tree.
void TQVDesignerWorker::run() {
  for (;;) {
    TQVDesignerRequest request;
    std::optional<std::string> source;
    uint64_t generation = 0;
    {
      std::unique_lock<std::mutex> lock(fLock);
      fWake.wait(lock, [this] { return fQuit || fPending.has_value(); });
      if (fQuit) break;
      request = std::move(*fPending);
      fPending.reset();
      source = std::move(fSource);
      fSource.reset();
      // Read under the same lock that took the request, so the number belongs to exactly this
      // request and source.
      generation = fGeneration.load();
    }
    const std::function<bool()> isStopped = [this, generation] { return stopped(generation); };
    bool dropped = false;
    if (source) {
      std::string error;
      // Parsed into a new object because outcomes already delivered share the current tree.
      auto tree = std::make_shared<TQVDesignerTree>();
      bool parsed = false;
      {
        std::ofstream out(fParsedFile, std::ios::binary | std::ios::trunc);
        out << *source;
        // Closed before the test so that a failed flush shows up, and before the package opens the
        // file.
        out.close();
        if (!out) {
          error = "Unable to write the edited text for the package.";
        } else {
          TQVIntf<IQVMorvaneExecutionContext> context(new TQVStoppableContext(isStopped));
          parsed = tree->Parse(fIPackage.get(), fParsedFile, error, fOptions, context.get());
        }
      }
      if (isStopped()) {
        // Stopped in the middle: the source is parsed with the newer request, unless that
        // brought a newer source.
        std::lock_guard<std::mutex> lock(fLock);
        if (!fSource) fSource = std::move(source);
        dropped = true;
      } else {
        // Counts failed parses too. The old tree then stays in place, with SourceError telling
        // that it is behind the text.
        ++fState.SourceVersion;
        fState.SourceError = parsed ? std::string() : error;
        if (parsed) fState.Tree = std::move(tree);
        // The colours of the text that was parsed: a highlighter made for it.
        TQVIntf<IQVSyntaxHighlight> h;
        TQVIntf<IQVMorvaneProcessingInfo> info;
        TWideString url{std::string_view(fParsedFile)};
        // Asked for even after a failed parse; if the package gives none, the previous highlighter
        // is kept.
        TQVIntf<TQVMorvaneProcessingOptions> options(new TQVMorvaneProcessingOptions(fOptions));
        if (fIPackage->CreateSyntaxHighlighterForUrl(url.get(), nullptr, options.get(), h.out(),
                                                     info.out()))
          fState.Highlighter = h;
      }
    }
    // Reset each round, so an empty Where is answered without the rows of the query before it.
    fState.Evaluated = false;
    fState.Result = {};
    if (!dropped && !request.Where.empty()) {
      if (BeforeEvaluate) BeforeEvaluate(request.Where, isStopped);
      if (!isStopped()) {
        fState.Result = QVEvaluateDesignerQuery(fIPackage.get(), *fState.Tree, request.Where,
                                                request.Columns, isStopped);
        fState.Evaluated = true;
      }
    }
    std::shared_ptr<const TQVDesignerOutcome> outcome;
    if (!dropped && !isStopped()) {
      // A copy, since the next round changes fState while the receiver may still be reading.
      auto o = std::make_shared<TQVDesignerOutcome>(fState);
      o->Generation = generation;
      outcome = std::move(o);
    }
    // Delivered outside the lock; a newer request that came meanwhile is answered next.
    if (outcome && fOnDone) fOnDone(outcome);
    {
      std::lock_guard<std::mutex> lock(fLock);
      // Advanced only after the delivery, so when Wait returns the callback has finished. Dropped
      // rounds count as well, but a newer generation keeps Wait waiting.
      fAnswered = std::max(fAnswered, generation);
    }
    fIdle.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(fLock);
    // Releases whoever still waits for a request that quitting left unanswered.
    fAnswered = fGeneration.load();
  }
  fIdle.notify_all();
}

// Copies the files, options and query before the thread starts, so later changes to AProject do
// not reach the run.
TQVDesignerProjectRun::TQVDesignerProjectRun(TQVIntf<IQVMorvaneLanguagePackage> IPackage,
                                             TAWorkspace_AProjects_AProject& AProject,
                                             const std::string& Where,
                                             const TQVDesignerColumns& Columns,
                                             std::function<void()> OnDone, unsigned Jobs) {
  // A copy of what the run reads of the project, made here on the caller's thread: the files,
  // the processing options and the folder of the tree files.
  auto options = std::make_shared<TAOptions>(nullptr);
  options->GetAGeneral()->SetTempFolder(
      AProject.GetAOptions()->GetAOptions()->GetAGeneral()->GetTempFolder());
  auto* queries = options->GetAQueries();
  queries->InsertEmptyAfter();
  queries->Next();
  TAOptions_AQueries_AQuery* query = queries->GetAQuery();
  query->SetName("Designer");
  query->SetWhere(QVXPathToAttributeText(Where));
  for (const auto& [name, what] : Columns) {
    auto* c = query->GetAColumns()->AppendEmpty();
    c->SetName(name);
    c->SetWhat(QVXPathToAttributeText(what));
  }
  auto workspace = std::make_shared<TAWorkspace>(nullptr);
  workspace->ActivateLinkTo(options.get());
  TAWorkspace_AProjects_AProject* copy = workspace->GetAProjects()->AppendEmpty();
  copy->SetName(AProject.GetName());
  copy->GetAOptions()->SetMaxErrors(AProject.GetAOptions()->GetMaxErrors());
  TQVProcessingOptions::FromProject(*AProject.GetAOptions()).StoreInProject(*copy->GetAOptions());
  auto* files = AProject.GetAFiles();
  // This moves the project's own file cursor and leaves it at the end.
  for (files->First(); !files->Eol(); files->Next()) {
    auto* f = copy->GetAFiles()->AppendEmpty();
    f->SetQualifiedName(files->GetAFile()->GetQualifiedName());
    // -1 stands for no count yet and stays for a file that could not be queried; 0 means queried
    // without a hit.
    fCounts.push_back({files->GetAFile()->GetQualifiedName(), -1});
  }
  fFiles = fCounts.size();
  // The shared pointers are captured to keep alive the objects that the plain pointers copy and
  // query point into.
  fThread = std::thread([this, IPackage = std::move(IPackage), options, workspace, copy, query,
                         OnDone = std::move(OnDone), Jobs] {
    TQVIntf<IQVMorvaneExecutionContext> context(
        new TQVStoppableContext([this] { return fCancelled.load(); }, &fProgress));
    TQVDesignerIdentity identity;
    TQVQueryTransformer run(nullptr, &identity);
    run.SetJobs(Jobs);
    size_t next = 0;
    // Results are matched to fCounts by order and not by name, so a file listed twice gets two
    // counts. This relies on the calls coming one at a time in file order.
    run.SetOnFileDone([this, &next](const std::string&, const TQVRunStatistics& File,
                                    const std::vector<std::string>& Rows) {
      int hits = -1;
      if (File.FilesQueried > 0 && !Rows.empty()) {
        // One row per hit; a cell's text has its '<' escaped.
        hits = 0;
        // Continues 5 characters on, the length of the tag, so "<row>..</row><row>..</row>" counts
        // 2.
        for (size_t at = Rows[0].find("<row>"); at != std::string::npos;
             at = Rows[0].find("<row>", at + 5))
          ++hits;
      }
      if (next < fCounts.size()) fCounts[next++].Hits = hits;
    });
    try {
      run.RunQuery(context.get(), IPackage.get(), *copy, *query);
    } catch (const std::exception& e) {
      // An exception must not leave the thread function, as that would end the process; its text
      // is kept for the caller.
      fError = e.what();
    }
    fStatistics = run.Statistics();
    fDone = true;
    // Runs on the worker thread, so it must neither call Wait nor destroy this object: either
    // would join the thread with itself.
    if (OnDone) OnDone();
  });
}

TQVDesignerProjectRun::~TQVDesignerProjectRun() {
  fCancelled = true;
  // Wait may have joined the thread already, and a second join would throw.
  if (fThread.joinable()) fThread.join();
}

// Lets the run finish without cancelling it; a further call returns at once.
void TQVDesignerProjectRun::Wait() {
  if (fThread.joinable()) fThread.join();
}

// Turns escaped attribute text back into the typed expression in a single pass, so replaced text
// is not read again: "&amp;lt;" becomes "&lt;" and not "<". A reference outside the table is
// copied as it stands.
std::string QVAttributeTextToXPath(const std::string& Text) {
  static const std::pair<const char*, const char*> refs[] = {
      {"&lt;", "<"},   {"&gt;", ">"},   {"&quot;", "\""}, {"&apos;", "'"},
      {"&#10;", "\n"}, {"&#13;", "\r"}, {"&#9;", "\t"},   {"&amp;", "&"}};
  std::string s;
  for (size_t i = 0; i < Text.size();) {
    bool replaced = false;
    if (Text[i] == '&') {
      for (const auto& [ref, ch] : refs) {
        if (Text.compare(i, std::char_traits<char>::length(ref), ref) == 0) {
          s += ch;
          i += std::char_traits<char>::length(ref);
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) s += Text[i++];
  }
  return s;
}
