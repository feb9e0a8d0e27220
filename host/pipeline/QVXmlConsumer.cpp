#include "QVXmlConsumer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "QVErrors.h"
#include "QVUtility.h"

namespace {

/// The length of a boundary string, read from its prefix here (the writer takes it for every
/// string of every call).
size_t sysLen(const char16_t* S) {
  if (!S) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(S) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(char16_t);
}

/// Writes N in decimal at P; answers the end.
char* putDecimal(char* P, uint32_t N) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + N % 10);
    N /= 10;
  } while (N);
  while (n) *P++ = digits[--n];
  return P;
}

/// The code point at I (a surrogate pair counts as one), advancing I past it. A lone surrogate
/// (an escaped byte of a path that is not UTF-8) and U+FFFE and U+FFFF (which a UTF-8 source
/// may hold) are no XML characters, not even as references: they read as U+FFFD, so the tree
/// stays one that every XML reader takes.
uint32_t nextCodePoint(const char16_t* S, size_t Len, size_t& I) {
  uint32_t c = S[I++];
  if (c >= 0xD800 && c <= 0xDBFF && I < Len && S[I] >= 0xDC00 && S[I] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (S[I++] - 0xDC00);
  else if ((c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE)
    c = 0xFFFD;
  return c;
}

std::string systemMessage(int Errno) { return std::strerror(Errno); }

using TAsciiTable = std::array<TQVXmlAsciiText, 128>;

TQVXmlAsciiText asciiReference(uint32_t CodePoint) {
  TQVXmlAsciiText t{};
  char* end = t.Bytes;
  *end++ = '&';
  *end++ = '#';
  end = putDecimal(end, CodePoint);
  *end++ = ';';
  t.Size = static_cast<unsigned char>(end - t.Bytes);
  return t;
}

TQVXmlAsciiText asciiItself(char C) {
  TQVXmlAsciiText t{};
  t.Bytes[0] = C;
  t.Size = 1;
  return t;
}

/// Control characters other than tab, line feed and carriage return are no XML characters, not
/// even as references: they are written as their Control Pictures character.
uint32_t referenced(uint32_t C) {
  return C < 0x20 && C != 0x09 && C != 0x0A && C != 0x0D ? 0x2400 + C : C;
}

const TAsciiTable cValueAscii = [] {
  TAsciiTable t{};
  for (uint32_t c = 0; c < 128; ++c)
    t[c] = QVIsXmlValueChar(c) ? asciiItself(static_cast<char>(c)) : asciiReference(referenced(c));
  return t;
}();

const TAsciiTable cAttrAscii = [] {
  TAsciiTable t{};
  for (uint32_t c = 0; c < 128; ++c)
    t[c] = c < 0x20 ? asciiReference(referenced(c)) : asciiItself(static_cast<char>(c));
  auto entity = [&t](char C, const char* Text) {
    TQVXmlAsciiText e{};
    e.Size = static_cast<unsigned char>(std::strlen(Text));
    std::memcpy(e.Bytes, Text, e.Size);
    t[static_cast<unsigned char>(C)] = e;
  };
  entity('&', "&amp;");
  entity('<', "&lt;");
  entity('"', "&quot;");
  return t;
}();

/// By ASCII character: 1 when it may start an XML name without a prefix, 2 when it may follow.
const std::array<unsigned char, 128> cNameClass = [] {
  std::array<unsigned char, 128> t{};
  for (int c = 0; c < 128; ++c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
      t[c] = 3;
    else if ((c >= '0' && c <= '9') || c == '-' || c == '.')
      t[c] = 2;
  }
  return t;
}();

/// Copies Len characters as bytes to P, advancing it; answers the OR of the characters (above
/// ASCII when any is) and ANDs their name classes into Names.
inline char16_t copyName(char*& P, const char16_t* S, size_t Len, unsigned char& Names) {
  char16_t any = 0;
  for (size_t k = 0; k < Len; ++k) {
    const char16_t c = S[k];
    any |= c;
    Names &= cNameClass[c & 0x7F];
    P[k] = static_cast<char>(c);
  }
  P += Len;
  return any;
}

/// Writes Len characters to P by Table (8 bytes of room each), advancing it; answers the OR of
/// the characters.
inline char16_t copyText(char*& P, const char16_t* S, size_t Len, const TAsciiTable& Table) {
  char16_t any = 0;
  for (size_t k = 0; k < Len; ++k) {
    const char16_t c = S[k];
    any |= c;
    const TQVXmlAsciiText& t = Table[c & 0x7F];
    std::memcpy(P, t.Bytes, 8);
    P += t.Size;
  }
  return any;
}

/// Whether a name copied by copyName (nonempty, ASCII) is an XML name without a prefix.
inline bool plainName(const char16_t* S, size_t Len, unsigned char Names) {
  return Len > 0 && (cNameClass[S[0] & 0x7F] & 1) && Names;
}

bool isContainerName(const char16_t* Name, size_t Len) {
  return (Len == 1 && Name[0] == u'r') ||
         (Len == 3 && Name[0] == u'u' && Name[1] == u'r' && Name[2] == u'l');
}

/// Writes Len characters of S with Table, in steps that fit the room Need makes; answers where
/// the first character above ASCII is (Len when there is none).
template <class TNeed>
size_t putAsciiRun(const char16_t* S, size_t I, size_t Len, const TAsciiTable& Table, char*& Pos,
                   const char* End, TNeed Need) {
  while (I < Len) {
    size_t room = static_cast<size_t>(End - Pos) / 8;
    if (room == 0) {
      Need();
      continue;
    }
    const size_t stop = std::min(Len, I + room);
    char* p = Pos;
    for (; I < stop; ++I) {
      const char16_t c = S[I];
      if (c >= 0x80) break;
      const TQVXmlAsciiText& t = Table[c];
      std::memcpy(p, t.Bytes, 8);
      p += t.Size;
    }
    Pos = p;
    if (I < stop) return I;
  }
  return Len;
}

}  // namespace

namespace {

/// The encoding of the writer into a string, for callers outside it.
void encodeInto(std::u16string_view Value, const TAsciiTable& Table, std::string& Out) {
  for (size_t i = 0; i < Value.size();) {
    const char16_t c0 = Value[i];
    if (c0 < 0x80) {
      const TQVXmlAsciiText& t = Table[c0];
      Out.append(t.Bytes, t.Size);
      ++i;
      continue;
    }
    const uint32_t c = nextCodePoint(Value.data(), Value.size(), i);
    char ref[16];
    char* end = ref;
    *end++ = '&';
    *end++ = '#';
    end = putDecimal(end, c);
    *end++ = ';';
    Out.append(ref, static_cast<size_t>(end - ref));
  }
}

}  // namespace

void QVXmlEncodeTreeValue(std::u16string_view Value, std::string& Out) {
  encodeInto(Value, cValueAscii, Out);
}

void QVXmlEncodeTreeAttr(std::u16string_view Value, std::string& Out) {
  encodeInto(Value, cAttrAscii, Out);
}

TQVXmlWriterBase::TQVXmlWriterBase(size_t Capacity, bool EachOperation)
    : fBuffer(new char[Capacity]),
      fPos(fBuffer.get()),
      fEnd(fBuffer.get() + Capacity),
      fEachOperation(EachOperation) {}

void TQVXmlWriterBase::WriteBuffered() {
  const std::string_view text(fBuffer.get(), static_cast<size_t>(fPos - fBuffer.get()));
  // The bytes are given up before Write can fail: a failed write loses them (the file is
  // incomplete anyway) and the next operation starts with an empty buffer.
  fPos = fBuffer.get();
  if (fStopped) {
    Write(std::string_view());
    throw std::logic_error("a tree writer wrote after it was stopped");
  }
  if (!text.empty()) Write(text);
}

void TQVXmlWriterBase::StopWriting() {
  fStopped = true;
  fPos = fEnd = fBuffer.get();
}

void TQVXmlWriterBase::putBytes(const char* S, size_t Len) {
  while (Len > 0) {
    need(1);
    const size_t n = std::min(Len, static_cast<size_t>(fEnd - fPos));
    std::memcpy(fPos, S, n);
    fPos += n;
    S += n;
    Len -= n;
  }
}

bool TQVXmlWriterBase::putAnsi(const char16_t* S, size_t Len) {
  // Nearly every name is short ASCII: copied in one go, checked once at the end.
  if (Len <= cShort && Len <= static_cast<size_t>(fEnd - fPos)) {
    char16_t any = 0;
    unsigned char names = 2;
    for (size_t k = 0; k < Len; ++k) {
      const char16_t c = S[k];
      any |= c;
      names &= cNameClass[c & 0x7F];
      fPos[k] = static_cast<char>(c);
    }
    if (any < 0x80) {
      fPos += Len;
      return Len > 0 && (cNameClass[S[0]] & 1) && names;
    }
  }
  bool plain = Len > 0 && S[0] < 0x80 && (cNameClass[S[0]] & 1);
  size_t i = 0;
  while (i < Len) {
    need(1);
    const size_t stop = std::min(Len, i + static_cast<size_t>(fEnd - fPos));
    char* p = fPos;
    unsigned char names = 2;
    for (; i < stop; ++i) {
      const char16_t c = S[i];
      if (c >= 0x80) break;
      names &= cNameClass[c];
      *p++ = static_cast<char>(c);
    }
    fPos = p;
    plain = plain && names;
    if (i < stop) {
      // Above ASCII: the rest as UTF-8 (a surrogate pair is never split here, its first half
      // being above ASCII too).
      const std::string rest = QVWideToAnsi(S + i, Len - i);
      putBytes(rest.data(), rest.size());
      return false;
    }
  }
  return plain;
}

void TQVXmlWriterBase::putReference(uint32_t CodePoint) {
  // A reference to a character XML does not allow (a control character, half a surrogate pair)
  // makes the text badly formed.
  if (!(CodePoint == 0x09 || CodePoint == 0x0A || CodePoint == 0x0D ||
        (CodePoint >= 0x20 && CodePoint <= 0xD7FF) ||
        (CodePoint >= 0xE000 && CodePoint <= 0xFFFD) ||
        (CodePoint >= 0x10000 && CodePoint <= 0x10FFFF)))
    fPlain = false;
  need(16);
  *fPos++ = '&';
  *fPos++ = '#';
  fPos = putDecimal(fPos, CodePoint);
  *fPos++ = ';';
}

bool TQVXmlWriterBase::putShort(const char16_t* S, size_t Len, const TAsciiTable& Table) {
  if (Len > cShort || Len * 8 > static_cast<size_t>(fEnd - fPos)) return false;
  char16_t any = 0;
  char* p = fPos;
  for (size_t k = 0; k < Len; ++k) {
    const char16_t c = S[k];
    any |= c;
    const TQVXmlAsciiText& t = Table[c & 0x7F];
    std::memcpy(p, t.Bytes, 8);
    p += t.Size;
  }
  if (any >= 0x80) return false;  // written again by the general path
  fPos = p;
  return true;
}

void TQVXmlWriterBase::putValue(const char16_t* S, size_t Len) {
  if (putShort(S, Len, cValueAscii)) return;
  // Most characters are ASCII: each becomes itself or its reference by table, a run at a time.
  for (size_t i = 0; i < Len;) {
    i = putAsciiRun(S, i, Len, cValueAscii, fPos, fEnd, [this] { WriteBuffered(); });
    if (i < Len) putReference(nextCodePoint(S, Len, i));
  }
}

void TQVXmlWriterBase::putAttr(const char16_t* S, size_t Len) {
  if (putShort(S, Len, cAttrAscii)) return;
  for (size_t i = 0; i < Len;) {
    i = putAsciiRun(S, i, Len, cAttrAscii, fPos, fEnd, [this] { WriteBuffered(); });
    // Characters above 0x7F are written as references, so the tree's bytes stay ASCII whatever
    // reads them.
    if (i < Len) putReference(nextCodePoint(S, Len, i));
  }
}

QVHResult TQVXmlWriterBase::QueryInterface(const TGUID& IID, void** Obj) {
  if (!Obj) return QV_E_POINTER;
  *Obj = nullptr;
  if (!(IID == IID_IQVUnknown) && !(IID == IID_IQVMorvaneConsumer)) return QV_E_NOINTERFACE;
  *Obj = static_cast<IQVMorvaneConsumer*>(this);
  AddRef();
  return QV_S_OK;
}

uint32_t TQVXmlWriterBase::Release() noexcept {
  uint32_t n = --fRefCount;
  if (n == 0) delete this;
  return n;
}

void TQVXmlWriterBase::followRaw(std::u16string_view Text) {
  // The host writes the declaration first; anything else a tree file would read as markup.
  if (fSawRaw || fSawRoot || Text != u"<?xml version=\"1.0\"?>") fPlain = false;
  fSawRaw = true;
}

void TQVXmlWriterBase::followBegin(const char16_t* Name, size_t NameLen, bool PlainName,
                                   const char16_t* A1, size_t A1Len, bool PlainA1,
                                   const char16_t* A2, size_t A2Len, bool PlainA2) {
  if (!PlainName) fPlain = false;
  if (fOpenSize == 0) {
    if (fSawRoot || !(NameLen == 3 && isContainerName(Name, NameLen))) fPlain = false;
    fSawRoot = true;
  } else if (!fOpen[fOpenSize - 1]) {
    fPlain = false;  // only r and url hold elements
  }
  // A name too long for its length's place is kept cut short, and its end tag will not match.
  const size_t len = fFollowNames ? std::min<size_t>(NameLen, 0xFFFF) : 0;
  if (fFollowNames && len != NameLen) fPlain = false;
  if (fOpen.size() < fOpenSize + len + 2)
    fOpen.resize(std::max(2 * fOpen.size(), fOpenSize + len + 64));
  // Names are short: copied and compared here rather than by calls.
  char16_t* p = fOpen.data() + fOpenSize;
  for (size_t k = 0; k < len; ++k) p[k] = Name[k];
  p[len] = static_cast<char16_t>(len);
  p[len + 1] = isContainerName(Name, NameLen) ? 1 : 0;
  fOpenSize += len + 2;
  // Only the pairs written count (the length of a pair left out is 0 here).
  auto attr = [this](const char16_t* A, size_t Len, bool Plain) {
    if (Len == 0) return;
    if (!Plain || (Len >= 5 && A[0] == u'x' && std::u16string_view(A, 5) == u"xmlns"))
      fPlain = false;
  };
  attr(A1, A1Len, PlainA1);
  attr(A2, A2Len, PlainA2);
  if (A1Len && A1Len == A2Len && std::u16string_view(A1, A1Len) == std::u16string_view(A2, A2Len))
    fPlain = false;
}

void TQVXmlWriterBase::followValue(size_t Len) {
  // Text outside the root, or in an element that holds elements (whose white space is layout).
  if (Len == 0) return;
  if (fOpenSize == 0 || fOpen[fOpenSize - 1]) fPlain = false;
}

void TQVXmlWriterBase::followEnd(const char16_t* Name, size_t Len) {
  if (fOpenSize == 0) {
    fPlain = false;
    return;
  }
  // An end tag of another name than its start tag's makes the text badly formed.
  const size_t open = fOpen[fOpenSize - 2];
  const size_t from = fOpenSize - 2 - open;
  const char16_t* q = fOpen.data() + from;
  bool same = open == Len;
  for (size_t k = 0; same && k < Len; ++k) same = q[k] == Name[k];
  if (fFollowNames && !same) fPlain = false;
  fOpenSize = from;
}

void TQVXmlWriterBase::AddRaw(const char16_t* Value) {
  const size_t len = sysLen(Value);
  if (fFollow) followRaw(std::u16string_view(Value, len));
  putAnsi(Value, len);
  opEnd();
}

void TQVXmlWriterBase::ElementAtOnce(const char16_t* Name, const char16_t* Value) {
  BeginElement(Name);
  try {
    AddValue(Value);
  } catch (...) {
    EndElement(Name);
    throw;
  }
  EndElement(Name);
}

void TQVXmlWriterBase::BeginElement(const char16_t* Name) {
  BeginElementWithAttrs(Name, nullptr, nullptr, nullptr, nullptr);
}

void TQVXmlWriterBase::BeginElementWithAttr(const char16_t* Name, const char16_t* Attr,
                                            const char16_t* AttrValue) {
  BeginElementWithAttrs(Name, Attr, AttrValue, nullptr, nullptr);
}

void TQVXmlWriterBase::BeginElementWithAttrs(const char16_t* Name, const char16_t* Attr1,
                                             const char16_t* AttrValue1, const char16_t* Attr2,
                                             const char16_t* AttrValue2) {
  const size_t nameLen = sysLen(Name);
  {
    // Nearly always: short ASCII names and values, written in one go when the buffer has room
    // for the longest such start tag; anything else takes the general way below.
    size_t a1 = sysLen(Attr1), v1 = sysLen(AttrValue1), a2 = sysLen(Attr2), v2 = sysLen(AttrValue2);
    if (a1 == 0 || v1 == 0) a1 = v1 = 0;  // a pair without a name or a value is left out
    if (a2 == 0 || v2 == 0) a2 = v2 = 0;
    constexpr size_t cLongest = 2 + cShort + 2 * (4 + cShort + 8 * cShort);
    if (nameLen <= cShort && a1 <= cShort && v1 <= cShort && a2 <= cShort && v2 <= cShort &&
        static_cast<size_t>(fEnd - fPos) >= cLongest) {
      char* p = fPos;
      unsigned char nameClass = 2, a1Class = 2, a2Class = 2;
      *p++ = '<';
      char16_t any = copyName(p, Name, nameLen, nameClass);
      auto pair = [&p, &any](const char16_t* A, size_t ALen, const char16_t* V, size_t VLen,
                             unsigned char& Class) {
        if (ALen == 0) return;
        *p++ = ' ';
        any |= copyName(p, A, ALen, Class);
        *p++ = '=';
        *p++ = '"';
        any |= copyText(p, V, VLen, cAttrAscii);
        *p++ = '"';
      };
      pair(Attr1, a1, AttrValue1, v1, a1Class);
      pair(Attr2, a2, AttrValue2, v2, a2Class);
      *p++ = '>';
      if (any < 0x80) {
        fPos = p;
        if (fFollow)
          followBegin(Name, nameLen, plainName(Name, nameLen, nameClass), Attr1, a1,
                      plainName(Attr1, a1, a1Class), Attr2, a2, plainName(Attr2, a2, a2Class));
        opEnd();
        return;
      }
    }
  }
  need(1);
  *fPos++ = '<';
  const bool nameIsPlain = putAnsi(Name, nameLen);
  // The writer leaves out a pair without a name or a value.
  auto pair = [this](const char16_t* A, const char16_t* V, size_t& ALen, bool& Plain) {
    ALen = sysLen(A);
    const size_t vLen = sysLen(V);
    if (ALen == 0 || vLen == 0) {
      ALen = 0;
      return;
    }
    need(1);
    *fPos++ = ' ';
    Plain = putAnsi(A, ALen);
    need(2);
    *fPos++ = '=';
    *fPos++ = '"';
    putAttr(V, vLen);
    need(1);
    *fPos++ = '"';
  };
  size_t a1Len = 0, a2Len = 0;
  bool plainA1 = true, plainA2 = true;
  pair(Attr1, AttrValue1, a1Len, plainA1);
  pair(Attr2, AttrValue2, a2Len, plainA2);
  need(1);
  *fPos++ = '>';
  if (fFollow)
    followBegin(Name, nameLen, nameIsPlain, Attr1, a1Len, plainA1, Attr2, a2Len, plainA2);
  opEnd();
}

void TQVXmlWriterBase::AddValue(const char16_t* Value) {
  const size_t len = sysLen(Value);
  if (fFollow) followValue(len);
  putValue(Value, len);
  opEnd();
}

void TQVXmlWriterBase::EndElement(const char16_t* Name) {
  const size_t len = sysLen(Name);
  if (fFollow) followEnd(Name, len);
  if (len <= cShort && static_cast<size_t>(fEnd - fPos) >= cShort + 5) {
    char* p = fPos;
    unsigned char names = 2;
    p[0] = '<';
    p[1] = '/';
    p += 2;
    if (copyName(p, Name, len, names) < 0x80) {
      p[0] = '>';
      p[1] = '\r';
      p[2] = '\n';
      fPos = p + 3;
      opEnd();
      return;
    }
  }
  need(2);
  *fPos++ = '<';
  *fPos++ = '/';
  putAnsi(Name, len);
  need(3);
  *fPos++ = '>';
  *fPos++ = '\r';
  *fPos++ = '\n';
  opEnd();
}

void TQVBufferedFileStream::writeAll(const char* Data, size_t Size) {
  while (Size > 0) {
    ssize_t n = fDisk.Write(fFd, Data, Size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EQVError("Stream write error (" + systemMessage(n < 0 ? errno : ENOSPC) + ").");
    Data += n;
    Size -= static_cast<size_t>(n);
  }
}

void TQVBufferedFileStream::Write(std::string_view Data) {
  // A piece of half the buffer or more goes out as it is when nothing waits before it.
  if (fUsed == 0 && Data.size() >= cBufferSize / 2) {
    writeAll(Data.data(), Data.size());
    return;
  }
  if (fUsed + Data.size() <= cBufferSize) {
    std::memcpy(fBuffer + fUsed, Data.data(), Data.size());
    fUsed += Data.size();
    return;
  }
  Flush();
  if (Data.size() >= cBufferSize) {
    writeAll(Data.data(), Data.size());
  } else {
    std::memcpy(fBuffer, Data.data(), Data.size());
    fUsed = Data.size();
  }
}

void TQVBufferedFileStream::Flush() {
  size_t n = fUsed;
  fUsed = 0;  // a failed flush drops the bytes: the file is incomplete either way
  writeAll(fBuffer, n);
}

TQVXmlPersistentTree::TQVXmlPersistentTree(std::string FileName, TQVDiskInterface& Disk)
    : TQVXmlWriterBase(TQVBufferedFileStream::cBufferSize, false),
      fFileName(std::move(FileName)),
      fDisk(Disk) {
  fOriginal = fDisk.CreateReplacement(fFileName, fTempName, 0666 & ~QVProcessUmask());
  if (fOriginal < 0)
    throw EQVError("Cannot create file \"" + fFileName + "\". " + systemMessage(errno) + ".");
  try {
    fStream = std::make_unique<TQVBufferedFileStream>(fOriginal, fDisk);
  } catch (...) {
    fDisk.Close(fOriginal);
    if (!fTempName.empty()) fDisk.Unlink(fTempName.c_str());
    throw;
  }
}

TQVXmlPersistentTree::~TQVXmlPersistentTree() {
  if (fOriginal >= 0) finish();
}

void TQVXmlPersistentTree::Write(std::string_view Text) {
  if (!fStream) throw EQVError("Unable to write data to file (" + fFileName + ").");
  try {
    if (!fKept) {
      fStream->Write(Text);
      return;
    }
    if (fKeepBytes != std::string::npos) {
      // Only the first bytes are kept: all go to the file as they come.
      const size_t kept = fKept->size() - fKeptWritten;
      if (kept < fKeepBytes) fKept->append(Text.substr(0, fKeepBytes - kept));
      fStream->Write(Text);
      return;
    }
    // The kept text is the file's bytes: they go out from it in whole buffers' worth, with no
    // second copy through the stream's buffer.
    fKept->append(Text);
    if (fKept->size() - fKeptWritten >= TQVBufferedFileStream::cBufferSize) writeKept();
  } catch (...) {
    fIncomplete = true;
    throw;
  }
}

void TQVXmlPersistentTree::writeKept() {
  const size_t from = fKeptWritten;
  fKeptWritten = fKept->size();  // a failed write drops the bytes: the file is incomplete anyway
  fStream->Write(std::string_view(*fKept).substr(from));
}

std::string TQVXmlPersistentTree::finish() noexcept {
  std::string message;
  const std::string failed = "Unable to write data to file (" + fFileName + ").";
  try {
    WriteBuffered();
    if (fKept && fKeepBytes == std::string::npos) writeKept();
    fStream->Flush();
  } catch (...) {
    fIncomplete = true;
    message = failed;
  }
  fStream.reset();
  StopWriting();
  const bool place = !fIncomplete && !fDiscarded;
  if ((place ? fDisk.PlaceTemp(fOriginal, fTempName, fFileName)
             : fDisk.DropTemp(fOriginal, fTempName, fFileName)) != 0) {
    fIncomplete = true;
    message = failed;
  }
  fOriginal = -1;
  // An unnamed file went with its descriptor.
  if ((fIncomplete || fDiscarded) && !fTempName.empty() && fDisk.Unlink(fTempName.c_str()) != 0 &&
      errno != ENOENT)
    message = systemMessage(errno) + ".";
  return message;
}

void TQVXmlPersistentTree::Finish() {
  if (fOriginal < 0) return;
  std::string message = finish();
  if (!message.empty()) throw EQVError(message);
}

uint32_t TQVXmlPersistentTree::Release() noexcept {
  uint32_t n = --fRefCount;
  if (n == 0) delete this;  // the destructor finishes an unfinished file
  return n;
}

namespace {
thread_local std::string tTreeTextBuffer;
std::atomic<unsigned> gTrimRequests{0};
thread_local unsigned tTrimsDone = 0;

/// Gives back the whole pages of the buffer's room beyond its first cTreeTextBufferTrimmed
/// bytes; they read as zeros when touched again, and nothing reads what the room held.
void trimBuffer(std::string& Text) noexcept {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(Text.data());
  const uintptr_t from = (start + cTreeTextBufferTrimmed + page - 1) / page * page;
  const uintptr_t to = (start + Text.capacity()) / page * page;
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}
}  // namespace

void QVTrimTreeTextBuffers() noexcept { gTrimRequests.fetch_add(1, std::memory_order_relaxed); }

std::string QVTakeTreeTextBuffer() {
  std::string text = std::move(tTreeTextBuffer);
  tTreeTextBuffer = std::string();
  text.clear();
  const unsigned requests = gTrimRequests.load(std::memory_order_relaxed);
  if (tTrimsDone != requests) {
    tTrimsDone = requests;
    trimBuffer(text);
  }
  // Room for all but the largest trees, as address space only: a block this large is mapped
  // for itself (a run's threads map blocks from this size on), so its pages are touched as the
  // texts need them, and the thread that ends unmaps them, rather than leaving them free in its
  // heap for the end of the run.
  constexpr size_t cRoom = size_t{32} << 20;
  if (text.capacity() < cRoom) text.reserve(cRoom);
  return text;
}

void QVGiveTreeTextBuffer(std::string Text) {
  if (Text.capacity() > (size_t{64} << 20) || Text.capacity() <= tTreeTextBuffer.capacity()) return;
  tTreeTextBuffer = std::move(Text);
}
