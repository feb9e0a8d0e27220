#include "QVXmlDom.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "QVErrors.h"
#include "QVTreeVocabulary.h"

namespace {

// Documents are trees that nest one element per list item, so no depth limit (HUGE); nothing is
// fetched from the network (NONET); neither NOENT nor DTDLOAD is given, so no external entity
// or DTD is ever read.
//
// HUGE also switches off libxml2's guard against entities that expand to gigabytes from a few
// hundred bytes. Our trees never have a document type declaration, so a tree that has one is
// refused as soon as the parser reaches it. Stylesheets and the targets of document() may
// declare entities; when such a document has a document type declaration, the parser drops
// HUGE from then on and the guard (with the usual depth limit) holds for that document.
constexpr int cDocumentOptions =
    XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
constexpr int cStylesheetOptions = cDocumentOptions | XML_PARSE_NOCDATA;
// A tree for a query: its layout (the line break after each end tag) is dropped while it is
// parsed (NOBLANKS; the tree's own white space is written as character references, which the
// parser never takes for blanks), and short texts and attribute values sit in their nodes
// (COMPACT; a tree is never changed afterwards but for removing nodes). The line breaks would
// otherwise be one node in five of the document at its peak.
constexpr int cTreeOptions = cDocumentOptions | XML_PARSE_NOBLANKS | XML_PARSE_COMPACT;

/// What a parse does when it reaches a document type declaration.
enum class TDtdPolicy { Refuse, Guard };

/// The state of one parse, in the context's _private.
struct TDtdState {
  TDtdPolicy Policy;
  bool Refused = false;
  int Line = 0;
  int LinePos = 0;
  IQVXmlStream* Stream = nullptr;  ///< of a streamed parse (QVStreamXml)
};

void onInternalSubset(void* Context, const xmlChar* Name, const xmlChar* ExternalId,
                      const xmlChar* SystemId) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(Context);
  auto* state = static_cast<TDtdState*>(ctxt->_private);
  if (state && state->Policy == TDtdPolicy::Refuse) {
    state->Refused = true;
    state->Line = ctxt->input ? ctxt->input->line : 0;
    state->LinePos = ctxt->input ? ctxt->input->col : 0;
    xmlStopParser(ctxt);
    return;
  }
  ctxt->options &= ~XML_PARSE_HUGE;
  xmlSAX2InternalSubset(Context, Name, ExternalId, SystemId);
}

/// Applies Policy to the parses of Ctxt; State must outlive them.
void setDtdPolicy(xmlParserCtxtPtr Ctxt, TDtdState& State) {
  Ctxt->_private = &State;
  if (Ctxt->sax) Ctxt->sax->internalSubset = onInternalSubset;
}

const char* const cDtdRefused = "A tree may not have a document type declaration.";

/// Collects the processor's messages while a transformation runs.
struct TMessages {
  std::string text;
  void add(std::string_view s) {
    if (text.size() < 4000) text.append(s);
  }
};
// Each thread collects its own messages: libxml2 keeps its handlers per thread, and libxslt's one
// handler (set once, below) hands each message to the collector of the thread it came from.
thread_local TMessages* tMessages = nullptr;

void genericError(void*, const char* msg, ...) {
  if (!tMessages) return;
  char buf[1024];
  va_list args;
  va_start(args, msg);
  std::vsnprintf(buf, sizeof buf, msg, args);
  va_end(args);
  tMessages->add(buf);
}

/// libxslt's handler: the current collector, or standard error as libxslt's own handler does.
void xsltError(void*, const char* msg, ...) {
  char buf[1024];
  va_list args;
  va_start(args, msg);
  std::vsnprintf(buf, sizeof buf, msg, args);
  va_end(args);
  if (tMessages)
    tMessages->add(buf);
  else
    std::fputs(buf, stderr);
}

void structuredError(void*, xmlErrorPtr error) {
  if (tMessages && error && error->message) tMessages->add(error->message);
}

/// Routes every libxml2 and libxslt message of this thread into Messages for its lifetime.
class TCapture {
 public:
  explicit TCapture(TMessages& Messages) : fPrevious(tMessages) {
    tMessages = &Messages;
    xmlSetGenericErrorFunc(nullptr, genericError);
    xmlSetStructuredErrorFunc(nullptr, structuredError);
  }
  ~TCapture() {
    tMessages = fPrevious;
    if (!fPrevious) {
      xmlSetGenericErrorFunc(nullptr, nullptr);
      xmlSetStructuredErrorFunc(nullptr, nullptr);
    }
  }

 private:
  TMessages* fPrevious;
};

bool isNetworkUri(const xmlChar* Uri) {
  const char* s = reinterpret_cast<const char*>(Uri);
  const char* colon = std::strstr(s, "://");
  if (!colon) return false;
  return !(colon - s == 4 && strncasecmp(s, "file", 4) == 0);
}

/// document(), xsl:include and xsl:import: local files only, parsed as safely as every document.
xmlDocPtr safeLoader(const xmlChar* Uri, xmlDictPtr Dict, int, void*, xsltLoadType Type) {
  if (isNetworkUri(Uri)) {
    xsltGenericError(xsltGenericErrorContext, "Network access is not allowed (%s).\n",
                     reinterpret_cast<const char*>(Uri));
    return nullptr;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return nullptr;
  if (Dict) {
    if (ctxt->dict) xmlDictFree(ctxt->dict);
    ctxt->dict = Dict;
    xmlDictReference(Dict);
  }
  int options = Type == XSLT_LOAD_DOCUMENT ? cDocumentOptions : cStylesheetOptions;
  TDtdState state{TDtdPolicy::Guard};
  setDtdPolicy(ctxt, state);
  xmlDocPtr doc = xmlCtxtReadFile(ctxt, reinterpret_cast<const char*>(Uri), nullptr, options);
  if (!doc) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    xsltGenericError(xsltGenericErrorContext, "%s", e && e->message ? e->message : "");
  }
  xmlFreeParserCtxt(ctxt);
  return doc;
}

/// Refuses writing files, creating folders and any network access; reading local files stays.
xsltSecurityPrefsPtr securityPrefs() {
  static xsltSecurityPrefsPtr prefs = [] {
    xmlInitParser();
    xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
    xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(p, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    xsltSetDefaultSecurityPrefs(p);
    xsltSetLoaderFunc(safeLoader);
    xsltSetGenericErrorFunc(nullptr, xsltError);
    // No entity loader may reach the network either.
    xmlSetExternalEntityLoader(
        [](const char* Url, const char* Id, xmlParserCtxtPtr Ctxt) -> xmlParserInputPtr {
          if (Url && isNetworkUri(reinterpret_cast<const xmlChar*>(Url))) return nullptr;
          return xmlNoNetExternalEntityLoader(Url, Id, Ctxt);
        });
    return p;
  }();
  return prefs;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

/// Line number Line (1-based) of Text.
std::string lineOf(std::string_view Text, int Line) {
  size_t at = 0;
  for (int i = 1; i < Line && at != std::string_view::npos; ++i) {
    at = Text.find('\n', at);
    if (at != std::string_view::npos) ++at;
  }
  if (at == std::string_view::npos || at > Text.size()) return "";
  size_t end = Text.find('\n', at);
  std::string_view line = Text.substr(at, end == std::string_view::npos ? end : end - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line.substr(0, 1000));
}

std::string fileLineOf(const std::string& FileName, int Line) {
  std::ifstream in(FileName, std::ios::binary);
  std::string line;
  for (int i = 1; i <= Line && std::getline(in, line); ++i) {
  }
  if (!in && Line > 0) return "";
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.substr(0, 1000);
}

int writeToString(void* Context, const char* Buffer, int Len) {
  static_cast<std::string*>(Context)->append(Buffer, static_cast<size_t>(Len));
  return Len;
}

/// The error of a parse of Ctxt that failed; Text or File is for the text of its line.
TQVXmlParseError parseErrorOf(xmlParserCtxtPtr Ctxt, std::string_view Text,
                              const std::string& File) {
  const auto* dtd = static_cast<const TDtdState*>(Ctxt->_private);
  TQVXmlParseError error;
  if (dtd && dtd->Refused) {
    error.ErrorCode = XML_ERR_USER_STOP;
    error.Reason = cDtdRefused;
    error.Line = dtd->Line;
    error.LinePos = dtd->LinePos;
  } else {
    const xmlError* e = xmlCtxtGetLastError(Ctxt);
    error.ErrorCode = e && e->code ? e->code : XML_ERR_INTERNAL_ERROR;
    error.Reason = trimmed(e && e->message ? e->message : "Unknown parse error.");
    error.Line = e ? e->line : 0;
    error.LinePos = e ? e->int2 : 0;
  }
  error.SrcText = File.empty() ? lineOf(Text, error.Line) : fileLineOf(File, error.Line);
  return error;
}

IQVXmlStream* streamOf(void* Context) {
  return static_cast<TDtdState*>(static_cast<xmlParserCtxtPtr>(Context)->_private)->Stream;
}
void onStreamStart(void* Context, const xmlChar* Name, const xmlChar*, const xmlChar*, int,
                   const xmlChar**, int, int, const xmlChar**) {
  streamOf(Context)->StartElement(reinterpret_cast<const char*>(Name));
}
void onStreamEnd(void* Context, const xmlChar*, const xmlChar*, const xmlChar*) {
  streamOf(Context)->EndElement();
}
void onStreamText(void* Context, const xmlChar* Text, int Length) {
  streamOf(Context)->Text(
      std::string_view(reinterpret_cast<const char*>(Text), static_cast<size_t>(Length)));
}

/// Hands Data to the push parse of Ctxt, in pieces of a megabyte (the parser keeps only the
/// piece it reads), and ends the parse; stops at the first error or a refused document type
/// declaration. The pieces' line ends are made line feeds first, as the parser does with a
/// whole text (XML 1.0, 2.11): reading pieces, it leaves those of a CDATA section as they are.
/// Answers the parser's code.
int pushPieces(xmlParserCtxtPtr Ctxt, std::string_view Data, const TDtdState& State) {
  constexpr size_t cPiece = size_t{1} << 20;
  std::string lines;
  bool afterCr = false;  // the last piece ended in a CR, whose LF the next one may start with
  int rc = 0;
  for (size_t at = 0; at < Data.size() && rc == 0 && !State.Refused; at += cPiece) {
    std::string_view piece = Data.substr(at, cPiece);
    if (afterCr && piece.front() == '\n') piece.remove_prefix(1);
    afterCr = false;
    size_t cr = piece.find('\r');
    if (cr != std::string_view::npos) {
      lines.clear();
      size_t from = 0;
      for (; cr != std::string_view::npos; cr = piece.find('\r', from)) {
        lines.append(piece.substr(from, cr - from));
        lines += '\n';
        from = cr + 1;
        if (from == piece.size())
          afterCr = true;
        else if (piece[from] == '\n')
          ++from;
      }
      lines.append(piece.substr(from));
      piece = lines;
    }
    rc = xmlParseChunk(Ctxt, piece.data(), static_cast<int>(piece.size()), 0);
  }
  if (rc == 0 && !State.Refused) rc = xmlParseChunk(Ctxt, nullptr, 0, 1);
  return rc;
}

/// A push parse of a document in UTF-8 whatever its declaration says, as LoadXml reads.
void startPieces(xmlParserCtxtPtr Ctxt, int Options) {
  xmlCtxtUseOptions(Ctxt, Options | XML_PARSE_IGNORE_ENC);
  if (xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8"))
    xmlSwitchToEncoding(Ctxt, utf8);
}

}  // namespace

bool QVStreamXml(std::string_view Data, IQVXmlStream& Handler, TQVXmlParseError& Error) {
  securityPrefs();
  // The parser's own handlers but for the elements and their text (which would build the DOM),
  // comments and processing instructions.
  xmlSAXHandler sax{};
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = onStreamStart;
  sax.endElementNs = onStreamEnd;
  sax.characters = onStreamText;
  sax.ignorableWhitespace = onStreamText;
  sax.cdataBlock = onStreamText;
  sax.comment = nullptr;
  sax.processingInstruction = nullptr;
  sax.reference = nullptr;
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(
      xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr), xmlFreeParserCtxt);
  if (!ctxt) throw std::bad_alloc();
  TMessages quiet;
  TCapture capture(quiet);
  TDtdState state{TDtdPolicy::Refuse};
  state.Stream = &Handler;
  setDtdPolicy(ctxt.get(), state);
  startPieces(ctxt.get(), cDocumentOptions);
  const int rc = pushPieces(ctxt.get(), Data, state);
  if (ctxt->myDoc) xmlFreeDoc(std::exchange(ctxt->myDoc, nullptr));
  Error = {};
  if (rc == 0 && ctxt->wellFormed && !state.Refused) return true;
  Error = parseErrorOf(ctxt.get(), Data, "");
  return false;
}

TQVXmlDocument::~TQVXmlDocument() {
  if (fDoc) xmlFreeDoc(fDoc);
}

void TQVXmlDocument::finishLoad(_xmlDoc* Doc, void* Context, std::string_view Text,
                                const std::string& File) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(Context);
  const auto* dtd = static_cast<const TDtdState*>(ctxt->_private);
  fParseError = {};
  if (Doc && ctxt->wellFormed && !(dtd && dtd->Refused)) {
    fDoc = Doc;
    return;
  }
  if (Doc) xmlFreeDoc(Doc);
  fParseError = parseErrorOf(ctxt, Text, File);
}

void TQVXmlDocument::LoadXml(std::string_view Data, bool Stylesheet) {
  if (!Stylesheet && Data.size() >= kPiecesFrom) {
    LoadXmlInPieces(Data);
    return;
  }
  securityPrefs();
  if (fDoc) xmlFreeDoc(std::exchange(fDoc, nullptr));
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(xmlNewParserCtxt(),
                                                                  xmlFreeParserCtxt);
  if (!ctxt) throw std::bad_alloc();
  TMessages quiet;
  TCapture capture(quiet);
  TDtdState dtd{Stylesheet ? TDtdPolicy::Guard : TDtdPolicy::Refuse};
  setDtdPolicy(ctxt.get(), dtd);
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt.get(), Data.data(), static_cast<int>(Data.size()), nullptr,
                                    "UTF-8", Stylesheet ? cStylesheetOptions : cDocumentOptions);
  finishLoad(doc, ctxt.get(), Data, "");
}

void TQVXmlDocument::LoadXmlInPieces(std::string_view Data) {
  securityPrefs();
  if (fDoc) xmlFreeDoc(std::exchange(fDoc, nullptr));
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(
      xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr), xmlFreeParserCtxt);
  if (!ctxt) throw std::bad_alloc();
  TMessages quiet;
  TCapture capture(quiet);
  TDtdState dtd{TDtdPolicy::Refuse};
  setDtdPolicy(ctxt.get(), dtd);
  startPieces(ctxt.get(), cDocumentOptions);
  pushPieces(ctxt.get(), Data, dtd);
  finishLoad(std::exchange(ctxt->myDoc, nullptr), ctxt.get(), Data, "");
}

void TQVXmlDocument::Load(const std::string& FileName, bool Stylesheet) {
  loadFile(FileName, Stylesheet ? cStylesheetOptions : cDocumentOptions, Stylesheet);
}

void TQVXmlDocument::LoadFileText(std::string_view Data, const std::string& FileName,
                                  bool Stylesheet) {
  const int options = Stylesheet ? cStylesheetOptions : cDocumentOptions;
  loadDeclared(
      [&](void* Context, const char* Encoding) {
        return xmlCtxtReadMemory(static_cast<xmlParserCtxtPtr>(Context), Data.data(),
                                 static_cast<int>(Data.size()), FileName.c_str(), Encoding,
                                 options);
      },
      Stylesheet, Data, "");
}

void TQVXmlDocument::loadFile(const std::string& FileName, int Options, bool Stylesheet) {
  loadDeclared(
      [&](void* Context, const char* Encoding) {
        return xmlCtxtReadFile(static_cast<xmlParserCtxtPtr>(Context), FileName.c_str(), Encoding,
                               Options);
      },
      Stylesheet, "", FileName);
}

void TQVXmlDocument::loadDeclared(const std::function<_xmlDoc*(void*, const char*)>& Read,
                                  bool Stylesheet, std::string_view Text, const std::string& File) {
  securityPrefs();
  if (fDoc) xmlFreeDoc(std::exchange(fDoc, nullptr));
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(xmlNewParserCtxt(),
                                                                  xmlFreeParserCtxt);
  if (!ctxt) throw std::bad_alloc();
  TMessages quiet;
  TCapture capture(quiet);
  TDtdState dtd{Stylesheet ? TDtdPolicy::Guard : TDtdPolicy::Refuse};
  setDtdPolicy(ctxt.get(), dtd);
  xmlDocPtr doc = Read(ctxt.get(), nullptr);
  const xmlError* e = doc && ctxt->wellFormed ? nullptr : xmlCtxtGetLastError(ctxt.get());
  if (e && (e->code == XML_ERR_INVALID_CHAR || e->code == XML_ERR_INVALID_ENCODING)) {
    // A tree file is 8-bit text of the system code page behind a declaration that names no
    // encoding; a path that is not UTF-8 (a name from an old archive) would make it unreadable.
    // Read such a file as the 8-bit text it is.
    if (doc) xmlFreeDoc(doc);
    ctxt.reset(xmlNewParserCtxt());
    if (!ctxt) throw std::bad_alloc();
    dtd = TDtdState{dtd.Policy};
    setDtdPolicy(ctxt.get(), dtd);
    doc = Read(ctxt.get(), "ISO-8859-1");
  }
  finishLoad(doc, ctxt.get(), Text, File);
}

uint64_t TQVXmlDocument::AvailableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  std::string unit;
  while (in >> key >> kb >> unit)
    if (key == "MemAvailable:") return kb * 1024;
  return UINT64_MAX;
}

bool TQVXmlDocument::treeFits(uint64_t TreeBytes, uint64_t Available) {
  if (TreeBytes == 0 || TreeBytes <= Available / kTreeDomPerTreeByte) return true;
  if (fDoc) xmlFreeDoc(std::exchange(fDoc, nullptr));
  const uint64_t mb = 1024 * 1024;
  fParseError = {};
  fParseError.ErrorCode = XML_ERR_NO_MEMORY;
  fParseError.Reason =
      "The tree needs about " + std::to_string(TreeBytes * kTreeDomPerTreeByte / mb) +
      " MB of memory to be queried; " + std::to_string(Available / mb) + " MB are available.";
  return false;
}

void TQVXmlDocument::LoadTree(const std::string& FileName, uint64_t Available) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) == 0 && !treeFits(static_cast<uint64_t>(st.st_size), Available))
    return;
  loadFile(FileName, cTreeOptions, false);
  if (fDoc) StripTreeLayout();
}

void TQVXmlDocument::LoadTreeText(std::string_view Data, uint64_t Available) {
  if (!treeFits(Data.size(), Available)) return;
  loadDeclared(
      [&](void* Context, const char* Encoding) {
        return xmlCtxtReadMemory(static_cast<xmlParserCtxtPtr>(Context), Data.data(),
                                 static_cast<int>(Data.size()), nullptr, Encoding, cTreeOptions);
      },
      false, Data, "");
  if (fDoc) StripTreeLayout();
}

// Trees nest thousands of levels deep, so the walk keeps its own stack.
void TQVXmlDocument::StripTreeLayout() {
  xmlNodePtr root = fDoc ? xmlDocGetRootElement(fDoc) : nullptr;
  if (!root) return;
  auto isContainer = [](xmlNodePtr n) {
    return n->type == XML_ELEMENT_NODE && n->name &&
           (xmlStrEqual(n->name, BAD_CAST cRuleElementName) ||
            xmlStrEqual(n->name, BAD_CAST cRootElementName));
  };
  std::vector<xmlNodePtr> stack;
  if (isContainer(root)) stack.push_back(root);
  while (!stack.empty()) {
    xmlNodePtr parent = stack.back();
    stack.pop_back();
    for (xmlNodePtr child = parent->children; child;) {
      xmlNodePtr next = child->next;
      if (child->type == XML_TEXT_NODE && xmlIsBlankNode(child)) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
      } else if (isContainer(child)) {
        stack.push_back(child);
      }
      child = next;
    }
  }
}

std::string TQVXmlDocument::TransformNode(TQVXmlDocument& Stylesheet) {
  xsltSecurityPrefsPtr prefs = securityPrefs();
  if (!fDoc || !Stylesheet.fDoc) throw EQVError("The document is not loaded.");
  TMessages messages;
  TCapture capture(messages);
  auto fail = [&](const char* fallback) {
    std::string text = trimmed(messages.text);
    throw EQVError(text.empty() ? fallback : text);
  };

  // A compiled stylesheet owns its document; one that fails to compile leaves it to us.
  xmlDocPtr styleDoc = std::exchange(Stylesheet.fDoc, nullptr);
  std::unique_ptr<xsltStylesheet, void (*)(xsltStylesheetPtr)> style(
      xsltParseStylesheetDoc(styleDoc), xsltFreeStylesheet);
  if (!style) xmlFreeDoc(styleDoc);
  if (!style || style->errors > 0) fail("The stylesheet cannot be compiled.");

  std::unique_ptr<xsltTransformContext, void (*)(xsltTransformContextPtr)> ctxt(
      xsltNewTransformContext(style.get(), fDoc), xsltFreeTransformContext);
  if (!ctxt) throw std::bad_alloc();
  xsltSetCtxtSecurityPrefs(prefs, ctxt.get());
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> result(
      xsltApplyStylesheetUser(style.get(), fDoc, nullptr, nullptr, nullptr, ctxt.get()),
      xmlFreeDoc);
  if (!result || ctxt->state != XSLT_STATE_OK) fail("The transformation failed.");

  std::string out;
  xmlOutputBufferPtr buffer =
      xmlOutputBufferCreateIO(writeToString, nullptr, &out, xmlFindCharEncodingHandler("UTF-8"));
  if (!buffer) throw std::bad_alloc();
  xsltSaveResultTo(buffer, result.get(), style.get());
  if (xmlOutputBufferClose(buffer) < 0) fail("The transformation output cannot be written.");
  return out;
}
