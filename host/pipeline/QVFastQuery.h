// The fill-in-blanks query without XSLT: the query's stylesheet always has the same shape (one
// selection, one value per column), so its XPath 1.0 expressions are evaluated straight on a
// compact DOM (pugixml) and the rows are written as the XSLT processor writes them. Whatever
// this engine cannot promise to give byte for byte as the processor would (other stylesheets,
// XSLT-only functions, position() in a column, a number that is not a whole one, a tree that is
// not plainly one of ours) it declines, and the caller takes the XSLT path.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

/// What every hit of a query needs in a tree, read from its selection: a step such as
/// r[@id=5 or @id=7] selects only elements "r" whose "id" is 5 or 7, so a tree without one has
/// no hit. A tree's text is screened for these elements in the pass that checks its shape, and
/// a tree that lacks them is not parsed at all: most trees hold none of what a query looks for.
struct TQVTreeProbe {
  /// An element that some step selects: its name (empty for any) and the numbers its "id" can
  /// have (empty: none can do).
  struct TStep {
    std::string Name;
    std::vector<uint64_t> Ids;
  };
  /// The branches of the selection (A | B): a hit needs, for one of them, an element for each
  /// of its steps. Empty when the selection gives nothing to screen for.
  std::vector<std::vector<TStep>> Branches;

  bool Empty() const { return Branches.empty(); }
};

/// A tree in memory for a query, without its layout (the line breaks between the elements of
/// "url" and "r"), read from a tree file's text.
///
/// Its text holds one byte per character, so that the engine's string functions, which count
/// bytes, count characters as the XSLT processor does: characters up to U+00FF as themselves,
/// and each other character of the tree as one of the control bytes that XML text never holds
/// (a euro sign, a dash, a Control Pictures character), through the tree's own table. A tree with
/// more such characters than there are bytes for is left to the XSLT path.
class TQVFastTree {
 public:
  /// The characters above U+00FF of one tree and the bytes that stand for them.
  class TWide {
   public:
    /// The byte standing for the character C (above U+00FF), taken on its first use; 0 when
    /// every byte is taken.
    char Byte(uint32_t C);
    /// The character a byte of the text stands for: itself, or the one of the table.
    uint32_t CodePoint(unsigned char B) const { return B < 0x20 && fChar[B] ? fChar[B] : B; }
    void Clear() { *this = TWide(); }

   private:
    std::array<uint32_t, 32> fChar{};  ///< by byte; 0 for a byte that stands for nothing
    unsigned char fNext = 1;           ///< the next byte to give
  };

  TQVFastTree();
  ~TQVFastTree();
  TQVFastTree(const TQVFastTree&) = delete;
  TQVFastTree& operator=(const TQVFastTree&) = delete;

  /// Reads a tree file; false (and nothing to query) when the file is not plainly a tree of the
  /// consumers' making: unreadable, or not of the plainest shape as the host's writer writes it
  /// (TQVXmlWriterBase::FollowShape; ASCII, with only the references the writer writes, no raw
  /// white space in text nor raw tab or line break in attribute values). Such text is the
  /// processor's.
  bool Load(const std::string& FileName);
  /// The same from the file's text, which TakeText() hands back when it is refused.
  bool LoadText(std::string Text);
  /// How a screen in pieces ended (ScreenInPieces).
  enum class TPieces {
    ScreenedOut,  ///< nothing any watched probe needs: usable, as after LoadText
    Needed,       ///< something a probe needs is there: LoadRestOfText goes on from there
    Refused,      ///< not of the plainest shape, a read failed, or nothing to screen for
  };
  /// Screens a tree file's text for the watched probes as LoadText does, read piece by piece
  /// with Read (as read(2): the bytes read into To, 0 at the end, -1 on failure) into a buffer
  /// of the thread's that keeps a few hundred kilobytes, so that the text is not held whole
  /// unless it may hold a hit. Only for probes of every query (Watch with Every).
  TPieces ScreenInPieces(const std::function<ssize_t(char* To, size_t Room)>& Read);
  /// After ScreenInPieces said Needed: the whole text, the very bytes that were read in pieces,
  /// loaded as LoadText would load it, without checking again what was checked then. Else
  /// LoadText.
  bool LoadRestOfText(std::string Text);
  /// The probes of the run's queries, for the loads that follow: each load screens its text for
  /// them (Lacks() says what it found of each). When they are the probes of every query that
  /// will look at the tree (Every), a text that lacks what each of them needs is not parsed.
  /// Empty probes screen for nothing: the text is parsed then.
  void Watch(std::vector<const TQVTreeProbe*> Probes, bool Every = true);
  /// Whether the last load found that the text holds no element the probe needs: the probe was
  /// watched, and the tree is usable.
  bool Lacks(const TQVTreeProbe& Probe) const;
  /// Whether the last load found that its text holds nothing any watched probe needs, and so
  /// left it unparsed.
  bool ScreenedOut() const { return fScreenedOut; }
  /// The text of a tree the host's writer just wrote and found of the plainest shape
  /// (TQVXmlWriterBase::PlainShape()), which needs none of the checks of a file's text; false
  /// when it does not parse. With RootOnly, only the root element and its attributes are loaded
  /// (for queries that look at nothing else, TQVFastQuery::RootOnly()).
  bool LoadWrittenText(std::string Text, bool RootOnly = false);
  /// Any well-formed tree text (non-ASCII text too), for walking and selecting its nodes; the
  /// tree is then not Usable() for a run, whose string functions must count characters.
  bool LoadAnyText(std::string Text);
  /// Hands the text of the last load back when it was refused before it was parsed (parsing
  /// changes the text in place); false, and Out untouched, otherwise.
  bool TakeText(std::string& Out);
  /// Empties the tree and hands its text's memory over (for the next tree's text).
  std::string ReleaseText();
  pugi::xml_document& Document() { return *fDoc; }
  /// What the control bytes of the text stand for.
  const TWide& Wide() const { return fWide; }
  /// Text of the document's nodes as UTF-8, however the tree holds it.
  std::string Utf8(const char* Text) const;

  bool Usable() const { return fUsable; }
  /// Where the tree holds text that the processor reads as another number than this engine,
  /// which reads as XPath does: attribute values or text (of an element, joined from its
  /// texts) that the processor reads as 0 where XPath finds no number (a lone "-"), or as
  /// another number (an exponent, "1e3", which it reads; a fraction or a long number, whose
  /// digits it sums in its own way). A query that reads such text as a number is left to the
  /// processor (TQVFastQuery::Run). Found on the first call after a load.
  enum TNumbers : unsigned {
    cTextOther = 1,
    cAttributeOther = 2,
    cTextMinus = 4,
    cAttributeMinus = 8,
  };
  unsigned NumbersDiffer();
  /// Whether the last load found every "id" of the tree a number written as the writer writes
  /// numbers (digits alone, no leading zero), or no number at all (a path): then "@id = N"
  /// holds where the text of "id" is N's (QVStringIds).
  bool PlainIds() const { return fPlainIds; }
  /// Whether a load of text just written looks at every "id" for PlainIds (a load of a tree
  /// file's text does anyway).
  void WatchIds(bool Want) { fWantIds = Want; }

  /// What the shape check has seen of a text so far: the elements open, whether the root was
  /// there, and whether every "id" was plain.
  struct TShapeSoFar {
    struct TOpen {
      std::string_view Name;
      bool Container;
    };
    std::vector<TOpen> Open;  ///< room for the open elements, of which Depth are open
    size_t Depth = 0;
    bool SawRoot = false;
    bool PlainIds = true;
  };

  /// The steps of the watched probes, each with whether the text holds an element for it.
  struct TScreen {
    struct TStep {
      const TQVTreeProbe::TStep* Step;
      bool Found;
    };
    std::vector<TStep> Steps;
    size_t Left = 0;  ///< steps not found yet
    /// The one name every step wants, when they all want the same one (else empty): elements
    /// of other names need no visit.
    std::string_view Name;
    /// Whether an element of this name may be one a step wants.
    bool Wants(std::string_view Element) const;
    /// Notes an element of the text: its name and the raw text of its "id" (when it has one).
    void Visit(std::string_view Name, const std::string_view* Id);
  };

 private:
  bool parseWritten(bool RootOnly);
  /// Ends a load of a tree file's text, found of the plainest shape (Plain) or not.
  bool loaded(std::string Text, bool Plain, bool Screened);
  /// Ends a load whose screen found nothing the watched probes need: usable, and not parsed.
  bool screenedOut();
  bool allLack() const;

  std::unique_ptr<pugi::xml_document> fDoc;
  std::string fBuffer;  ///< the tree's text, which the document points into
  std::string fHead;    ///< or the root's start tag, closed, for a load of the root only
  bool fUsable = false;
  bool fParsed = false;         ///< fBuffer was parsed in place
  bool fOneBytePerChar = true;  ///< the text holds a byte per character (not UTF-8)
  TWide fWide;
  std::vector<const TQVTreeProbe*> fProbes;
  bool fEvery = false;  ///< fProbes are those of every query that looks at the tree
  TScreen fScreen;
  bool fScreened = false;     ///< the last load screened its text for the probes
  bool fScreenedOut = false;  ///< and found nothing they need
  bool fPlainIds = false;
  bool fWantIds = false;
  int fNumbersDiffer = -1;  ///< NumbersDiffer, or -1 before it was looked at
  TShapeSoFar fSoFar;       ///< where a screen in pieces stopped (Needed)
  size_t fSoFarAt = 0;      ///< and at which byte of the text
  bool fHaveSoFar = false;
};

/// The compiled query of one run.
class TQVFastQuery {
 public:
  TQVFastQuery();
  ~TQVFastQuery();
  TQVFastQuery(const TQVFastQuery&) = delete;
  TQVFastQuery& operator=(const TQVFastQuery&) = delete;

  /// Takes the run's stylesheet; false when it is not the fill-in-blanks shape with expressions
  /// this engine evaluates as the processor does (then it stays unusable).
  bool Compile(const std::string& Xsl);
  bool Usable() const { return fUsable; }
  /// Whether the query looks at nothing but the root element and its attributes: it selects
  /// the root, and each column is one of its attributes.
  bool RootOnly() const { return fUsable && fRootOnly; }
  /// What every hit needs in a tree (TQVTreeProbe); empty when the selection gives nothing.
  const TQVTreeProbe& Probe() const { return fProbe; }
  /// Whether the query has a form for trees of plain ids (QVStringIds), which Run takes for them.
  bool StringIds() const { return fStrings != nullptr; }

  /// Which text the processor reads as other numbers (TQVFastTree::NumbersDiffer) would make
  /// a difference to the expressions, as they read text as numbers.
  struct TReadsNumbers {
    unsigned Risks = 0;
  };

  /// Appends to Out what the stylesheet gives for Tree, exactly; false (Out unchanged) when the
  /// outcome would not be certain to match, e.g. a hit that is not an element.
  bool Run(TQVFastTree& Tree, std::string& Out) const;

 private:
  struct TCompiled;
  std::unique_ptr<TCompiled> fCompiled;
  std::unique_ptr<TCompiled> fStrings;          ///< with QVStringIds, when that changes anything
  TReadsNumbers fCompiledReads, fStringsReads;  ///< of each form
  bool fUsable = false;
  bool fRootOnly = false;
  TQVTreeProbe fProbe;
};

/// The probe of a selection (an XPath expression), as TQVFastQuery::Probe() gives it.
TQVTreeProbe QVTreeProbeOf(const std::string& Where);

/// Expression with each "@id = N" (N digits alone) that compares "id" attributes alone with N
/// made "@id = 'N'": the same test on a tree of plain ids (TQVFastTree::PlainIds), without
/// reading each "id" as a number. Expression as it is when it has no such test.
std::string QVStringIds(const std::string& Expression);
