// The host's two tree consumers: TQVXmlPersistentTree writes XML text into a file in pieces
// of 64 KiB, TQVXmlTransientTree accumulates it in memory. Both emit the same bytes for
// the same calls: 8-bit text, values encoded as character references, CR LF after each end tag.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QVDiskInterface.h"
#include "QVMorvaneIntf.h"

/// The XML value encoding of the consumers, appended to Out: digits and 0x41-0x7E pass, every
/// other character becomes "&#N;". Control bytes that XML 1.0 forbids even as references become
/// the reference of their Control Pictures character (U+2400 + byte), and characters above U+00FF
/// keep their own code point, so the text stays well-formed and loses nothing.
void QVXmlEncodeTreeValue(std::u16string_view Value, std::string& Out);
/// An attribute value as the consumers write it: 8-bit text with only &, < and " escaped.
void QVXmlEncodeTreeAttr(std::u16string_view Value, std::string& Out);

/// What an ASCII character becomes in a value or an attribute value: itself or its reference,
/// at most 8 bytes.
struct TQVXmlAsciiText {
  char Bytes[8];
  unsigned char Size;
};

/// Builds the text of each consumer operation in a buffer of its own and hands it to Write in
/// pieces of up to the buffer's size; reference counted.
class TQVXmlWriterBase : public IQVMorvaneConsumer {
 public:
  QVHResult QueryInterface(const TGUID& IID, void** Obj) override;
  uint32_t AddRef() override { return ++fRefCount; }
  uint32_t Release() noexcept override;

  void AddRaw(const char16_t* Value) override;
  void ElementAtOnce(const char16_t* Name, const char16_t* Value) override;
  void BeginElement(const char16_t* Name) override;
  void BeginElementWithAttr(const char16_t* Name, const char16_t* Attr,
                            const char16_t* AttrValue) override;
  void BeginElementWithAttrs(const char16_t* Name, const char16_t* Attr1,
                             const char16_t* AttrValue1, const char16_t* Attr2,
                             const char16_t* AttrValue2) override;
  void AddValue(const char16_t* Value) override;
  void EndElement(const char16_t* Name) override;

  /// From now on, follows whether the calls make a tree of the plainest shape: the declaration,
  /// then one root "url" in which only "url" and "r" hold elements, and they no text; names
  /// that are ASCII XML names without a prefix, no attribute twice, none named "xmlns...", each
  /// end tag of its start tag's name, no reference to a character XML does not allow. Such a
  /// tree's text is well formed and loads for a query without the checks that a tree file of
  /// unknown making needs (its values may hold any other character: the writer writes them as
  /// references).
  /// With EndNames false the end tags' names are not compared (a load that parses the whole
  /// text finds a wrong one itself): then a text with one is of the plainest shape all the same.
  void FollowShape(bool EndNames = true) {
    fFollow = true;
    fFollowNames = EndNames;
  }
  /// Whether every call since FollowShape() kept the tree of that shape, and the root is closed.
  bool PlainShape() const { return fFollow && fPlain && fSawRoot && fOpenSize == 0; }

 protected:
  /// A writer whose buffer holds Capacity bytes; with EachOperation, every operation's bytes are
  /// handed to Write when it ends (for a creator that reads them at once).
  TQVXmlWriterBase(size_t Capacity, bool EachOperation);
  virtual ~TQVXmlWriterBase() = default;
  /// Stores or writes the next bytes of the text; after StopWriting(), raises.
  virtual void Write(std::string_view Text) = 0;
  /// Hands what the buffer holds to Write.
  void WriteBuffered();
  /// From now on every operation fails in Write (with empty text), without writing anything.
  void StopWriting();
  std::atomic<uint32_t> fRefCount{0};

 private:
  /// Makes room for Bytes more bytes in the buffer (Bytes at most 16).
  void need(size_t Bytes) {
    if (static_cast<size_t>(fEnd - fPos) < Bytes) WriteBuffered();
  }
  void opEnd() {
    if (fEachOperation) WriteBuffered();
  }
  /// Names and raw text: 8-bit host text (UTF-8, escaped bytes as themselves); answers whether
  /// it is an ASCII XML name without a prefix.
  bool putAnsi(const char16_t* S, size_t Len);
  void putBytes(const char* S, size_t Len);
  /// Text of at most cShort ASCII characters, by Table (what a character becomes), when the
  /// buffer has room for it; false, and nothing written, otherwise.
  bool putShort(const char16_t* S, size_t Len, const std::array<TQVXmlAsciiText, 128>& Table);
  void putValue(const char16_t* S, size_t Len);
  void putAttr(const char16_t* S, size_t Len);
  void putReference(uint32_t CodePoint);
  void followBegin(const char16_t* Name, size_t NameLen, bool PlainName, const char16_t* A1,
                   size_t A1Len, bool PlainA1, const char16_t* A2, size_t A2Len, bool PlainA2);
  void followValue(size_t Len);
  void followEnd(const char16_t* Name, size_t Len);
  void followRaw(std::u16string_view Text);

  static constexpr size_t cShort = 32;
  std::unique_ptr<char[]> fBuffer;
  char* fPos;
  char* fEnd;
  bool fEachOperation;
  bool fStopped = false;
  bool fFollow = false;
  bool fFollowNames = true;
  bool fPlain = true;
  bool fSawRoot = false;
  bool fSawRaw = false;
  /// The open elements, each as its name, the name's length and whether it holds elements (1)
  /// or not (0); fOpenSize characters of it are in use.
  std::vector<char16_t> fOpen;
  size_t fOpenSize = 0;
};

/// A buffered output file: bytes collect in a 64 KiB buffer and go to the file when it is full
/// (trees are large: fewer, larger writes).
class TQVBufferedFileStream {
 public:
  static constexpr size_t cBufferSize = 65536;
  TQVBufferedFileStream(int Fd, TQVDiskInterface& Disk) : fFd(Fd), fDisk(Disk) {}
  /// Raises EQVError when the file refuses the bytes.
  void Write(std::string_view Data);
  /// Writes out what the buffer still holds; raises EQVError on failure.
  void Flush();

 private:
  void writeAll(const char* Data, size_t Size);
  int fFd;
  TQVDiskInterface& fDisk;
  size_t fUsed = 0;
  char fBuffer[cBufferSize];
};

/// Writes a tree file. The text goes to a temporary file beside FileName, which replaces
/// FileName only when the last reference is released and every write, the flush and the close
/// succeeded; otherwise it is deleted. So a tree file holds everything that was written to it,
/// or does not exist, and an older tree file stays untouched until the new one is complete.
///
/// The creator finishes the file with Finish(), which reports a failure. Releasing the last
/// reference never throws: a file not finished before is finished then, and a failure at that
/// point leaves no file (and no older one replaced) but is not reported.
class TQVXmlPersistentTree final : public TQVXmlWriterBase {
 public:
  /// Creates the file; raises EQVError with the file system's message if it cannot be created.
  explicit TQVXmlPersistentTree(std::string FileName, TQVDiskInterface& Disk = QVRealDisk());
  TQVXmlPersistentTree(const TQVXmlPersistentTree&) = delete;
  TQVXmlPersistentTree& operator=(const TQVXmlPersistentTree&) = delete;

  /// Flush, close, then put the file in place (or delete it when discarded or incomplete). Raises
  /// EQVError "Unable to write data to file (FileName)." when the file could not be finished.
  /// Nothing can be written afterwards; a second call does nothing.
  void Finish();
  /// Finishes the file, if Finish() did not, when the count reaches zero (see the class comment).
  uint32_t Release() noexcept override;

  const std::string& FileName() const { return fFileName; }
  /// Gives the text up: the release still finishes the file, so a failed flush or close is
  /// reported as always, but then deletes it instead of putting it in place; FileName is left as
  /// it was.
  void Discard() { fDiscarded = true; }
  /// Every later byte of the file, or only the first Bytes of them, is also appended to Text
  /// (for the run's query, which then need not read the file back).
  void KeepText(std::string* Text, size_t Bytes = std::string::npos) {
    WriteBuffered();  // the bytes before go to the file only
    fKept = Text;
    fKeptWritten = Text->size();
    fKeepBytes = Bytes;
  }

 protected:
  void Write(std::string_view Text) override;

 private:
  ~TQVXmlPersistentTree() override;
  /// Flush, close, then rename or delete; answers the message to raise, or empty.
  std::string finish() noexcept;
  /// Writes the kept text that has not gone to the file yet.
  void writeKept();

  std::unique_ptr<TQVBufferedFileStream> fStream;
  int fOriginal = -1;
  bool fIncomplete = false;
  bool fDiscarded = false;
  std::string* fKept = nullptr;
  size_t fKeptWritten = 0;                ///< bytes of the kept text already handed to the stream
  size_t fKeepBytes = std::string::npos;  ///< how many bytes are kept (npos: all)
  std::string fFileName;
  std::string fTempName;
  TQVDiskInterface& fDisk;
};

/// Accumulates the text in memory; the creator reads fData directly.
class TQVXmlTransientTree final : public TQVXmlWriterBase {
 public:
  TQVXmlTransientTree() : TQVXmlWriterBase(1024, true) {}

  std::string fData;

 protected:
  void Write(std::string_view Text) override { fData.append(Text); }
};

/// A string of this thread with the memory of a tree's text given back before (empty, its
/// capacity kept), so that the text of the next tree written on the thread needs no fresh
/// memory: fresh pages cost a fault each, and a growing string copies itself.
std::string QVTakeTreeTextBuffer();
/// Gives a tree's text back for the next QVTakeTreeTextBuffer() of this thread; memory of more
/// than 64 MiB is freed instead.
void QVGiveTreeTextBuffer(std::string Text);
/// The memory a thread's buffer holds beyond this much goes back to the system the next time
/// the thread takes it after QVTrimTreeTextBuffers().
constexpr size_t cTreeTextBufferTrimmed = size_t{4} << 20;
/// Every thread's buffer gives back its memory beyond cTreeTextBufferTrimmed the next time the
/// thread takes it (its room is kept): once a run's largest trees are done, the buffers that
/// held them would hold that memory idle until the run ends.
void QVTrimTreeTextBuffers() noexcept;
