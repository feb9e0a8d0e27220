#include "QVXmlConsumer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>

#include "QVErrors.h"
#include "QVUtility.h"

namespace {

std::u16string_view view(const char16_t* s) {
  return s ? std::u16string_view(s, QVSysStringLen(s)) : std::u16string_view();
}

void appendDecimal(std::string& Out, uint32_t N) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, N);
  Out.append(buf, static_cast<size_t>(r.ptr - buf));
}

void appendReference(std::string& Out, uint32_t CodePoint) {
  Out += "&#";
  appendDecimal(Out, CodePoint);
  Out += ';';
}

/// The code point at I (a surrogate pair counts as one), advancing I past it. A lone surrogate
/// (an escaped byte of a path that is not UTF-8) is no XML character: it reads as U+FFFD.
uint32_t nextCodePoint(std::u16string_view s, size_t& I) {
  uint32_t c = s[I++];
  if (c >= 0xD800 && c <= 0xDBFF && I < s.size() && s[I] >= 0xDC00 && s[I] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (s[I++] - 0xDC00);
  else if (c >= 0xD800 && c <= 0xDFFF)
    c = 0xFFFD;
  return c;
}

/// Names and raw text: 8-bit host text (UTF-8, escaped bytes as themselves).
void appendAnsi(std::string& Out, std::u16string_view s) {
  bool ascii = true;
  for (char16_t c : s)
    if (c >= 0x80) ascii = false;
  if (!ascii) {
    Out += QVWideToAnsi(s.data(), s.size());
    return;
  }
  size_t at = Out.size();
  Out.resize(at + s.size());
  for (size_t i = 0; i < s.size(); ++i) Out[at + i] = static_cast<char>(s[i]);
}

std::string systemMessage(int Errno) { return std::strerror(Errno); }

/// Copies the run of characters from I on that Passes accepts (ASCII only) and answers its end.
template <class TPasses>
size_t copyAsciiRun(std::u16string_view Value, size_t I, std::string& Out, TPasses Passes) {
  size_t run = I;
  while (run < Value.size() && Passes(Value[run])) ++run;
  const size_t at = Out.size();
  Out.resize(at + run - I);
  for (size_t k = I; k < run; ++k) Out[at + k - I] = static_cast<char>(Value[k]);
  return run;
}

bool isNameChar(char16_t C, bool First) {
  if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_') return true;
  return !First && ((C >= '0' && C <= '9') || C == '-' || C == '.');
}

/// An ASCII XML name without a prefix.
bool plainName(std::u16string_view Name) {
  if (Name.empty()) return false;
  for (size_t i = 0; i < Name.size(); ++i)
    if (!isNameChar(Name[i], i == 0)) return false;
  return true;
}

/// Text whose every character a tree's text gives back as one ASCII byte.
bool plainText(std::u16string_view Text) {
  for (char16_t c : Text)
    if (c >= 0x7F || (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)) return false;
  return true;
}

bool isContainerName(std::u16string_view Name) { return Name == u"r" || Name == u"url"; }

}  // namespace

void QVXmlEncodeTreeValue(std::u16string_view Value, std::string& Out) {
  for (size_t i = 0; i < Value.size();) {
    // Most characters of a tree's values pass as they are: take a run of them at once.
    const size_t run = copyAsciiRun(Value, i, Out, [](char16_t c) { return QVIsXmlValueChar(c); });
    if (run > i) {
      i = run;
      continue;
    }
    uint32_t c = nextCodePoint(Value, i);
    if (QVIsXmlValueChar(c))
      Out += static_cast<char>(c);
    else if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)
      appendReference(Out, 0x2400 + c);
    else
      appendReference(Out, c);
  }
}

void QVXmlEncodeTreeAttr(std::u16string_view Value, std::string& Out) {
  for (size_t i = 0; i < Value.size();) {
    // Printable ASCII but & < " passes as it is: take a run of it at once.
    const size_t run = copyAsciiRun(Value, i, Out, [](char16_t c) {
      return c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '"';
    });
    if (run > i) {
      i = run;
      continue;
    }
    uint32_t c = nextCodePoint(Value, i);
    switch (c) {
      case '&':
        Out += "&amp;";
        break;
      case '<':
        Out += "&lt;";
        break;
      case '"':
        Out += "&quot;";
        break;
      default:
        // Characters above 0x7F are written as references, so the tree's bytes stay ASCII
        // whatever reads them.
        if (c < 0x20)
          appendReference(Out, (c == 0x09 || c == 0x0A || c == 0x0D) ? c : 0x2400 + c);
        else if (c >= 0x80)
          appendReference(Out, c);
        else
          Out += static_cast<char>(c);
    }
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

void TQVXmlWriterBase::writeScratch() {
  if (!fScratch.empty()) Write(fScratch);
}

void TQVXmlWriterBase::followRaw(std::u16string_view Text) {
  // The host writes the declaration first; anything else a tree file would read as markup.
  if (fSawRaw || fSawRoot || Text != u"<?xml version=\"1.0\"?>") fPlain = false;
  fSawRaw = true;
}

void TQVXmlWriterBase::followBegin(std::u16string_view Name, std::u16string_view A1,
                                   std::u16string_view V1, std::u16string_view A2,
                                   std::u16string_view V2) {
  if (!plainName(Name)) fPlain = false;
  if (fOpenContainer.empty()) {
    if (fSawRoot || Name != u"url") fPlain = false;
    fSawRoot = true;
  } else if (!fOpenContainer.back()) {
    fPlain = false;  // only r and url hold elements
  }
  fOpenContainer.push_back(isContainerName(Name) ? 1 : 0);
  // The writer leaves out a pair without a name or a value.
  auto attr = [this](std::u16string_view A, std::u16string_view V) {
    if (A.empty() || V.empty()) return;
    if (!plainName(A) || A.substr(0, 5) == u"xmlns" || !plainText(V)) fPlain = false;
  };
  attr(A1, V1);
  attr(A2, V2);
  if (!A1.empty() && !V1.empty() && A1 == A2 && !V2.empty()) fPlain = false;
}

void TQVXmlWriterBase::followValue(std::u16string_view Value) {
  // Text outside the root, or in an element that holds elements (whose white space is layout).
  if (Value.empty()) return;
  if (fOpenContainer.empty() || fOpenContainer.back() || !plainText(Value)) fPlain = false;
}

void TQVXmlWriterBase::followEnd() {
  if (fOpenContainer.empty())
    fPlain = false;
  else
    fOpenContainer.pop_back();
}

void TQVXmlWriterBase::AddRaw(const char16_t* Value) {
  if (fFollow) followRaw(view(Value));
  fScratch.clear();
  appendAnsi(fScratch, view(Value));
  writeScratch();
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
  BeginElementWithAttr(Name, nullptr, nullptr);
}

void TQVXmlWriterBase::BeginElementWithAttr(const char16_t* Name, const char16_t* Attr,
                                            const char16_t* AttrValue) {
  BeginElementWithAttrs(Name, Attr, AttrValue, nullptr, nullptr);
}

void TQVXmlWriterBase::BeginElementWithAttrs(const char16_t* Name, const char16_t* Attr1,
                                             const char16_t* AttrValue1, const char16_t* Attr2,
                                             const char16_t* AttrValue2) {
  const std::u16string_view name = view(Name), a1 = view(Attr1), v1 = view(AttrValue1),
                            a2 = view(Attr2), v2 = view(AttrValue2);
  if (fFollow) followBegin(name, a1, v1, a2, v2);
  fScratch.clear();
  fScratch += '<';
  appendAnsi(fScratch, name);
  auto pair = [this](std::u16string_view a, std::u16string_view v) {
    if (a.empty() || v.empty()) return;
    fScratch += ' ';
    appendAnsi(fScratch, a);
    fScratch += "=\"";
    QVXmlEncodeTreeAttr(v, fScratch);
    fScratch += '"';
  };
  pair(a1, v1);
  pair(a2, v2);
  fScratch += '>';
  writeScratch();
}

void TQVXmlWriterBase::AddValue(const char16_t* Value) {
  const std::u16string_view value = view(Value);
  if (fFollow) followValue(value);
  fScratch.clear();
  QVXmlEncodeTreeValue(value, fScratch);
  writeScratch();
}

void TQVXmlWriterBase::EndElement(const char16_t* Name) {
  const std::u16string_view name = view(Name);
  if (fFollow) followEnd();
  fScratch.clear();
  fScratch += "</";
  appendAnsi(fScratch, name);
  fScratch += ">\r\n";
  writeScratch();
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
    : fFileName(std::move(FileName)), fDisk(Disk) {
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
    if (fKept) writeKept();
    fStream->Flush();
  } catch (...) {
    fIncomplete = true;
    message = failed;
  }
  fStream.reset();
  const bool place = !fIncomplete && !fDiscarded;
  if ((place ? fDisk.PlaceTemp(fOriginal, fTempName, fFileName) : fDisk.Close(fOriginal)) != 0) {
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
