// The XML component of the run, over libxml2 and libxslt: load a document from 8-bit text or from
// a file with the details of a parse error, and transform it with a stylesheet into 8-bit text.
//
// Safety: parsing never reaches the network, loads no external DTD and expands no external
// entity; stylesheets may read local files (document(), xsl:include) but cannot write files,
// create folders or use the network. Trees nest deeply, so documents have no depth limit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct _xmlDoc;

/// The details of a failed load; ErrorCode 0 means there was none.
struct TQVXmlParseError {
  int32_t ErrorCode = 0;
  std::string Reason;
  std::string SrcText;  ///< the text of the line where the error was found
  int32_t Line = 0;
  int32_t LinePos = 0;
};

/// What a streamed parse (QVStreamXml) hands out, in document order.
class IQVXmlStream {
 public:
  virtual ~IQVXmlStream() = default;
  /// An element starts (its local name).
  virtual void StartElement(std::string_view Name) = 0;
  virtual void EndElement() = 0;
  /// A piece of character data (text or CDATA, references resolved) of the open element.
  virtual void Text(std::string_view Text) = 0;
};

/// Parses Data as TQVXmlDocument::LoadXml does (UTF-8 whatever the declaration says, the same
/// options, no document type declaration) and hands its elements and text to Handler, without
/// building a DOM: the memory is the handler's own, and the time linear in the text (a text of
/// a gigabyte read whole takes libxml2 minutes, for it moves the rest of the text after each
/// piece it reads). False, with Error set, when Data is not well-formed; Handler may have had a
/// part of it by then.
bool QVStreamXml(std::string_view Data, IQVXmlStream& Handler, TQVXmlParseError& Error);

/// One DOM document.
class TQVXmlDocument {
 public:
  TQVXmlDocument() = default;
  ~TQVXmlDocument();
  TQVXmlDocument(const TQVXmlDocument&) = delete;
  TQVXmlDocument& operator=(const TQVXmlDocument&) = delete;

  /// Loads from 8-bit host text (UTF-8, whatever the declaration says).
  /// Stylesheet is true for a document that will be used as a stylesheet. A document of
  /// kPiecesFrom bytes or more is loaded as LoadXmlInPieces loads it.
  void LoadXml(std::string_view Data, bool Stylesheet = false);
  /// The same for a document, read in pieces: libxml2 reads a whole text of a gigabyte held in
  /// memory in minutes (it moves the rest of the text after each piece it reads), in pieces in
  /// seconds; below a few hundred megabytes the whole text is read faster.
  void LoadXmlInPieces(std::string_view Data);
  static constexpr size_t kPiecesFrom = size_t{256} << 20;
  /// Loads from a file, in the encoding its declaration gives.
  void Load(const std::string& FileName, bool Stylesheet = false);
  /// Loads the bytes of the file FileName (as read from it) as Load loads the file.
  void LoadFileText(std::string_view Data, const std::string& FileName, bool Stylesheet = false);
  /// Loads a tree file for a query: as Load, without the layout of the tree (the whitespace-only
  /// text between the elements of "url" and "r"), so that an element's string value is its
  /// source text. Significant whitespace is written as character references and stays.
  ///
  /// Memory: the document takes about kTreeDomPerTreeByte bytes per byte of the tree file, and a
  /// tree file is about kTreePerSourceByte bytes per byte of Object Pascal source, so a query
  /// that goes through here peaks at about 540 times the file's size (the compact tree of the
  /// fill-in-blanks engine at about 235 times; bench/memory_peak.sh measures both).
  ///
  /// A tree whose document would not fit into Available bytes (default: the memory the system
  /// has available) is not loaded: its error says how much it needs, instead of the process
  /// taking the machine's memory until the kernel ends it.
  void LoadTree(const std::string& FileName, uint64_t Available = AvailableMemory());
  /// The memory the system has available now (MemAvailable); the largest value when unknown.
  static uint64_t AvailableMemory();
  static constexpr int kTreeDomPerTreeByte = 21;
  static constexpr int kTreePerSourceByte = 26;
  /// Loads the text of a tree file (as read from the file) as LoadTree loads the file.
  void LoadTreeText(std::string_view Data, uint64_t Available = AvailableMemory());
  /// Removes the layout text nodes of a loaded tree (what LoadTree does after the load).
  void StripTreeLayout();
  /// The loaded document, for reading its nodes (libxml2's tree); null when none is loaded.
  _xmlDoc* Document() const { return fDoc; }
  /// Empty (ErrorCode 0) after a successful load.
  const TQVXmlParseError& ParseError() const { return fParseError; }

  /// Applies Stylesheet to this document and answers the output as UTF-8. Raises EQVError with
  /// the processor's
  /// messages when the stylesheet cannot be compiled or the transformation fails. Stylesheet is
  /// used up by the call (the processor takes its document over).
  std::string TransformNode(TQVXmlDocument& Stylesheet);

 private:
  void loadFile(const std::string& FileName, int Options, bool Stylesheet);
  void finishLoad(_xmlDoc* Doc, void* Context, std::string_view Text, const std::string& File);
  /// Loads with Read(context, encoding): first in the encoding the declaration gives (null),
  /// then, for text that is not valid in it, as 8-bit text. Text or File is for error details.
  /// False, with the parse error saying how much memory is missing, when the document of a
  /// tree file of TreeBytes would not fit into Available bytes.
  bool treeFits(uint64_t TreeBytes, uint64_t Available);
  void loadDeclared(const std::function<_xmlDoc*(void*, const char*)>& Read, bool Stylesheet,
                    std::string_view Text, const std::string& File);
  _xmlDoc* fDoc = nullptr;
  TQVXmlParseError fParseError;
};
