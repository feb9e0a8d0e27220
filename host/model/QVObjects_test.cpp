/*
 * Drives TQVObjectStreamer from small hand-built document trees to bytes or files and back,
 * comparing the results with hand-written bytes, exact error texts and the original trees.
 * Builders near the top and in the middle make a plain workspace and two richly filled trees,
 * which the later tests save, edit as byte strings and load again. Failed saves are produced by
 * disk classes passed to the streamer, and by a tiny file system mounted in a child process. Tests
 * that touch the disk each work in their own TempDir, so they share no files and need no order
 * among themselves.
 */
#include "QVObjects.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "QVObjectSchema.h"

namespace {

// With its braces the text is 38 characters long, which is the 26 00 00 00 length written before
// it in exampleBytes. A text of another length would change that field, the 286 byte total and the
// later offsets the tests use.
const std::string kGuid = "{11111111-2222-3333-4444-555555555555}";

/// Bytes from hexadecimal pairs; other characters are ignored.
std::string hex(const std::string& Text) {
  // Only the digits and the capitals A to F count, so a lower case pair such as "4b" loses its b
  // and shifts what follows. A single digit left over at the end is dropped.
  std::string out;
  int pending = -1;
  for (char c : Text) {
    // The value is -1 for anything that is not a digit, which the next line uses to skip blanks
    // between pairs.
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    if (pending < 0) {
      pending = v;
    } else {
      // The first digit of a pair is the high half: "4B" gives 4 * 16 + 11 = 75.
      out += static_cast<char>(pending * 16 + v);
      pending = -1;
    }
  }
  return out;
}

// Description and the project list stay untouched, so the saved file also shows an empty string
// record and a bag with a count of 0. exampleBytes spells out this same tree, and the two must
// change together.
std::unique_ptr<TAWorkspace> exampleWorkspace() {
  auto ws = std::make_unique<TAWorkspace>(nullptr);
  ws->GetAWorkspace()->SetName("W");
  ws->GetAWorkspace()->SetUrl("a.mws");
  ws->GetAWorkspace()->SetWorkspaceGuid(kGuid);
  return ws;
}

/// The 286 bytes of the workspace W stored as a.mws, one table row per line.
std::string exampleBytes() {
  // An integer record is the hash of "int" (4B 01 = 331), the length of the name, the name and a
  // four byte value. For "begin" that makes 4 + 4 + 5 + 4 = 17 bytes with the value at offset 13;
  // "end" takes 15 bytes with its value at offset 11. The mutation tests rely on these distances.
  const std::string begin = hex("4B 01 00 00 05 00 00 00 62 65 67 69 6E 34 12 00 00");
  const std::string end = hex("4B 01 00 00 03 00 00 00 65 6E 64 21 43 00 00");
  // A string record has no name in it, only the hash of its alias, a length and the bytes: Name =
  // "W" is 81 01 (385), the length 1 and 57, nine bytes in all. Class records hold the hash of the
  // class name, so 44 04 is 1092 for TAWorkspace. The number at the right of a row is the offset
  // where that row begins.
  return hex("69 02 00 00 26 00 00 00") + "{8CE5512A-8121-431B-8651-9774715B5125}" +  //
         begin +                                                                      // 002E
         hex("4B 01 00 00 05 00 00 00 63 6C 61 73 73 44 04 00 00") +                  // 003F
         begin +                                                                      // 0050
         hex("4B 01 00 00 05 00 00 00 63 6C 61 73 73 2E 08 00 00") +                  // 0061
         hex("4B 01 00 00 05 00 00 00 63 6F 75 6E 74 00 00 00 00") +                  // 0072
         end +                                                                        // 0083
         begin +                                                                      // 0092
         hex("4B 01 00 00 05 00 00 00 63 6C 61 73 73 93 08 00 00") +                  // 00A3
         hex("84 04 00 00 00 00 00 00") +                                             // 00B4
         hex("81 01 00 00 01 00 00 00 57") +                                          // 00BC
         hex("33 01 00 00 05 00 00 00 61 2E 6D 77 73") +                              // 00C5
         hex("38 05 00 00 26 00 00 00") + kGuid +                                     // 00D2
         end +                                                                        // 0100
         end;                                                                         // 010F
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the calling test.
std::string readFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates in place and closes the stream on return, so the content can be read back by the next
// statement. An existing file keeps its mode.
void writeFile(const std::string& Path, const std::string& Data) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << Data;
}

/// A folder of its own under the temp folder, removed with its files afterwards.
class TempDir {
 public:
  // mkdtemp replaces the six X characters inside the string it is given, hence the modifiable
  // pattern.data(). The name is appended to the temp folder without a separator, so that text has
  // to bring its own slash at the end.
  TempDir() {
    std::string pattern = QVGetTempFolder() + "qvobjects-XXXXXX";
    fPath = ::mkdtemp(pattern.data());
  }
  // The shell does the recursive delete, which also takes subfolders such as the mount point of
  // the full disk test. The quotes keep blanks in the path together.
  ~TempDir() { std::system(("rm -rf '" + fPath + "'").c_str()); }
  std::string File(const std::string& Name) const { return fPath + "/" + Name; }
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};

// Catches EQVError alone; an exception of another type leaves the helper and fails the running
// test. The text "(no error)" makes an action that wrongly succeeds show up as a plain mismatch in
// EXPECT_EQ.
std::string errorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EQVError& e) {
    return e.what();
  }
  return "(no error)";
}

// The downcast holds because the object was requested with TAWorkspace::ClassInfo(). Without a
// Provider a missing record is an error, which is what the failure tests want.
std::unique_ptr<TAWorkspace> loadWorkspace(const std::string& Bytes,
                                           TQVObjectStreamerValueProvider Provider = nullptr) {
  TQVObjectStreamer streamer;
  auto object =
      streamer.LoadObjectFromBytes(Bytes, std::move(Provider), nullptr, TAWorkspace::ClassInfo());
  return std::unique_ptr<TAWorkspace>(static_cast<TAWorkspace*>(object.release()));
}

}  // namespace

// The hash is a plain sum, so "int" is 105 + 110 + 116 = 331, and different names can share one:
// "float" and "class" both give 534. Reading therefore cannot tell names apart by hash alone, and
// integer and float records carry their name as text too.
TEST(QVObjectsTest, AliasHashesOfTheFormat) {
  const std::map<std::string, uint32_t> hashes = {
      {"header", 617},       {"int", 331}, {"float", 534},          {"begin", 517},
      {"class", 534},        {"end", 311}, {"count", 553},          {"Name", 385},
      {"Description", 1156}, {"Url", 307}, {"WorkspaceGuid", 1336}, {"TAWorkspace", 1092}};
  for (const auto& [name, hash] : hashes) EXPECT_EQ(hash, GetAliashHash(name)) << name;
  EXPECT_EQ(0u, GetAliashHash(""));
  // Two bytes of 255 must add up to 510. Where char is signed, adding them unconverted would count
  // each as -1.
  EXPECT_EQ(255u * 2, GetAliashHash("\xFF\xFF"));  // bytes count unsigned
}

// Every document class with the hash of its name and its properties in file order.
TEST(QVObjectsTest, ClassHashesAndFilePropertyOrder) {
  struct Row {
    const char* ClassName;
    uint32_t Hash;
    const char* Properties;
  };
  // The hash column is what lands in a file as the class record, and the property column is the
  // order in which records are written and expected. Changing either for an existing class makes
  // files already saved unreadable, because reading is sequential.
  const Row table[] = {
      {"TAOptions", 897, "AGeneral, AInterface, APackages, AQueries, ATmpls"},
      {"TAOptions_AInterface", 1970, "MainWindow, ShowStatusBar, ShowToolBar"},
      {"TAOptions_AInterface_MainWindow", 3086, "Height, Left, State, Top, Width"},
      {"TAOptions_AGeneral", 1759, "AWorkspaceLinks, TempFolder"},
      {"TAOptions_AGeneral_AWorkspaceLinks", 3375, "AWorkspaceLink"},
      {"TAOptions_AGeneral_AWorkspaceLinks_AWorkspaceLink", 4876, "Name, Url, WokspaceGuid"},
      {"TAOptions_APackages", 1856, "APackage"},
      {"TAOptions_APackages_APackage", 2700, "BaseLanguage, LibraryPath, PackageGuid"},
      {"TAOptions_ATmpls", 1585, "ATmpl"},
      {"TAOptions_ATmpls_ATmpl", 2158, "Description, Name, TmplGuid, TransformBody"},
      {"TAOptions_AQueries", 1791, "AQuery"},
      {"TAOptions_AQueries_AQuery", 2485,
       "AColumns, APackageLink, ATmplLink, Description, Kind, Name, QueryGuid, Where"},
      {"TAOptions_AQueries_AQuery_APackageLink", 3727, "BaseLanguage, PackageGuid"},
      {"TAOptions_AQueries_AQuery_ATmplLink", 3456, "Name, TmplGuid"},
      {"TAOptions_AQueries_AQuery_AColumns", 3382, "AColumn"},
      {"TAOptions_AQueries_AQuery_AColumns_AColumn", 4164, "Name, What"},
      {"TAWorkspace", 1092, "AProjects, AWorkspace"},
      {"TAWorkspace_AWorkspace", 2195, "Description, Name, Url, WorkspaceGuid"},
      {"TAWorkspace_AProjects", 2094, "AProject"},
      {"TAWorkspace_AProjects_AProject", 2981,
       "AErrors, AFiles, AHits, AOptions, Description, Name, ProjectGuid"},
      {"TAWorkspace_AProjects_AProject_AOptions", 3889,
       "APackageLink, AQueryLink, Defines, Encoding, IgnoreMissingIncludes, IgnoreWhitespace, "
       "MaxErrors, SearchPaths"},
      {"TAWorkspace_AProjects_AProject_AOptions_APackageLink", 5131, "BaseLanguage, PackageGuid"},
      {"TAWorkspace_AProjects_AProject_AOptions_AQueryLink", 4981, "Name, QueryGuid"},
      {"TAWorkspace_AProjects_AProject_AFiles", 3640, "AFile"},
      {"TAWorkspace_AProjects_AProject_AFiles_AFile", 4184, "Modified, QualifiedName, Size"},
      {"TAWorkspace_AProjects_AProject_AHits", 3549, "XML"},
      {"TAWorkspace_AProjects_AProject_AErrors", 3778, "AError"},
      {"TAWorkspace_AProjects_AProject_AErrors_AError", 4460,
       "Category, Data, Date, ErrorGuid, LineNo, LinePos, Reason, Time, Url"},
      {"TAWorkspace_AProjects_AProject_AErrors_AError_Data", 4933, "Name, Value"},
  };
  // Comparing the sizes first makes a newly added document class fail here until it has a row of
  // its own.
  ASSERT_EQ(std::size(table), QVDocumentClasses().size());
  for (const Row& row : table) {
    EXPECT_EQ(row.Hash, GetAliashHash(row.ClassName)) << row.ClassName;
    const TCodeGenClass* cls = nullptr;
    for (const TCodeGenClass* c : QVDocumentClasses())
      if (c->ClassName == row.ClassName) cls = c;
    ASSERT_NE(nullptr, cls) << row.ClassName;
    std::string names;
    // SortedProperties is the list under test, not Properties; the names are joined with a comma
    // and a blank to match the table text.
    for (const TQVPropInfo* p : cls->SortedProperties)
      names += (names.empty() ? "" : ", ") + std::string(p->Name);
    EXPECT_EQ(row.Properties, names) << row.ClassName;
  }
}

// Covers both directions: the tree must produce the hand-written bytes, and those bytes must give
// the tree back, including the empty Description and the empty project list that were never set.
TEST(QVObjectsTest, ExampleWorkspaceIsExactlyTheDocumentedBytes) {
  TempDir dir;
  auto ws = exampleWorkspace();
  TQVObjectStreamer().SaveObjectToFile(dir.File("a.mws"), "Workspace", *ws);
  std::string bytes = readFile(dir.File("a.mws"));
  ASSERT_EQ(286u, exampleBytes().size());
  ASSERT_EQ(286u, bytes.size());
  // Going byte by byte reports the first differing offset, which can be looked up directly in the
  // rows of exampleBytes. The ASSERT stops there, since one wrong length would make the rest
  // differ as well.
  for (size_t i = 0; i < bytes.size(); ++i)
    ASSERT_EQ(static_cast<unsigned char>(exampleBytes()[i]), static_cast<unsigned char>(bytes[i]))
        << "at offset " << i;

  // No provider is passed, so the load works only if each expected record is really in the file.
  // Owner is left at its default, which is why the loaded root has no owner below.
  auto loaded =
      TQVObjectStreamer().LoadObjectFromFile<TAWorkspace>(dir.File("a.mws"), "Workspace", nullptr);
  EXPECT_EQ("W", loaded->GetAWorkspace()->GetName());
  EXPECT_EQ("a.mws", loaded->GetAWorkspace()->GetUrl());
  EXPECT_EQ(kGuid, loaded->GetAWorkspace()->GetWorkspaceGuid());
  EXPECT_EQ("", loaded->GetAWorkspace()->GetDescription());
  EXPECT_EQ(0, loaded->GetAProjects()->Count());
  // Values assigned through the setters mark what differs from the defaults.
  EXPECT_TRUE(loaded->GetAWorkspace()->Dirty());
  EXPECT_EQ(nullptr, loaded->Owner());
}

// An options object is saved as a root of its own here; the streamer accepts any document class
// and not just the two file roots. The searches look for whole records, so hash, length, name and
// value must stand next to each other.
TEST(QVObjectsTest, RecordEncodings) {
  TAWorkspace_AProjects_AProject_AOptions options(nullptr);
  options.SetIgnoreWhitespace(true);
  // A negative value shows the sign handling: -2 is written as FE FF FF FF.
  options.SetMaxErrors(-2);
  std::string bytes = TQVObjectStreamer().SaveObjectToBytes(options);
  // A true Boolean is an integer record with the value 1; integers are signed little-endian.
  EXPECT_NE(std::string::npos,
            bytes.find(hex("4B 01 00 00 10 00 00 00") + "IgnoreWhitespace" + hex("01 00 00 00")));
  EXPECT_NE(std::string::npos,
            bytes.find(hex("4B 01 00 00 09 00 00 00") + "MaxErrors" + hex("FE FF FF FF")));
  // An empty string property is its hash and a zero length.
  EXPECT_NE(std::string::npos,
            bytes.find(hex("BE 02 00 00 00 00 00 00")));  // "Defines" = 702
}

namespace {

/// A small class with a float property, for the float record.
class TFloatHolder : public TCodeGenObj {
 public:
  // Takes an owner like the document classes do, because QVCreateDocumentObject is what builds it
  // when a file is loaded.
  explicit TFloatHolder(TCodeGenBase* Owner) : TCodeGenObj(Owner) {}
  ~TFloatHolder() override { DestroyObject(); }
  // The static local gives the same TCodeGenClass object on each call, so a class can be
  // identified by its address. The accessors cast to TFloatHolder without a check and may only be
  // handed objects of this class.
  static const TCodeGenClass& ClassInfo() {
    static const TCodeGenClass info(
        "TFloatHolder", false, &QVCreateDocumentObject<TFloatHolder>,
        {TQVPropInfo{
            .Name = "Ratio",
            .Kind = TQVPropKind::Float,
            .GetFloat =
                [](const TCodeGenBase& o) { return static_cast<const TFloatHolder&>(o).fRatio; },
            .SetFloat = [](TCodeGenBase& o,
                           double v) { static_cast<TFloatHolder&>(o).fRatio = v; }}});
    return info;
  }
  const TCodeGenClass& ClassType() const override { return ClassInfo(); }
  // Empty because the float test saves and loads but does not clone.
  void CloneFrom(TCodeGenBase&) override {}
  double fRatio = 0;
};

}  // namespace

// 2.5 is the double 0x4004000000000000, so its eight bytes end in 04 40 in little-endian order.
// The leading 16 02 is 534, the hash of "float", which marks the kind of record; the property
// itself is found by its name.
TEST(QVObjectsTest, FloatRecords) {
  TFloatHolder holder(nullptr);
  holder.fRatio = 2.5;
  std::string bytes = TQVObjectStreamer().SaveObjectToBytes(holder);
  EXPECT_NE(std::string::npos,
            bytes.find(hex("16 02 00 00 05 00 00 00") + "Ratio" + hex("00 00 00 00 00 00 04 40")));
  TQVObjectStreamer streamer;
  auto loaded = streamer.LoadObjectFromBytes(bytes, nullptr, nullptr, TFloatHolder::ClassInfo());
  EXPECT_EQ(2.5, static_cast<TFloatHolder&>(*loaded).fRatio);

  std::string renamed = bytes;
  // The replacement has the same length, so the kind hash, the name length and the value all still
  // match, and the changed letter alone makes the record unreadable.
  renamed.replace(renamed.find("Ratio"), 5, "Ratia");
  EXPECT_EQ("Unable to read value of float property (Ratio).", errorOf([&] {
              TQVObjectStreamer().LoadObjectFromBytes(renamed, nullptr, nullptr,
                                                      TFloatHolder::ClassInfo());
            }));
  // A missing record is supplied; a record with another name would stay in the way.
  std::string missing = bytes;
  // Removes the whole record, from the kind hash eight bytes before the name to the end of the
  // value: 4 + 4 + 5 + 8 = 21 bytes. The end marker then follows directly, and it matches again
  // once the provider has answered for Ratio.
  missing.erase(missing.find("Ratio") - 8, 8 + 5 + 8);
  auto supplied = TQVObjectStreamer().LoadObjectFromBytes(
      missing,
      [](const std::string& Alias, TCodeGenBase*, std::string& Value) {
        // Answering false for other names keeps the test strict: if the cut had damaged a
        // neighbouring record, the load would fail instead of being helped along.
        if (Alias != "Ratio") return false;
        Value = "0.25";
        return true;
      },
      nullptr, TFloatHolder::ClassInfo());
  EXPECT_EQ(0.25, static_cast<TFloatHolder&>(*supplied).fRatio);
}

// Mutations of the example file and the message each one gives without a value provider.
TEST(QVObjectsTest, FailureMessagesWithoutProvider) {
  struct Case {
    const char* What;
    size_t Offset;        // where the replacement goes
    std::string Bytes;    // what is written there
    const char* Message;  // the expected error
  };
  // Each offset is a row of exampleBytes plus a distance within the record. For the count record
  // at 0x72 the name starts at 8, so 12 is its last letter and "count" becomes "counu"; for "end"
  // at 0x83 the value starts at 11, so 21 43 becomes 22 43. Marker errors name the object being
  // read, value errors name the property, so the messages also prove where reading stopped.
  const Case cases[] = {
      {"signature text", 0x08 + 37, "X",
       "Invalid file signature ({8CE5512A-8121-431B-8651-9774715B5125X)."},
      {"header hash", 0x00, hex("6A"), "Unable to read value of string property (header)."},
      {"root begin value", 0x2E + 13, hex("35"), "Error reading object (TAWorkspace)."},
      {"root begin name", 0x2E + 8, "B", "Error reading object (TAWorkspace)."},
      {"root begin record kind", 0x2E, hex("4C"), "Error reading object (TAWorkspace)."},
      {"root class hash", 0x3F + 13, hex("45"), "Unable to find object class (TAWorkspace)."},
      {"bag class hash", 0x61 + 13, hex("2F"),
       "Unable to find object class (TAWorkspace_AProjects)."},
      {"count name", 0x72 + 12, "u", "Unable to read value of integer property (count)."},
      {"bag end value", 0x83 + 11, hex("22"), "Error reading object (TAWorkspace_AProjects)."},
      {"string hash", 0xBC, hex("82"), "Unable to read value of string property (Name)."},
      {"object end name", 0x100 + 8, "E", "Error reading object (TAWorkspace_AWorkspace)."},
      {"root end value", 0x10F + 12, hex("44"), "Error reading object (TAWorkspace)."},
  };
  for (const Case& c : cases) {
    std::string bytes = exampleBytes();
    // The same number of bytes is replaced, so the records behind the damage keep their offsets
    // and one case tests one fault.
    bytes.replace(c.Offset, c.Bytes.size(), c.Bytes);
    EXPECT_EQ(c.Message, errorOf([&] { loadWorkspace(bytes); })) << c.What;
  }
}

// Damaged and hostile files end in a clear error, never in a crash or a huge allocation.
TEST(QVObjectsTest, CorruptFilesFailCleanly) {
  const std::string example = exampleBytes();
  // Works on a fresh copy of the example each time and stores the number with its lowest byte
  // first, as the format does.
  auto withU32 = [&](size_t Offset, uint32_t Value) {
    std::string bytes = example;
    for (int i = 0; i < 4; ++i) bytes[Offset + i] = static_cast<char>((Value >> (8 * i)) & 0xFF);
    return bytes;
  };
  struct Case {
    const char* What;
    std::string Bytes;
    const char* Message;
  };
  // Offset 4 is the header's length, 0xC5 + 4 the length of Url and 0x72 + 13 the number of
  // projects. The cut at 0xC5 + 10 leaves two of the five bytes of "a.mws". A count of 2^31 is
  // negative as a signed integer and must be refused just like the largest positive one. With a
  // count of one the size is plausible, so reading goes on and finds the bag's end marker where
  // the project should begin.
  const Case cases[] = {
      {"empty file", "", "Stream read error."},
      {"truncated in the header", example.substr(0, 20), "Stream read error."},
      {"truncated in a record", example.substr(0, 0xC5 + 10), "Stream read error."},
      {"truncated before the last end marker", example.substr(0, 0x10F), "Stream read error."},
      {"string longer than the file", withU32(0xC5 + 4, 0xFFFFFFF0u), "Stream read error."},
      {"header longer than the file", withU32(4, 0x7FFFFFFFu), "Stream read error."},
      {"count of 2^31-1", withU32(0x72 + 13, 0x7FFFFFFFu), "Stream read error."},
      {"count of 2^31", withU32(0x72 + 13, 0x80000000u), "Stream read error."},
      {"count of one with nothing behind it", withU32(0x72 + 13, 1),
       "Error reading object (TAWorkspace_AProjects_AProject)."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.Message, errorOf([&] { loadWorkspace(c.Bytes); })) << c.What;
  }
  // The options provider supplies missing records, so an element may come out of nothing, but
  // never more elements than the rest of the file could hold.
  auto conjured = loadWorkspace(withU32(0x72 + 13, 1), QVOptionsValueProvider);
  ASSERT_EQ(1, conjured->GetAProjects()->Count());
  // The bag hands out the element its cursor is on, so the cursor has to be placed before
  // GetAProject.
  conjured->GetAProjects()->First();
  EXPECT_EQ("0", conjured->GetAProjects()->GetAProject()->GetName());
  EXPECT_EQ("W", conjured->GetAWorkspace()->GetName());
  // After the count record 286 - 131 = 155 bytes remain, which the reader considers too few for
  // 100 projects, although the provider would have answered for all their records.
  EXPECT_EQ("Stream read error.",
            errorOf([&] { loadWorkspace(withU32(0x72 + 13, 100), QVOptionsValueProvider); }));
}

// With the options provider, elements may be conjured out of nothing, and each conjured query
// may then claim the rest of the file for its own columns: a few kilobytes would ask for tens of
// thousands of objects. The bags of one file together never get more elements than it could hold.
TEST(QVObjectsTest, ProviderCannotMultiplyElements) {
  auto u32 = [](uint32_t Value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((Value >> (8 * i)) & 0xFF);
    return out;
  };
  auto count = [&](uint32_t Value) {
    return u32(GetAliashHash("int")) + u32(5) + "count" + u32(Value);
  };
  const std::string plain =
      TQVObjectStreamer().SaveObjectToBytes(*std::make_unique<TAOptions>(nullptr));
  const std::string queriesCount = count(0);
  // Finds the class record of TAOptions_AQueries, whose hash is 1791. Its 17 bytes are followed by
  // the bag's count record, which is the one to replace.
  size_t at = plain.find(u32(GetAliashHash("int")) + u32(5) + "class" + u32(1791));
  ASSERT_NE(std::string::npos, at);
  at += 17;
  // Confirms that the position is right before the surgery; otherwise the test could pass because
  // of some unrelated damage.
  ASSERT_EQ(queriesCount, plain.substr(at, 17));
  // The query properties are read in sorted order with AColumns first, so each supplied query
  // takes the next count record as the number of its columns. The padding makes the file four
  // records, or 68 bytes, longer per query, so that a check of each count against the rest of the
  // file alone would let it through.
  auto hostile = [&](uint32_t Queries, uint32_t Columns) {
    // One count record per conjured query (its columns), then padding that no record uses.
    std::string records;
    for (uint32_t q = 0; q < Queries; ++q) records += count(Columns);
    for (uint32_t p = 0; p < 3 * Queries; ++p) records += count(0);
    return plain.substr(0, at) + count(Queries) + records + plain.substr(at + 17);
  };
  auto load = [&](const std::string& Bytes) {
    TQVObjectStreamer streamer;
    return streamer.LoadObjectFromBytes(Bytes, QVOptionsValueProvider, nullptr,
                                        TAOptions::ClassInfo());
  };
  // 200 queries of 200 columns each from 14 KB.
  EXPECT_EQ("Stream read error.", errorOf([&] { load(hostile(200, 200)); }));
  // As many elements as the file could really hold still load.
  auto small = load(hostile(3, 2));
  auto& queries = *static_cast<TAOptions&>(*small).GetAQueries();
  ASSERT_EQ(3, queries.Count());
  // The last query proves that each of them found its own count record and that the first did not
  // use up the others.
  queries.Last();
  EXPECT_EQ(2, queries.GetAQuery()->GetAColumns()->Count());
  EXPECT_EQ("0", queries.GetAQuery()->GetName());
}

TEST(QVObjectsTest, MissingFileGivesTheSystemError) {
  TempDir dir;
  std::string message = errorOf([&] {
    TQVObjectStreamer().LoadObjectFromFile<TAWorkspace>(dir.File("none.mws"), "Workspace", nullptr);
  });
  EXPECT_EQ("Cannot open file \"" + dir.File("none.mws") + "\". No such file or directory.",
            message);
}

namespace {

/// Builds a tree with the given shape; every string is distinct so mix-ups show.
std::unique_ptr<TAWorkspace> richWorkspace() {
  auto ws = exampleWorkspace();
  ws->GetAWorkspace()->SetDescription("two projects");
  std::string allBytes;
  // XML gets all 256 byte values, zero included, so a save that treats strings as text or stops at
  // a zero byte is noticed.
  for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
  TAWorkspace_AProjects* projects = ws->GetAProjects();
  for (int p = 0; p < 3; ++p) {
    projects->InsertEmptyAfter();
    projects->Next();
    TAWorkspace_AProjects_AProject* project = projects->GetAProject();
    std::string tag = "P" + std::to_string(p);
    project->SetProjectGuid("{" + tag + "}");
    project->SetName(tag + " name");
    project->SetDescription(tag + " description");
    project->GetAOptions()->SetDefines("DEBUG;" + tag);
    project->GetAOptions()->SetSearchPaths("/src/" + tag);
    project->GetAOptions()->SetMaxErrors(100 + p);
    project->GetAOptions()->SetIgnoreWhitespace(p % 2 == 0);
    project->GetAOptions()->SetIgnoreMissingIncludes(p % 2 == 1);
    project->GetAOptions()->GetAPackageLink()->SetPackageGuid("{pkg" + tag + "}");
    project->GetAOptions()->GetAPackageLink()->SetBaseLanguage("Pascal " + tag);
    project->GetAOptions()->GetAQueryLink()->SetQueryGuid("{query" + tag + "}");
    project->GetAOptions()->GetAQueryLink()->SetName("query " + tag);
    project->GetAHits()->SetXML(allBytes + tag + allBytes);
    // The number of files grows with the project: 1, 2 and 3. Equal counts would hide a mix-up
    // between neighbouring bags.
    for (int f = 0; f < p + 1; ++f) {
      auto* files = project->GetAFiles();
      files->InsertEmptyAfter();
      files->Next();
      files->GetAFile()->SetQualifiedName("/src/" + tag + "/unit" + std::to_string(f) + ".pas");
      files->GetAFile()->SetSize(1000 * f + p);
      // Starts at the lowest 32-bit value, so a loss of sign or range in integer records shows up.
      files->GetAFile()->SetModified(INT32_MIN + f);
    }
    for (int e = 0; e < 2; ++e) {
      auto* errors = project->GetAErrors();
      errors->InsertEmptyAfter();
      errors->Next();
      auto* error = errors->GetAError();
      error->SetErrorGuid("{err" + tag + std::to_string(e) + "}");
      error->SetCategory(e ? "Warning" : "Error");
      error->SetDate("22/12/2026");
      error->SetTime("06:0" + std::to_string(e));
      error->SetUrl("/src/" + tag + "/unit.pas");
      error->SetReason("reason " + std::to_string(e));
      error->SetLineNo(10 + e);
      error->SetLinePos(-1);
      // This bag has no element class of its own: Name and Value are properties of the bag and
      // belong to the row the cursor is on. The first error gets two rows and the second three.
      auto* data = error->GetData();
      for (int r = 0; r < e + 2; ++r) {
        data->InsertEmptyAfter();
        data->Next();
        data->SetName("row" + std::to_string(r));
        // The zero byte has to come from the count and character constructor, since a literal
        // beginning with it would be taken as empty.
        data->SetValue(std::string(1, '\0') + "value" + std::to_string(r));
      }
    }
  }
  return ws;
}

// ShowToolBar is deliberately not set, so that a default value travels through the file next to
// the assigned ones. Top is negative to cover signed window positions.
std::unique_ptr<TAOptions> richOptions() {
  auto options = std::make_unique<TAOptions>(nullptr);
  options->GetAInterface()->SetShowStatusBar(true);
  options->GetAInterface()->GetMainWindow()->SetState(2);
  options->GetAInterface()->GetMainWindow()->SetWidth(800);
  options->GetAInterface()->GetMainWindow()->SetHeight(600);
  options->GetAInterface()->GetMainWindow()->SetTop(-5);
  options->GetAInterface()->GetMainWindow()->SetLeft(7);
  options->GetAGeneral()->SetTempFolder("/tmp/morvane");
  auto* links = options->GetAGeneral()->GetAWorkspaceLinks();
  links->InsertEmptyAfter();
  links->Next();
  links->GetAWorkspaceLink()->SetWokspaceGuid(kGuid);
  links->GetAWorkspaceLink()->SetName("W");
  links->GetAWorkspaceLink()->SetUrl("/home/u/a.mws");
  // Packages, templates and queries are built side by side, and the links of query n repeat the
  // identifiers and names of package n and template n. Each query gets three columns, which puts a
  // filled bag inside an element of another.
  for (int i = 0; i < 2; ++i) {
    std::string n = std::to_string(i);
    auto* packages = options->GetAPackages();
    packages->InsertEmptyAfter();
    packages->Next();
    packages->GetAPackage()->SetPackageGuid("{pkg" + n + "}");
    packages->GetAPackage()->SetLibraryPath("pkg" + n + ".mlp");
    packages->GetAPackage()->SetBaseLanguage("Language " + n);
    auto* tmpls = options->GetATmpls();
    tmpls->InsertEmptyAfter();
    tmpls->Next();
    tmpls->GetATmpl()->SetTmplGuid("{tmpl" + n + "}");
    tmpls->GetATmpl()->SetName("template " + n);
    tmpls->GetATmpl()->SetDescription("does " + n);
    tmpls->GetATmpl()->SetTransformBody("<xsl:template match=\"/\">" + n + "</xsl:template>");
    auto* queries = options->GetAQueries();
    queries->InsertEmptyAfter();
    queries->Next();
    auto* query = queries->GetAQuery();
    query->SetQueryGuid("{query" + n + "}");
    query->SetName("query " + n);
    query->SetDescription("finds " + n);
    query->SetKind("kind" + n);
    query->SetWhere("//r[@id=<%unit%>]");
    query->GetAPackageLink()->SetPackageGuid("{pkg" + n + "}");
    query->GetAPackageLink()->SetBaseLanguage("Language " + n);
    query->GetATmplLink()->SetTmplGuid("{tmpl" + n + "}");
    query->GetATmplLink()->SetName("template " + n);
    for (int c = 0; c < 3; ++c) {
      query->GetAColumns()->InsertEmptyAfter();
      query->GetAColumns()->Next();
      query->GetAColumns()->GetAColumn()->SetName("col" + std::to_string(c));
      query->GetAColumns()->GetAColumn()->SetWhat("@ln" + std::to_string(c));
    }
  }
  return options;
}

/// Compares two trees property by property, walking bags element by element.
void expectSameTree(TCodeGenBase& A, TCodeGenBase& B, const std::string& Path) {
  // Compares addresses, which works because each class has one shared description. It also permits
  // the properties of A's class to be used on B.
  ASSERT_EQ(&A.ClassType(), &B.ClassType()) << Path;
  auto compareProperties = [&](const std::string& At) {
    for (const TQVPropInfo& p : A.ClassType().Properties) {
      std::string where = At + "." + p.Name;
      switch (p.Kind) {
        case TQVPropKind::String:
          EXPECT_EQ(p.GetString(A), p.GetString(B)) << where;
          break;
        case TQVPropKind::Integer:
        case TQVPropKind::Boolean:
          EXPECT_EQ(p.GetInteger(A), p.GetInteger(B)) << where;
          break;
        case TQVPropKind::Float:
          EXPECT_EQ(p.GetFloat(A), p.GetFloat(B)) << where;
          break;
        case TQVPropKind::Class: {
          TCodeGenBase* a = p.GetObject(A);
          TCodeGenBase* b = p.GetObject(B);
          // Both sides may be null, but not just one. A failing ASSERT returns only from this
          // lambda, so the remaining properties of that object are skipped while the caller
          // continues.
          ASSERT_EQ(a == nullptr, b == nullptr) << where;
          if (a) expectSameTree(*a, *b, where);
          break;
        }
        // Foreign properties are left out of the comparison, so a difference in one would not be
        // reported.
        case TQVPropKind::Foreign:
          break;
      }
    }
  };
  // The properties of a bag describe its current element, so they are compared once per element;
  // other objects are compared once as a whole.
  auto* bagA = dynamic_cast<TCodeGenBag*>(&A);
  if (!bagA) {
    compareProperties(Path);
    return;
  }
  auto* bagB = dynamic_cast<TCodeGenBag*>(&B);
  // Equal counts are required before the walk, because the loop asks only bagA for its end while
  // both cursors advance together.
  ASSERT_EQ(bagA->Count(), bagB->Count()) << Path;
  bagA->First();
  bagB->First();
  for (; !bagA->Eol(); bagA->Next(), bagB->Next())
    compareProperties(Path + "[" + std::to_string(bagA->Index()) + "]");
}

}  // namespace

TEST(QVObjectsTest, WorkspaceAndOptionsRoundTrip) {
  TempDir dir;
  auto ws = richWorkspace();
  TQVObjectStreamer().SaveObjectToFile(dir.File("rich.mws"), "Workspace", *ws);
  auto loadedWs = TQVObjectStreamer().LoadObjectFromFile<TAWorkspace>(dir.File("rich.mws"),
                                                                      "Workspace", nullptr);
  expectSameTree(*ws, *loadedWs, "workspace");
  // Spot checks that the walk above really saw the deep values.
  loadedWs->GetAProjects()->MoveTo(2);
  auto* errors = loadedWs->GetAProjects()->GetAProject()->GetAErrors();
  EXPECT_EQ(2, errors->Count());
  errors->Last();
  EXPECT_EQ(3, errors->GetAError()->GetData()->Count());
  // The stored text is 256 bytes, a two character tag such as P2 and 256 bytes again, 514 in all.
  EXPECT_EQ(256u * 2 + 2, loadedWs->GetAProjects()->GetAProject()->GetAHits()->GetXML().size());

  auto options = richOptions();
  TQVObjectStreamer().SaveObjectToFile(dir.File("morvane.bin"), "Options", *options);
  // Nothing is missing from this file, so the provider must not be needed; the comparison below
  // would reveal a "0" put in place of a real value.
  auto loadedOptions = TQVObjectStreamer().LoadObjectFromFile<TAOptions>(
      dir.File("morvane.bin"), "Options", QVOptionsValueProvider);
  expectSameTree(*options, *loadedOptions, "options");
  // Saving the loaded copy gives the same bytes again.
  EXPECT_EQ(readFile(dir.File("morvane.bin")),
            TQVObjectStreamer().SaveObjectToBytes(*loadedOptions));
}

// An options file written before some properties existed: the provider fills them with 0.
TEST(QVObjectsTest, OptionsProviderFillsMissingProperties) {
  auto options = richOptions();
  std::string bytes = TQVObjectStreamer().SaveObjectToBytes(*options);
  // Searches for the complete record with its hash or name, so a value that happens to look alike
  // elsewhere is not hit. The ASSERT leaves only the lambda, but still marks the test as failed.
  auto cut = [&](const std::string& Record) {
    size_t at = bytes.find(Record);
    ASSERT_NE(std::string::npos, at) << Record.size();
    bytes.erase(at, Record.size());
  };
  // F2 03 is 1010, the hash of "TempFolder", and 0C is the 12 characters of the path. A string
  // record has no name in it, so the hash must serve to find it.
  cut(hex("F2 03 00 00 0C 00 00 00") + "/tmp/morvane");                        // TempFolder
  cut(hex("4B 01 00 00 06 00 00 00") + "Height" + hex("58 02 00 00"));         // Height = 600
  cut(hex("4B 01 00 00 0D 00 00 00") + "ShowStatusBar" + hex("01 00 00 00"));  // true

  std::vector<std::string> asked;
  // Records the question and then answers as the options provider does. A null object is written
  // as "-", since there is none while the header is read.
  auto provider = [&](const std::string& Alias, TCodeGenBase* AObject, std::string& Value) {
    asked.push_back(Alias + "@" + (AObject ? AObject->ClassName() : "-"));
    return QVOptionsValueProvider(Alias, AObject, Value);
  };
  TQVObjectStreamer streamer;
  auto object = streamer.LoadObjectFromBytes(bytes, provider, nullptr, TAOptions::ClassInfo());
  auto& loaded = static_cast<TAOptions&>(*object);
  EXPECT_EQ("0", loaded.GetAGeneral()->GetTempFolder());
  EXPECT_EQ(0, loaded.GetAInterface()->GetMainWindow()->GetHeight());
  EXPECT_FALSE(loaded.GetAInterface()->GetShowStatusBar());
  EXPECT_EQ(800, loaded.GetAInterface()->GetMainWindow()->GetWidth());
  EXPECT_EQ(2, loaded.GetAQueries()->Count());
  // Asked in file order, once per missing record, with the object being read.
  EXPECT_EQ((std::vector<std::string>{"TempFolder@TAOptions_AGeneral",
                                      "Height@TAOptions_AInterface_MainWindow",
                                      "ShowStatusBar@TAOptions_AInterface"}),
            asked);

  // Without the provider the same file is refused.
  EXPECT_EQ("Unable to read value of string property (TempFolder).", errorOf([&] {
              TQVObjectStreamer().LoadObjectFromBytes(bytes, nullptr, nullptr,
                                                      TAOptions::ClassInfo());
            }));
}

namespace {

/// Writes go to /dev/full, so the kernel itself reports the full disk.
class TFullDiskOps : public TQVRealDisk {
 public:
  TFullDiskOps() : fFull(::open("/dev/full", O_WRONLY | O_CLOEXEC)) {}
  ~TFullDiskOps() override {
    if (fFull >= 0) ::close(fFull);
  }
  ssize_t Write(int, const void* Data, size_t Size) override {
    // If the device could not be opened, the same error is set by hand, so the test expects one
    // message either way.
    return fFull >= 0 ? ::write(fFull, Data, Size) : (errno = ENOSPC, -1);
  }

 private:
  int fFull;
};

/// Fails one chosen step with an error number.
class TFailingOps : public TQVRealDisk {
 public:
  enum Step { kWrite, kShortWrites, kSync, kRename };
  explicit TFailingOps(Step FailAt) : fFailAt(FailAt) {}
  ssize_t Write(int Fd, const void* Data, size_t Size) override {
    if (fFailAt == kWrite) return errno = EIO, -1;
    if (fFailAt == kShortWrites) {
      // Half a buffer at a time, then a full disk once most of the file is out.
      if (fWritten > 200) return errno = ENOSPC, -1;
      // A single byte is written whole, since half of it would be 0 and the writer would make no
      // progress.
      ssize_t n = TQVRealDisk::Write(Fd, Data, Size > 1 ? Size / 2 : Size);
      if (n > 0) fWritten += static_cast<size_t>(n);
      return n;
    }
    return TQVRealDisk::Write(Fd, Data, Size);
  }
  int Sync(int Fd) override { return fFailAt == kSync ? (errno = EIO, -1) : TQVRealDisk::Sync(Fd); }
  int Rename(const char* From, const char* To) override {
    // EXDEV is what the kernel reports for a rename between file systems, and its text tells this
    // case from the other failures.
    return fFailAt == kRename ? (errno = EXDEV, -1) : TQVRealDisk::Rename(From, To);
  }

 private:
  Step fFailAt;
  size_t fWritten = 0;
};

// The shell creates .list in the folder before ls runs, so it appears in its own output and is
// filtered out. The -A option matters: a leftover temporary file whose name starts with a dot
// would otherwise go unnoticed.
std::vector<std::string> folderEntries(const std::string& Folder) {
  std::vector<std::string> names;
  std::string list = Folder + "/.list";
  std::system(("ls -A '" + Folder + "' > '" + list + "'").c_str());
  std::istringstream in(readFile(list));
  for (std::string line; std::getline(in, line);)
    if (line != ".list") names.push_back(line);
  ::unlink(list.c_str());
  return names;
}

}  // namespace

TEST(QVObjectsTest, FailedSaveKeepsThePreviousFile) {
  TempDir dir;
  const std::string target = dir.File("w.mws");
  const std::string previous = "previous content, byte for byte\n";
  auto ws = richWorkspace();

  // The streamer keeps only a reference to its disk, so these objects have to live until the loop
  // is done.
  TFullDiskOps full;
  TFailingOps failWrite(TFailingOps::kWrite);
  TFailingOps failLate(TFailingOps::kShortWrites);
  TFailingOps failSync(TFailingOps::kSync);
  TFailingOps failRename(TFailingOps::kRename);
  struct Case {
    const char* What;
    TQVDiskInterface* Ops;
    const char* Reason;
  };
  const Case cases[] = {
      {"full disk", &full, "No space left on device."},
      {"write error", &failWrite, "Input/output error."},
      {"full disk after partial writes", &failLate, "No space left on device."},
      {"flush error", &failSync, "Input/output error."},
      {"rename error", &failRename, "Invalid cross-device link."},
  };
  for (const Case& c : cases) {
    // Written anew for each case, so a file spoiled by one failure cannot affect the next.
    writeFile(target, previous);
    std::string message =
        errorOf([&] { TQVObjectStreamer(*c.Ops).SaveObjectToFile(target, "Workspace", *ws); });
    // The message must name the file the user asked for, not the temporary one that was really
    // being written.
    EXPECT_EQ("Unable to write file \"" + target + "\". " + c.Reason, message) << c.What;
    EXPECT_EQ(previous, readFile(target)) << c.What;
    // Exactly one entry means that the temporary file was removed after the failure too.
    EXPECT_EQ(std::vector<std::string>{"w.mws"}, folderEntries(dir.Path())) << c.What;
  }

  // A save that works replaces the file and leaves nothing else behind.
  TQVObjectStreamer().SaveObjectToFile(target, "Workspace", *ws);
  EXPECT_EQ(TQVObjectStreamer().SaveObjectToBytes(*ws), readFile(target));
  EXPECT_EQ(std::vector<std::string>{"w.mws"}, folderEntries(dir.Path()));
}

// A real full disk: a 16 KiB tmpfs in a mount namespace of a child process.
TEST(QVObjectsTest, SaveOnAFullFileSystemKeepsThePreviousFile) {
  TempDir dir;
  const std::string mountPoint = dir.File("tiny");
  ::mkdir(mountPoint.c_str(), 0755);
  // Unsharing affects a whole process, so it is done in a child. The child reports through its
  // exit code, as its failed expectations would not reach the parent, and leaves with _exit so
  // that neither the destructor of TempDir nor the rest of the test program runs a second time.
  pid_t child = ::fork();
  if (child == 0) {
    // The root is made private, recursively, so that the new mount does not spread back to the
    // system. Exit code 77 means one of the three steps was refused, usually for lack of
    // privileges, and turns into a skipped test.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16k") != 0)
      ::_exit(77);
    const std::string target = mountPoint + "/w.mws";
    writeFile(target, "previous");
    auto ws = richWorkspace();
    ws->GetAProjects()->First();
    // 64 KiB in one string cannot fit on the 16 KiB disk, while the short previous content does.
    // First selects the project that receives it.
    ws->GetAProjects()->GetAProject()->GetAHits()->SetXML(std::string(64 * 1024, 'h'));
    int code = 0;
    try {
      TQVObjectStreamer().SaveObjectToFile(target, "Workspace", *ws);
      code = 1;  // saved 64 KiB onto 16 KiB?
    } catch (const EQVError& e) {
      if (std::string(e.what()).find("No space left on device") == std::string::npos) code = 2;
    }
    // The later checks overwrite the code, so a changed or leftover file is reported in preference
    // to a wrong message.
    if (readFile(target) != "previous") code = 3;
    if (folderEntries(mountPoint) != std::vector<std::string>{"w.mws"}) code = 4;
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit code, so this separates a crash from the numbered
  // results.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount a file system here";
  EXPECT_EQ(0, WEXITSTATUS(status)) << "1: saved, 2: wrong error, 3: file changed, 4: leftovers";
}

// The folder is missing already when the output is opened, so the message is the one for opening
// and not "Unable to write file". It still names the requested target.
TEST(QVObjectsTest, SaveIntoMissingFolderFails) {
  TempDir dir;
  auto ws = exampleWorkspace();
  std::string target = dir.File("missing/a.mws");
  EXPECT_EQ("Cannot open file \"" + target + "\". No such file or directory.",
            errorOf([&] { TQVObjectStreamer().SaveObjectToFile(target, "Workspace", *ws); }));
}

TEST(QVObjectsTest, SaveIntoReadOnlyFolderFailsAndKeepsTheFile) {
  // Permission bits do not hold root back, so the save would succeed and the expectations would be
  // wrong.
  if (::geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop root";
  TempDir dir;
  std::string target = dir.File("a.mws");
  writeFile(target, "old");
  ::chmod(dir.Path().c_str(), 0555);
  auto ws = exampleWorkspace();
  // The old file itself could still be written, but replacing it needs a new entry in the folder,
  // which mode 0555 forbids. The result is kept in a variable so that the mode can be restored
  // before the checks; otherwise TempDir could not delete its content.
  std::string message =
      errorOf([&] { TQVObjectStreamer().SaveObjectToFile(target, "Workspace", *ws); });
  ::chmod(dir.Path().c_str(), 0755);
  EXPECT_EQ("Cannot open file \"" + target + "\". Permission denied.", message);
  EXPECT_EQ("old", readFile(target));
}

// Replacing a file by renaming would normally turn the link into a plain file and give the result
// a fresh mode. Saving through the link has to update real.mws and leave both as they were.
TEST(QVObjectsTest, SaveKeepsModeAndSymbolicLinks) {
  TempDir dir;
  std::string real = dir.File("real.mws");
  std::string link = dir.File("link.mws");
  writeFile(real, "old");
  ::chmod(real.c_str(), 0640);
  ASSERT_EQ(0, ::symlink(real.c_str(), link.c_str()));
  auto ws = exampleWorkspace();
  TQVObjectStreamer().SaveObjectToFile(link, "Workspace", *ws);
  struct stat st {};
  // lstat looks at the link itself, while the stat further down follows a path to the file, so the
  // two calls check different things.
  ASSERT_EQ(0, ::lstat(link.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(0, ::stat(real.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ(exampleBytes(), readFile(real));
}

// Random damage to real files: every load either succeeds or raises EQVError.
TEST(QVObjectsTest, RandomlyMutatedFilesNeverCrash) {
  const std::string sources[] = {TQVObjectStreamer().SaveObjectToBytes(*richWorkspace()),
                                 TQVObjectStreamer().SaveObjectToBytes(*richOptions())};
  const TCodeGenClass* classes[] = {&TAWorkspace::ClassInfo(), &TAOptions::ClassInfo()};
  // The fixed seed repeats the same damage on each run with a given library, so a failure can be
  // reproduced.
  std::mt19937 random(20261222);
  int failures = 0;
  for (int round = 0; round < 1500; ++round) {
    int which = round % 2;
    std::string bytes = sources[which];
    // Needs n to be at least 1, since n - 1 would wrap around for 0. That is why the loop over the
    // edits stops as soon as the bytes are empty.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      switch (pick(5)) {
        case 0:  // flip a byte
          bytes[pick(bytes.size())] = static_cast<char>(pick(256));
          break;
        case 1:  // truncate
          // The new size may be 0, in which case no further edit is made and the empty input is
          // loaded.
          bytes.resize(pick(bytes.size()));
          break;
        case 2: {  // a large number where a length or count may be
          size_t at = pick(bytes.size());
          uint32_t v = static_cast<uint32_t>(random());
          for (int i = 0; i < 4 && at + i < bytes.size(); ++i)
            bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
          break;
        }
        case 3: {  // cut a piece out
          size_t at = pick(bytes.size());
          // A piece of 1 to 64 bytes; erase stops at the end of the string when fewer are left.
          bytes.erase(at, pick(64) + 1);
          break;
        }
        default: {  // insert random bytes
          std::string junk(pick(32) + 1, '\0');
          for (char& c : junk) c = static_cast<char>(pick(256));
          // The added 1 allows an insertion behind the last byte as well.
          bytes.insert(pick(bytes.size() + 1), junk);
          break;
        }
      }
    }
    // The same bytes are loaded twice, because the provider lets reading continue past damage that
    // otherwise ends it at once, and so reaches other code.
    for (int withProvider = 0; withProvider < 2; ++withProvider) {
      try {
        TQVObjectStreamer streamer;
        streamer.LoadObjectFromBytes(
            bytes, withProvider ? TQVObjectStreamerValueProvider(QVOptionsValueProvider) : nullptr,
            nullptr, *classes[which]);
      } catch (const EQVError&) {
        // Only EQVError is counted. Running out of memory or any other exception leaves the loop
        // and fails the test.
        ++failures;
      }
    }
  }
  // Of 3000 loads more than a third must fail; with fewer, the edits would hardly have been
  // testing the error paths.
  EXPECT_GT(failures, 1000);  // the damage was real
  // Pure noise.
  for (int round = 0; round < 300; ++round) {
    // Lengths run from 0 to 599 bytes. Without a provider the header hash and the whole signature
    // would have to appear by chance, so an error can be demanded each time.
    std::string noise(static_cast<size_t>(random() % 600), '\0');
    for (char& c : noise) c = static_cast<char>(random());
    EXPECT_THROW(loadWorkspace(noise), EQVError);
  }
}
