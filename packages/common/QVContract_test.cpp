// Loads the test package with dlopen and talks to it only through the boundary, as the host does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "QVInterfacePtr.h"
#include "QVInterfacedObject.h"
#include "QVMorvaneIntf.h"
#include "QVTestSupport.h"

namespace {

// Checks the binary contract between a host and a language package: the exported factory, vtable
// slot order, ownership of strings and references, and the reporting of failures. Library keeps
// the package loaded for its own scope, and newPackage gets an object through the factory. Locals
// are destroyed in reverse order, so a Library must be declared before the objects taken from it,
// or their release would run unmapped code. The last tests check the GUID and string helpers
// without loading the package.
struct Library {
  // RTLD_NOW resolves the package's functions at load, so a missing one fails here rather than at
  // its first call; RTLD_LOCAL keeps its symbols from serving libraries loaded later.
  void* handle = dlopen(QV_TEST_PACKAGE_PATH, RTLD_NOW | RTLD_LOCAL);
  ~Library() {
    if (handle) dlclose(handle);
  }
  TQVCreatePackageInstance create() const {
    return reinterpret_cast<TQVCreatePackageInstance>(dlsym(handle, cQVCreatePackageInstanceName));
  }
};

TQVIntf<IQVMorvaneLanguagePackage> newPackage(const Library& lib) {
  TQVIntf<IQVMorvaneLanguagePackage> p;
  // EXPECT does not stop the test, so after a failed creation the pointer is still returned and
  // the caller goes on with it.
  EXPECT_EQ(lib.create()(nullptr, p.out()), QV_S_OK);
  return p;
}

TEST(Contract, ExportIsTheOnlyDefinedDynamicSymbol) {
  // Reads the dynamic symbol table, which is what a host can look up; --defined-only drops the
  // symbols the package merely imports.
  std::string cmd = std::string("nm -D --defined-only ") + QV_TEST_PACKAGE_PATH;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> names;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    // The name runs from the last space to the newline, which is the final character. In "0000 T
    // ab\n" (size 10, last space at 6) that is 10 - 6 - 2 = 2 characters from index 7.
    names.push_back(line.substr(line.rfind(' ') + 1, line.size() - line.rfind(' ') - 2));
  }
  pclose(p);
  EXPECT_EQ(names, std::vector<std::string>{"QVCreatePackageInstance"});
}

TEST(Contract, EachExportCallGivesAnIndependentObject) {
  Library lib;
  ASSERT_TRUE(lib.handle) << dlerror();
  auto a = newPackage(lib);
  auto b = newPackage(lib);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  // Releasing the first object must leave the second one working.
  a.reset();
  EXPECT_EQ(TWideString::adopt(b->BaseLanguage()).ansi(), "Test Language");
}

TEST(Contract, RawVtableSlotsReachTheRightOperations) {
  Library lib;
  auto pkg = newPackage(lib);
  // The object's first word points to its table of functions. Calling through the table by number
  // catches a reordered interface, which a normal call would hide because the test is compiled
  // against the same header.
  void** vtable = *reinterpret_cast<void***>(pkg.get());
  using StrFn = QVBStr (*)(void*);
  using AddRefFn = uint32_t (*)(void*);
  struct Slot {
    int slot;
    const char* expected;
  };
  // Slots 0 to 2 belong to the base interface, so the package's own methods start at 3.
  for (Slot s : {Slot{3, "{6D6F7276-0000-4000-8000-000000000001}"}, Slot{4, "test"}, Slot{5, "1"},
                 Slot{6, "Test Language"}, Slot{7, "A language for tests."},
                 Slot{8, "Test files (*.tst)|*.tst"}}) {
    // The string is allocated inside the package and freed here.
    QVBStr r = reinterpret_cast<StrFn>(vtable[s.slot])(pkg.get());
    EXPECT_EQ(QVSysStringToAnsi(r), s.expected) << "slot " << s.slot;
    QVSysFreeString(r);
  }
  // The factory hands over one reference, so AddRef reports 2 and Release 1. The pair must
  // balance, as pkg still owns the object.
  EXPECT_EQ(reinterpret_cast<AddRefFn>(vtable[1])(pkg.get()), 2u);
  EXPECT_EQ(reinterpret_cast<AddRefFn>(vtable[2])(pkg.get()), 1u);

  void* obj = nullptr;
  EXPECT_EQ(pkg->QueryInterface(IID_IQVMorvaneLanguagePackage, &obj), QV_S_OK);
  EXPECT_EQ(obj, pkg.get());
  // A successful QueryInterface adds a reference, which is given back here.
  static_cast<IQVUnknown*>(obj)->Release();
  EXPECT_EQ(pkg->QueryInterface(IID_IQVMorvaneSchema, &obj), QV_E_NOINTERFACE);
  // obj still held the pointer from the call before, so this shows that a refused query clears it.
  EXPECT_EQ(obj, nullptr);
}

TEST(Contract, ConsumerSlotsFollowTheBoundaryOrder) {
  TQVIntf<TQVRecordingConsumer> c(new TQVRecordingConsumer);
  // Converted to the interface first, so that the table read below is the one a package would see.
  IQVMorvaneConsumer* i = c.get();
  void** vtable = *reinterpret_cast<void***>(i);
  // The values differ from one another, so swapped arguments would show up in the recorded calls.
  TWideString n("r"), a("id"), v("7"), a2("ln"), v2("3");
  using S = const char16_t*;
  reinterpret_cast<void (*)(void*, S)>(vtable[3])(i, v.get());
  reinterpret_cast<void (*)(void*, S, S)>(vtable[4])(i, n.get(), v.get());
  reinterpret_cast<void (*)(void*, S)>(vtable[5])(i, n.get());
  reinterpret_cast<void (*)(void*, S, S, S)>(vtable[6])(i, n.get(), a.get(), v.get());
  reinterpret_cast<void (*)(void*, S, S, S, S, S)>(vtable[7])(i, n.get(), a.get(), v.get(),
                                                              a2.get(), v2.get());
  reinterpret_cast<void (*)(void*, S)>(vtable[8])(i, v.get());
  reinterpret_cast<void (*)(void*, S)>(vtable[9])(i, n.get());
  EXPECT_EQ(c->calls,
            (std::vector<std::string>{
                "AddRaw|7", "ElementAtOnce|r|7", "BeginElement|r", "BeginElementWithAttr|r|id|7",
                "BeginElementWithAttrs|r|id|7|ln|3", "AddValue|7", "EndElement|r"}));
}

TEST(Contract, ProduceWritesIntoTheHostConsumer) {
  Library lib;
  auto pkg = newPackage(lib);
  TQVIntf<TQVRecordingConsumer> consumer(new TQVRecordingConsumer);
  TWideString url(QVTestFile("contract_ok.tst", "hello\nworld\n"));
  TQVIntf<IQVMorvaneProcessingInfo> info;
  EXPECT_EQ(pkg->ProduceFullXmlTreeForUrl(url.get(), nullptr, nullptr, consumer.get(), info.out()),
            1);
  // A successful run leaves no information record.
  EXPECT_FALSE(info);
  EXPECT_EQ(consumer->calls, std::vector<std::string>{"ElementAtOnce|line|hello"});
}

TEST(Contract, FailuresBecomeOneRecordAndFalse) {
  Library lib;
  auto pkg = newPackage(lib);
  TQVIntf<TQVRecordingConsumer> consumer(new TQVRecordingConsumer);

  struct Case {
    const char* name;
    std::string path;
    bool consumerFails;
    // Null where the reason text is not compared.
    const char* reason;
  };
  std::string missing = ::testing::TempDir() + "no_such_file.tst";
  for (const Case& c :
       {Case{"missing file", missing, false, nullptr},
        Case{"consumer raises", QVTestFile("contract_fail.tst", "x\n"), true, "Disk full."}}) {
    // Set anew in each round because it holds c by reference. The exception starts in the host's
    // own consumer and must come back as a return of 0 with a record, not travel through the
    // package's boundary.
    consumer->onCall = [&](const std::string&) {
      if (c.consumerFails) throw std::runtime_error("Disk full.");
    };
    consumer->calls.clear();
    TWideString url(c.path);
    TQVIntf<IQVMorvaneProcessingInfo> info;
    EXPECT_EQ(
        pkg->ProduceFullXmlTreeForUrl(url.get(), nullptr, nullptr, consumer.get(), info.out()), 0)
        << c.name;
    ASSERT_TRUE(info) << c.name;
    // With neither a previous nor a next record, the failure is reported as exactly one. adopt
    // takes over the reference the getter returns.
    EXPECT_FALSE(TQVIntf<IQVMorvaneProcessingInfo>::adopt(info->GetPrevInfo())) << c.name;
    EXPECT_FALSE(TQVIntf<IQVMorvaneProcessingInfo>::adopt(info->GetNextInfo())) << c.name;
    EXPECT_EQ(info->GetCategory(), icError);
    EXPECT_EQ(info->GetErrorCode(), 1);
    // The failure belongs to no place in the text, so line, column and position are all -1.
    EXPECT_EQ(info->GetLineNo(), -1);
    EXPECT_EQ(info->GetLinePos(), -1);
    EXPECT_EQ(info->GetPos(), -1);
    EXPECT_EQ(TWideString::adopt(info->GetUrl()).ansi(), c.path);
    if (c.reason) {
      EXPECT_EQ(TWideString::adopt(info->GetReason()).ansi(), c.reason);
    }
    EXPECT_TRUE(consumer->calls.empty()) << c.name;
  }
}

TEST(Contract, GuidRegistryFormRoundTrips) {
  EXPECT_EQ(QVGuidToString(IID_IQVMorvaneLanguagePackage),
            "{EEF798AC-8154-400A-BEF8-343C00BBA1FA}");
  bool ok = true;
  // The last group is one digit short, 11 instead of 12.
  QVParseGuid("{EEF798AC-8154-400A-BEF8-343C00BBA1F}", ok);
  EXPECT_FALSE(ok);
  ok = true;
  // Lower-case digits are accepted, though the text form is written in upper case.
  EXPECT_EQ(QVParseGuid("{eef798ac-8154-400a-bef8-343c00bba1fa}", ok),
            IID_IQVMorvaneLanguagePackage);
  EXPECT_TRUE(ok);
}

// 8-bit text is UTF-8; a byte of no UTF-8 sequence is escaped as U+DC00 + byte, so every
// 8-bit string comes back byte for byte.
TEST(Contract, WideStringsAreLengthPrefixedUtf8AndByteTransparent) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  TWideString w(all);
  // Bytes 0 to 127 are one unit each, and in this ascending order no byte above them starts a
  // valid sequence, so each is escaped to one unit. The NUL at index 0 counts as well, since the
  // length comes from the prefix.
  EXPECT_EQ(w.length(), 256u);
  uint32_t bytes;
  // The prefix lies in the four bytes before the first character and counts bytes, not characters:
  // 256 * 2 = 512, without the closing NUL.
  std::memcpy(&bytes, reinterpret_cast<const char*>(w.get()) - 4, 4);
  EXPECT_EQ(bytes, 512u);
  EXPECT_EQ(w.get()[256], u'\0');
  EXPECT_EQ(w.get()[0xE9], u'\xDCE9');
  EXPECT_EQ(w.ansi(), all);
  struct Case {
    std::string ansi;
    std::u16string wide;
  } cases[] = {
      {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"caf\xE9", u"caf\xDCE9"},
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},  // an encoded surrogate is no UTF-8
      {"\xC3", u"\xDCC3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVAnsiToWide(c.ansi), c.wide) << c.ansi;
    EXPECT_EQ(QVWideToAnsi(c.wide.data(), c.wide.size()), c.ansi) << c.ansi;
    EXPECT_EQ(TWideString(c.ansi).ansi(), c.ansi) << c.ansi;
  }
  // A lone surrogate that no byte was escaped to has no UTF-8 form.
  EXPECT_EQ(QVWideToAnsi(u"a\xD800"
                         u"b",
                         3),
            "a?b");
  EXPECT_TRUE(QVIsValidUtf8("caf\xC3\xA9"));
  EXPECT_FALSE(QVIsValidUtf8("caf\xE9"));
  // Unlike the escaping above, this is one-way: the stray byte becomes U+FFFD (EF BF BD), while
  // the valid sequence stays.
  EXPECT_EQ(QVValidUtf8("caf\xE9 \xC3\xA9"), "caf\xEF\xBF\xBD \xC3\xA9");
  // A null system string stands for the empty string.
  EXPECT_EQ(QVSysStringLen(nullptr), 0u);
  EXPECT_EQ(QVSysStringToAnsi(nullptr), "");
}

// One argument buffer passed to call after call: each text is a whole system string (length
// prefix, characters, NUL), also after a longer one, and numbers keep their sign.
TEST(Contract, ReusedArgumentIsAWholeSystemStringEachTime) {
  TQVWideArgument a;
  auto whole = [](const char16_t* s) {
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const char*>(s) - 4, 4);
    // The prefix is read by hand to find where the NUL must be, and QVSysStringLen then supplies
    // the length, so both views of the string are checked.
    EXPECT_EQ(s[bytes / 2], u'\0');
    return std::u16string(s, QVSysStringLen(s));
  };
  EXPECT_EQ(whole(a.get()), u"");
  EXPECT_EQ(whole(a.Set(u"a longer text than the next")), u"a longer text than the next");
  // Shorter than the text before it, so a stale prefix or a leftover tail would show.
  EXPECT_EQ(whole(a.Set(u"ab")), u"ab");
  // Text() starts from empty: the result is "xyz", not "abxyz".
  a.Text() += u"xyz";
  EXPECT_EQ(whole(a.get()), u"xyz");
  const std::pair<int64_t, std::u16string> numbers[] = {{0, u"0"},
                                                        {7, u"7"},
                                                        {-1, u"-1"},
                                                        {1234567890, u"1234567890"},
                                                        {INT64_MIN, u"-9223372036854775808"},
                                                        {INT64_MAX, u"9223372036854775807"}};
  // INT64_MIN is the edge case, since its positive counterpart does not fit in int64_t.
  for (const auto& [n, text] : numbers) EXPECT_EQ(whole(a.SetNumber(n)), text) << n;
}

TEST(Contract, TextTooLongForTheLengthPrefixIsRefusedNotCut) {
  // The views claim more characters than a 32-bit byte length holds; nothing is read from them.
  const char small[] = "abc";
  // The first length is one above the largest accepted. Cut to 32 bits, the other two would become
  // 3 and 1 and pass for short texts.
  for (size_t len : {size_t{0x7FFFFFFC}, size_t{0x100000003}, size_t{0x200000001}}) {
    EXPECT_THROW(QVAnsiToSysString(std::string_view(small, len)), std::bad_alloc) << len;
    EXPECT_THROW(TWideString(std::u16string_view(u"abc", len)), std::bad_alloc) << len;
  }
  EXPECT_EQ(QVSysStringLenOf(0x7FFFFFFB), 0x7FFFFFFBu);
  EXPECT_EQ(TWideString(std::string_view(small, 3)).length(), 3u);
}

}  // namespace
