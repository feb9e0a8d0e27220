/*
 * Saves a document object to a tagged binary format and builds it back, driven by the property
 * tables and without code for single classes. Writing and reading are two matching recursions:
 * each object is framed by begin, class and end records, a bag adds a count and then its elements,
 * and properties follow in SortedProperties order. Both sides must keep the same order, since a
 * file holds no index. When an expected record is absent, the reader goes back to where it stood
 * and asks the value provider before giving up. The streamer keeps its buffer, position and
 * provider in members, so one instance handles one operation at a time.
 */
#include "QVObjects.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// These two values frame each object. The reader compares them to notice that it has lost its
// place.
constexpr int32_t kBeginMarker = 0x1234;
constexpr int32_t kEndMarker = 0x4321;

/// The least number of bytes one bag element takes in a file: two string records for a row of
/// the data bag, a begin marker, a class check and an end marker for an element object.
constexpr size_t kMinRowBytes = size_t{2} * 8;
// An integer record takes 4 bytes of tag, 4 of length, the name and 4 of value. "begin" and
// "class" have five letters and need 17 bytes each, "end" needs 15, so an element takes at least
// 49. An empty string record is just tag and length, 8 bytes.
constexpr size_t kMinElementBytes = 17 + 17 + 15;

[[noreturn]] void raiseReadError() { throw EQVError("Stream read error."); }

// Parses into 64 bits first, so that a value such as 2147483648 can be seen to be out of range
// instead of being cut. An empty string needs its own test because strtoll stops at its terminator
// and looks successful. "12x" is refused because parsing stops at the x. errno is cleared because
// strtoll does not reset it on success.
int32_t toInteger(const std::string& Value) {
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(Value.c_str(), &end, 10);
  if (Value.empty() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
    throw EQVError("'" + Value + "' is not a valid integer value.");
  return static_cast<int32_t>(v);
}

// Follows the same pattern as toInteger: the whole text must be used up, and a value such as 1e999
// is refused through ERANGE.
double toFloat(const std::string& Value) {
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(Value.c_str(), &end);
  if (Value.empty() || *end != '\0' || errno == ERANGE)
    throw EQVError("'" + Value + "' is not a valid floating point value.");
  return v;
}

// Writes the low byte first whatever the byte order of the machine: 0x1234 becomes 34 12 00 00.
void appendU32(std::string& Out, uint32_t Value) {
  char b[4] = {static_cast<char>(Value & 0xFF), static_cast<char>((Value >> 8) & 0xFF),
               static_cast<char>((Value >> 16) & 0xFF), static_cast<char>((Value >> 24) & 0xFF)};
  Out.append(b, 4);
}

// Each byte is widened to unsigned before the shift. As a plain int, a top byte of 128 or more
// shifted by 24 would not fit.
uint32_t decodeU32(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

bool isStreamed(const TQVPropInfo& Prop) { return Prop.Kind != TQVPropKind::Foreign; }

}  // namespace

// Adds up the byte values, so "int" gives 105 + 110 + 116 = 331. The order of letters does not
// count, and different names can share a sum. The cast keeps bytes above 127 positive on platforms
// where char is signed. Files contain these sums, so the formula must not change.
uint32_t GetAliashHash(std::string_view Name) {
  uint32_t sum = 0;
  for (char c : Name) sum += static_cast<unsigned char>(c);
  return sum;
}

// Answers each request with "0". A missing integer becomes 0, a missing Boolean false, a missing
// count an empty bag, and a missing string the text "0". Missing begin, class and end records are
// accepted too.
bool QVOptionsValueProvider(const std::string&, TCodeGenBase*, std::string& Value) {
  Value = "0";
  return true;
}

void TQVObjectStreamer::SaveObjectToFile(const std::string& FileName, const std::string&,
                                         TCodeGenBase& AObject) {
  // The object is turned into bytes completely before the file is touched, so an exception on the
  // way leaves the old file as it was.
  std::string bytes = SaveObjectToBytes(AObject);
  QVSaveFileAtomically(FileName, bytes, fDisk);
}

std::string TQVObjectStreamer::SaveObjectToBytes(TCodeGenBase& AObject) {
  // An earlier save that ended in an exception may have left bytes behind.
  fOutput.clear();
  WriteStringRecord("header", cQVFileSignature);
  WriteExecute(AObject);
  return std::move(fOutput);
}

// The layout is tag, length, bytes. The alias itself is not stored, just its sum, so a reader has
// to know which alias to expect.
void TQVObjectStreamer::WriteStringRecord(std::string_view Alias, std::string_view Value) {
  appendU32(fOutput, GetAliashHash(Alias));
  appendU32(fOutput, static_cast<uint32_t>(Value.size()));
  fOutput.append(Value);
}

// Here the string record's value is the property name, and the number follows it. Integer names
// can therefore be compared in full on reading. MaxErrors takes 4 + 4 + 9 + 4 = 21 bytes.
void TQVObjectStreamer::WriteInteger(std::string_view Name, int32_t Value) {
  WriteStringRecord("int", Name);
  appendU32(fOutput, static_cast<uint32_t>(Value));
}

// Stores the exact bit pattern, low half first, so a value comes back unchanged, without rounding
// through text.
void TQVObjectStreamer::WriteFloat(std::string_view Name, double Value) {
  WriteStringRecord("float", Name);
  uint64_t bits;
  std::memcpy(&bits, &Value, sizeof bits);
  appendU32(fOutput, static_cast<uint32_t>(bits & 0xFFFFFFFFu));
  appendU32(fOutput, static_cast<uint32_t>(bits >> 32));
}

void TQVObjectStreamer::WriteExecute(TCodeGenBase& AObject) {
  WriteInteger("begin", kBeginMarker);
  WriteInteger("class", static_cast<int32_t>(GetAliashHash(AObject.ClassName())));
  if (auto* bag = dynamic_cast<TCodeGenBag*>(&AObject)) {
    WriteInteger("count", bag->Count());
    // The bag describes its current element, so moving it and writing its properties again
    // produces the next one. Saving leaves the bag at its end; a caller that needs the old
    // position must restore it.
    for (bag->First(); !bag->Eol(); bag->Next()) WriteProperties(*bag);
  } else {
    WriteProperties(AObject);
  }
  WriteInteger("end", kEndMarker);
}

void TQVObjectStreamer::WriteProperties(TCodeGenBase& AObject) {
  for (const TQVPropInfo* prop : AObject.ClassType().SortedProperties) {
    switch (prop->Kind) {
      case TQVPropKind::String:
        WriteStringRecord(prop->Name, prop->GetString(AObject));
        break;
      case TQVPropKind::Integer:
      case TQVPropKind::Boolean:
        WriteInteger(prop->Name, prop->GetInteger(AObject));
        break;
      case TQVPropKind::Float:
        WriteFloat(prop->Name, prop->GetFloat(AObject));
        break;
      case TQVPropKind::Class:
        // A null sub-object writes nothing at all, and ReadProperties skips a null one in the same
        // way, so the two stay in step.
        if (TCodeGenBase* sub = prop->GetObject(AObject)) WriteExecute(*sub);
        break;
      case TQVPropKind::Foreign:
        break;
    }
  }
}

std::unique_ptr<TCodeGenBase> TQVObjectStreamer::LoadObjectFromFile(
    const std::string& FileName, const std::string&, TQVObjectStreamerValueProvider ValueProvider,
    TCodeGenBase* Owner, const TCodeGenClass& AClass) {
  // The whole file is read at once: nobody can change it under the reader, and every record
  // is checked against the bytes that are really there.
  std::string bytes = QVReadWholeFile(FileName);
  return LoadObjectFromBytes(bytes, std::move(ValueProvider), Owner, AClass);
}

std::unique_ptr<TCodeGenBase> TQVObjectStreamer::LoadObjectFromBytes(
    std::string_view Bytes, TQVObjectStreamerValueProvider ValueProvider, TCodeGenBase* Owner,
    const TCodeGenClass& AClass) {
  fValueProvider = std::move(ValueProvider);
  fInput = Bytes;
  fPos = 0;
  // At the smallest row size of 16 bytes, a file of 160 bytes can hold at most 10 elements in all
  // its bags together.
  fElementBudget = Bytes.size() / kMinRowBytes;
  std::unique_ptr<TCodeGenBase> object = AClass.Create(Owner);
  try {
    ReadHeader();
    ReadExecute(*object);
  } catch (...) {
    // A partly filled object is never handed out. The provider and the view of the caller's bytes
    // are dropped on this path and on the normal one, since neither may be used after the call.
    object.reset();
    fValueProvider = nullptr;
    fInput = {};
    throw;
  }
  fValueProvider = nullptr;
  fInput = {};
  return object;
}

void TQVObjectStreamer::ReadBytes(void* Data, size_t Size) {
  // Compares with what is left instead of adding Size to the position, so a huge size cannot
  // overflow the sum.
  if (Remaining() < Size) raiseReadError();
  std::memcpy(Data, fInput.data() + fPos, Size);
  fPos += Size;
}

// A different tag is not an error: the position goes back and false is returned, so the caller can
// ask the provider. Running out of bytes or a length beyond the end raises an error instead, so
// the provider is not asked at the end of the file.
bool TQVObjectStreamer::TryReadString(std::string_view Alias, std::string& Value) {
  size_t start = fPos;
  unsigned char b[4];
  ReadBytes(b, 4);
  if (decodeU32(b) != GetAliashHash(Alias)) {
    fPos = start;
    return false;
  }
  ReadBytes(b, 4);
  uint32_t length = decodeU32(b);
  if (length > Remaining()) raiseReadError();  // checked before anything is allocated
  Value.assign(fInput.data() + fPos, length);
  fPos += length;
  return true;
}

bool TQVObjectStreamer::TryReadInteger(std::string_view Name, int32_t& Value) {
  size_t start = fPos;
  std::string name;
  if (!TryReadString("int", name) || name != Name) {
    // TryReadString may already have consumed the name of another property, so the position goes
    // back to before the whole record. Value is left untouched in that case.
    fPos = start;
    return false;
  }
  unsigned char b[4];
  ReadBytes(b, 4);
  Value = static_cast<int32_t>(decodeU32(b));
  return true;
}

bool TQVObjectStreamer::AskProvider(const std::string& Alias, TCodeGenBase* AObject,
                                    std::string& Value) {
  return fValueProvider && fValueProvider(Alias, AObject, Value);
}

// The file comes first, then the provider; if neither has a value the load fails. ReadInteger and
// ReadFloat keep the same order.
std::string TQVObjectStreamer::ReadString(const std::string& Alias, TCodeGenBase* AObject) {
  std::string value;
  if (TryReadString(Alias, value)) return value;
  if (AskProvider(Alias, AObject, value)) return value;
  throw EQVError("Unable to read value of string property (" + Alias + ").");
}

int32_t TQVObjectStreamer::ReadInteger(const std::string& Name, TCodeGenBase* AObject) {
  int32_t value = 0;
  if (TryReadInteger(Name, value)) return value;
  std::string supplied;
  if (AskProvider(Name, AObject, supplied)) return toInteger(supplied);
  throw EQVError("Unable to read value of integer property (" + Name + ").");
}

double TQVObjectStreamer::ReadFloat(const std::string& Name, TCodeGenBase* AObject) {
  size_t start = fPos;
  std::string name;
  if (TryReadString("float", name) && name == Name) {
    unsigned char b[8];
    ReadBytes(b, 8);
    uint64_t bits =
        static_cast<uint64_t>(decodeU32(b)) | (static_cast<uint64_t>(decodeU32(b + 4)) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // Reached when the record is of another kind or carries another name; it is put back for whoever
  // expects it.
  fPos = start;
  std::string supplied;
  if (AskProvider(Name, AObject, supplied)) return toFloat(supplied);
  throw EQVError("Unable to read value of float property (" + Name + ").");
}

void TQVObjectStreamer::ReadHeader() {
  // No object is involved yet, so a provider receives null here. Whatever it supplies must still
  // equal the signature.
  std::string signature = ReadString("header", nullptr);
  if (signature != cQVFileSignature) throw EQVError("Invalid file signature (" + signature + ").");
}

void TQVObjectStreamer::ReadBegin(TCodeGenBase& AObject) {
  std::string ignored;
  int32_t value = 0;
  size_t start = fPos;
  if (!TryReadInteger("begin", value) || value != kBeginMarker) {
    // A missing record and a wrong value are treated alike: the record stays unread, and the
    // provider may agree to go on without it. Just its yes or no counts; the text it returns is
    // ignored.
    fPos = start;
    if (!AskProvider("begin", &AObject, ignored))
      throw EQVError("Error reading object (" + AObject.ClassName() + ").");
  }
  start = fPos;
  if (!TryReadInteger("class", value) ||
      static_cast<uint32_t>(value) != GetAliashHash(AObject.ClassName())) {
    fPos = start;
    if (!AskProvider("class", &AObject, ignored))
      throw EQVError("Unable to find object class (" + AObject.ClassName() + ").");
  }
}

void TQVObjectStreamer::ReadEnd(TCodeGenBase& AObject) {
  std::string ignored;
  int32_t value = 0;
  size_t start = fPos;
  if (!TryReadInteger("end", value) || value != kEndMarker) {
    fPos = start;
    if (!AskProvider("end", &AObject, ignored))
      throw EQVError("Error reading object (" + AObject.ClassName() + ").");
  }
}

void TQVObjectStreamer::ReadExecute(TCodeGenBase& AObject) {
  ReadBegin(AObject);
  if (auto* bag = dynamic_cast<TCodeGenBag*>(&AObject)) {
    int32_t count = ReadInteger("count", bag);
    // A count the rest of the file cannot hold is corrupt; refusing it here also keeps a value
    // provider from conjuring up billions of elements out of nothing.
    bool objects = false;
    for (const TQVPropInfo* prop : bag->ClassType().SortedProperties)
      objects = objects || prop->Kind == TQVPropKind::Class;
    // A bag with an element object needs 49 bytes per element, one with plain rows 16. With 100
    // bytes left, counts up to 2 or 6 pass. The test below divides instead of multiplying, so a
    // large count cannot overflow, and negative counts are refused before the cast.
    size_t least = objects ? kMinElementBytes : kMinRowBytes;
    if (count < 0 || static_cast<size_t>(count) > Remaining() / least) raiseReadError();
    // The elements of all bags together take their bytes from the one file. Without this, a
    // provider that conjures elements out of nothing lets every conjured element's own bag claim
    // the rest of the file again, and a small file asks for millions of objects.
    if (static_cast<size_t>(count) > fElementBudget) raiseReadError();
    fElementBudget -= static_cast<size_t>(count);
    // Elements are added behind the last one, which keeps them in file order. Next() must come
    // before ReadProperties, which fills whatever element is current.
    bag->Last();
    for (int32_t i = 0; i < count; ++i) {
      bag->InsertEmptyAfter();
      bag->Next();
      ReadProperties(*bag);
    }
  } else {
    ReadProperties(AObject);
  }
  ReadEnd(AObject);
}

void TQVObjectStreamer::ReadProperties(TCodeGenBase& AObject) {
  for (const TQVPropInfo* prop : AObject.ClassType().SortedProperties) {
    if (!isStreamed(*prop)) continue;
    switch (prop->Kind) {
      case TQVPropKind::String:
        prop->SetString(AObject, ReadString(prop->Name, &AObject));
        break;
      case TQVPropKind::Integer:
      case TQVPropKind::Boolean:
        // Values go in through the setters, so loading marks an object dirty wherever a value
        // differs from its default.
        prop->SetInteger(AObject, ReadInteger(prop->Name, &AObject));
        break;
      case TQVPropKind::Float:
        prop->SetFloat(AObject, ReadFloat(prop->Name, &AObject));
        break;
      case TQVPropKind::Class:
        if (TCodeGenBase* sub = prop->GetObject(AObject)) ReadExecute(*sub);
        break;
      case TQVPropKind::Foreign:
        break;
    }
  }
}
