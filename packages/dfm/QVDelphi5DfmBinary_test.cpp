// Binary form files: the text form of a stream, the checks against damaged streams, and the
// package reading a binary form through its text form.
#include "QVDelphi5DfmBinary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "QVDelphi5DfmLexer.gen.h"
#include "QVDelphi5DfmProducer.h"
#include "QVDfmTestStream.h"
#include "QVPackageError.h"
#include "QVTestSupport.h"

// The largest single allocation while counting is on: the damaged-stream test checks that no
// length read from a stream is allocated before it is checked against the bytes left.
namespace {
// Off except around the conversion being measured, so the test framework's own allocations do not
// count. The constant initial value makes it usable by operator new calls that run before main.
std::atomic<bool> gCounting{false};
// High-water mark of one request in bytes, not a running total.
std::atomic<size_t> gLargest{0};
}  // namespace

// The replacements pair malloc with free throughout; the compiler only sees half of that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  // The default array form of operator new forwards here, so its requests are measured too.
  if (gCounting && n > gLargest) gLargest = n;
  // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
  // for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form must be replaced along with the plain one, so that memory from malloc reaches
// free whichever form the compiler picks.
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using S = TQVDfmTestStream;

// Expects bare LF line ends: text that already has CR LF would come out with CR CR LF. Other
// bytes, such as \xE9, pass through unchanged.
std::string crlf(const std::string& Lf) {
  std::string out;
  for (char c : Lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// Returns the error text so that cases can be compared as strings. Any exception other than
// EQVPackageError escapes and fails the calling test.
std::string messageOf(const std::string& Stream) {
  try {
    QVDfmBinaryToText(Stream);
  } catch (const EQVPackageError& e) {
    return e.what();
  }
  return "no error";
}

// A form with every value kind the text grammar accepts, as Delphi's converter writes it.
const std::string kAllKinds = crlf(
    "object Form1: TForm1\n"
    "  Left = 192\n"
    "  Tag = -5\n"
    "  Width = 1000\n"
    "  Height = -40000\n"
    "  Size = 5000000000\n"
    "  Ratio = 0.1\n"
    "  Scale = 1.0\n"
    "  Huge = 1.0E20\n"
    "  Tiny = -1.5E-7\n"
    "  Caption = 'Don'#39't'\n"
    "  Hint = 'a'#13#10'b'#9\n"
    "  HelpFile = ''\n"
    "  Accent = 'caf\xE9'\n"
    "  WideText = 'Ab'#1055#8364\n"
    "  Filter = \n"
    "    'Text files (*.txt)|*.txt|Rich text (*.rtf)|*.rtf|All files (*.*)|*.*'\n"
    "  Font.Style = [fsBold, fsItalic]\n"
    "  Anchors = []\n"
    "  Visible = True\n"
    "  Enabled = False\n"
    "  PopupMenu = nil\n"
    "  Value = Null\n"
    "  OnClick = Button1Click\n"
    "  Items.Strings = (\n"
    "    'one'\n"
    "    'two')\n"
    "  Points = (\n"
    "    (\n"
    "      1\n"
    "      2)\n"
    "    (\n"
    "      3))\n"
    "  Tiny.Data = {0A0B0C}\n"
    "  Picture.Data = {\n"
    "    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\n"
    "    FFFE}\n"
    "  Columns = <\n"
    "    item\n"
    "      Width = 50\n"
    "    end\n"
    "    item\n"
    "      Caption = 'x'\n"
    "      Width = 20\n"
    "    end>\n"
    "  Panels = <>\n"
    "  object Panel1: TPanel\n"
    "    Left = 0\n"
    "    inherited Label1: TLabel [2]\n"
    "      Caption = 'x'\n"
    "    end\n"
    "    inline Frame1: TFrame1\n"
    "      Tag = 1\n"
    "    end\n"
    "  end\n"
    "  object TTimer\n"
    "    Interval = 10\n"
    "  end\n"
    "end\n");

TEST(DfmBinary, TextFormOfEveryValueKindRoundTrips) {
  // The expected text serves as the source as well: it is encoded to a stream, and converting that
  // back must give the same bytes.
  const std::string stream = S::FromText(kAllKinds);
  EXPECT_EQ(QVDfmBinaryToText(stream), kAllKinds);
  EXPECT_TRUE(QVDfmIsFormStream(stream));
  // Behind a resource header only the bytes its size names are the form.
  const std::string copy = S::Resource(stream, "TFORM1") + "object Copy: TCopy\r\nend\r\n";
  EXPECT_TRUE(QVDfmIsFormStream(copy));
  // The text appended after the resource must not show up here. The reader moves its end mark to
  // the end of the resource data, so the second object is not read.
  EXPECT_EQ(QVDfmBinaryToText(copy), kAllKinds);
}

// One property's value as raw stream bytes, and the line Delphi's converter writes for it.
TEST(DfmBinary, ValuesAsDelphiWritesThem) {
  // value starts with its value type byte; text is what follows "P = " on the property's line.
  struct Case {
    const char* name;
    std::string value;
    std::string text;
  };
  // The tag 5 is vaExtended, followed by ten bytes: the mantissa, then sign and exponent.
  const auto ext = [](long double v) { return "\x05" + S::extended(v); };
  // The bits are copied rather than converted. The reader widens the float before printing 15
  // digits, so 0.1f shows its binary error as 0.100000001490116.
  const auto single = [](float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return "\x0F" + S::le(b, 4);
  };
  // The tag 0x11 is 17, vaDate, whose payload is a plain 8-byte double.
  const auto dbl = [](double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return "\x11" + S::le(b, 8);
  };
  // The length counts bytes, not characters: "a\xC3\xA9" is stored with length 3 although it
  // decodes to two characters.
  const auto utf8 = [](const std::string& s) { return "\x14" + S::le(s.size(), 4) + s; };
  // 80-bit patterns: a quiet NaN and minus infinity.
  const std::string nan10 = std::string(7, '\0') + "\xC0\xFF\x7F";
  // Low byte first: 0x80 sets just the explicit integer bit, which reads as infinity, and FF FF is
  // the sign with exponent 0x7FFF. The NaN above has 0xC0 there, so a mantissa bit remains after
  // the integer bit is shifted out.
  const std::string minusInf10 = std::string(7, '\0') + "\x80\xFF\xFF";
  // The float cases sit on the edges of fixed notation, which covers exponents -5 to 14: 0.00001
  // stays fixed while 0.000001 becomes 1.0E-6. In the broken UTF-8, \xC3 lacks its continuation
  // byte, so it alone becomes 65533 and the "(" after it is kept. For U+1F600 the remainder 0xF600
  // splits into 0xD83D and 0xDE00, printed as 55357 and 56832.
  const Case cases[] = {
      {"int16 small", "\x03" + S::le(7, 2), "7"},
      {"int64 small", "\x13" + S::le(static_cast<uint64_t>(-1), 8), "-1"},
      {"int32 min", "\x04" + S::le(0x80000000u, 4), "-2147483648"},
      {"zero", ext(0), "0.0"},
      {"third", ext(1.0L / 3), "0.333333333333333"},
      {"fourteen digits", ext(123456789012345.0L), "123456789012345.0"},
      {"fifteen digits", ext(1234567890123456.0L), "1.23456789012346E15"},
      {"smallest fixed", ext(0.00001L), "0.00001"},
      {"largest exponent", ext(0.000001L), "1.0E-6"},
      {"rounded up", ext(0.99999999999999999L), "1.0"},
      {"not a number", "\x05" + nan10, "NAN"},
      {"minus infinity", "\x05" + minusInf10, "-INF"},
      {"single", single(0.1f), "0.100000001490116s"},
      {"whole single", single(2.0f), "2.0s"},
      {"currency", "\x10" + S::le(15000, 8), "15000.0c"},
      {"date", dbl(36526.5), "36526.5d"},
      {"utf-8", utf8("a\xC3\xA9\xE2\x82\xAC"), "'a'#233#8364"},
      {"utf-8 beyond the BMP", utf8("\xF0\x9F\x98\x80"), "#55357#56832"},
      {"broken utf-8", utf8("a\xC3(\xFF"), "'a'#65533'('#65533"},
      {"empty utf-8", utf8(""), "''"},
      {"long string", "\x0C" + S::le(3, 4) + "abc", "'abc'"},
      {"quote alone", "\x06\x01'", "#39"},
      {"empty list", std::string("\x01\0", 2), "()"},
      {"collection item index", std::string("\x0E\x02\x03\x01\0\0", 6),
       "<\r\n    item [3]\r\n    end>"},
      {"long string in a list",
       "\x01\x06" + S::shortStr(std::string(65, 'x')) + std::string(1, '\0'),
       "(\r\n    \r\n      '" + std::string(65, 'x') + "')"},
      {"binary of one line exactly", "\x0A" + S::le(32, 4) + std::string(32, '\x11'),
       "{\r\n    " + std::string(64, '1') + "}"},
  };
  for (const Case& c : cases) {
    // The two zero bytes close the property list and then the child list. Without both, the reader
    // would fail at the end of the data.
    const std::string stream =
        "TPF0" + S::shortStr("TA") + S::shortStr("A") + S::shortStr("P") + c.value + '\0' + '\0';
    EXPECT_EQ(QVDfmBinaryToText(stream), "object A: TA\r\n  P = " + c.text + "\r\nend\r\n")
        << c.name;
  }
}

TEST(DfmBinary, ObjectHeaders) {
  struct Case {
    const char* name;
    std::string prefix;
    std::string header;
  };
  // The prefix is 0xF0 plus flags: 1 inherited, 2 child position, 4 inline. So 0xF5 carries both 1
  // and 4, and inherited is tested first. With flag 2 a typed integer follows: 03 2C 01 is an
  // int16 of 300.
  const Case cases[] = {
      {"inherited", "\xF1", "inherited A: TA"},
      {"inline", "\xF4", "inline A: TA"},
      {"inherited wins over inline", "\xF5", "inherited A: TA"},
      {"child position", std::string("\xF2\x02\x05", 3), "object A: TA [5]"},
      {"wide child position", "\xF3\x03" + S::le(300, 2), "inherited A: TA [300]"},
      {"no flags in a prefix", "\xF0", "object A: TA"},
  };
  for (const Case& c : cases) {
    // "A" is a separate literal because a hex escape takes every hex digit after it: "\x01A" would
    // be one escape instead of a length byte and a letter.
    const std::string stream = "TPF0" + c.prefix + "\x02TA\x01" + "A" + std::string(2, '\0');
    EXPECT_EQ(QVDfmBinaryToText(stream), c.header + "\r\nend\r\n") << c.name;
  }
}

// Tiny binary files made by hand, byte by byte (see their .txt twins beside them).
TEST(DfmBinary, HandMadeFiles) {
  for (const char* name : {"ResourceWithTextCopy", "BareStreamInheritedFrame", "ResourceOrdinal"}) {
    // Binary mode keeps the CR LF ends the converter writes. A file that cannot be opened gives an
    // empty string.
    const auto read = [](const std::string& path) {
      std::ifstream f(path, std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      return ss.str();
    };
    const std::string dir = std::string(DFM_TESTDATA) + "/";
    const std::string binary = read(dir + name + ".dfm");
    // Stops at a missing or empty file, which would otherwise surface as a confusing signature
    // error from the conversion.
    ASSERT_FALSE(binary.empty()) << name;
    EXPECT_TRUE(QVDfmIsFormStream(binary)) << name;
    EXPECT_EQ(QVDfmBinaryToText(binary), read(dir + name + ".txt")) << name;
  }
}

TEST(DfmBinary, WhatIsAFormStream) {
  struct Case {
    const char* name;
    std::string data;
    bool stream;
  };
  // A bare signature is enough, even with no object behind it. The resource cut in its name has no
  // NUL to end it and still counts as a stream, so that opening such a file reports damage instead
  // of scanning it as text.
  const Case cases[] = {
      {"text", "object A: TA\r\nend\r\n", false},
      {"bare stream", "TPF0", true},
      {"resource of a stream", S::Resource("TPF0", "TA"), true},
      {"resource of something else", S::Resource("MZ\x90", "ICON"), false},
      {"resource cut in its name", std::string("\xFF\x0A\x00TFO", 6), true},
      {"empty", "", false},
      {"other binary",
       std::string("\x7F"
                   "ELF\x02\x01\x01\x00",
                   8),
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(QVDfmIsFormStream(c.data), c.stream) << c.name;
}

TEST(DfmBinary, DamagedStreamsSayWhereAndWhy) {
  const std::string head =
      "TPF0\x02TA\x01"
      "A";  // offsets 0..8; the first property is at 9
  struct Case {
    const char* name;
    std::string data;
    std::string reason;
  };
  // A value's type byte is at offset 11 and its payload at 12, after the property name's length
  // byte and "P". The oversized wide string claims 2 units with 3 bytes left; the check divides, 3
  // / 2 = 1, so a huge count cannot overflow a multiplication. A bad name is reported at its
  // length byte, not at the offending character.
  const Case cases[] = {
      {"no signature", "TPF1", "(offset 0): no TPF0 signature."},
      {"resource without a stream", S::Resource("TPF", "TA"), "(offset 12): no TPF0 signature."},
      {"resource larger than the file", S::Resource("TPF0", "TA").substr(0, 12),
       "(offset 8): resource size 4 exceeds the 0 bytes left."},
      {"resource name without an end", std::string("\xFF\x0A\x00TFORM", 8),
       "(offset 3): resource name without an end."},
      {"cut after the signature", "TPF0", "(offset 4): object needs 1 bytes, 0 left."},
      {"cut in the class name", "TPF0\x05TA", "(offset 5): class name needs 5 bytes, 2 left."},
      {"cut before the list end", head, "(offset 9): list needs 1 bytes, 0 left."},
      {"cut in a value", head + "\x01P\x04\x01\x02", "(offset 12): integer needs 4 bytes, 2 left."},
      {"unknown value type", head + "\x01P\x15", "(offset 11): unknown value type 21."},
      {"oversized string", head + "\x01P\x0C\xFF\xFF\xFF\x7F" + "ab",
       "(offset 12): string length 2147483647 exceeds the 2 bytes left."},
      {"oversized wide string", head + "\x01P" + std::string("\x12\x02\0\0\0", 5) + "abc",
       "(offset 12): wide string length 2 exceeds the 3 bytes left."},
      {"oversized binary", head + "\x01P\x0A\xFF\xFF\xFF\xFF",
       "(offset 12): binary data length 4294967295 exceeds the 0 bytes left."},
      {"control character in a name", head + "\x02P\n\x08",
       "(offset 9): property name with a control character."},
      {"child position not an integer", "TPF0\xF2\x06\x01x",
       "(offset 5): child position is not an integer."},
      {"collection item not a list", head + "\x01P\x0E\x08",
       "(offset 12): collection item is not a list."},
      {"object without a class name",
       std::string("TPF0\0\x01"
                   "A",
                   7),
       "(offset 4): object without a class name."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(messageOf(c.data), "Invalid binary form " + c.reason) << c.name;

  std::string deep = "TPF0";
  // Builds 65 objects of 6 bytes each. The zero byte ends an object's property list, so the next
  // object becomes its child.
  for (int i = 0; i <= cDfmMaxNesting; ++i)
    deep +=
        "\x02TA\x01"
        "A" +
        std::string(1, '\0');
  // The 65th object is refused before its header is read, so the offset is that object's start: 4
  // + 6 * 64 = 388.
  EXPECT_EQ(messageOf(deep), "Invalid binary form (offset " +
                                 std::to_string(4 + 6 * (cDfmMaxNesting)) +
                                 "): nesting deeper than 64 levels.");
  // A string or binary value at the deepest level is indented further but nests nothing.
  std::string deepest = head + "\x01P";
  // The object itself takes level 1, so 63 lists bring the nesting to exactly 64, the deepest
  // allowed.
  for (int i = 1; i < cDfmMaxNesting; ++i) deepest += '\x01';
  // The innermost list holds the string 'x' and one binary byte. The 65 zero bytes close the 63
  // lists and the object's two lists.
  deepest += "\x06\x01x\x0A" + S::le(1, 4) + "\xAB" + std::string(cDfmMaxNesting + 1, '\0');
  EXPECT_EQ(messageOf(deepest), "no error");
  std::string lists = head + "\x01P";
  for (int i = 0; i < 100; ++i) lists += '\x01';
  // The first list is at offset 11 on level 2, so the 64th, at 11 + 63 = 74, would be level 65.
  // The limit stops the reader before it meets the missing list ends.
  EXPECT_EQ(messageOf(lists), "Invalid binary form (offset 74): nesting deeper than 64 levels.");
}

// Truncations, bit flips and lengths made huge, over streams of every value kind: each either
// converts or fails with the one message, and nothing larger than the stream justifies is
// allocated (the text is at most a few hundred times the stream, at the deepest indentation).
TEST(DfmBinary, RandomDamageNeverCrashesOrOverallocates) {
  const std::string good = S::Resource(S::FromText(kAllKinds), "TFORM1");
  // A fixed seed repeats the same damage on each run. The raw generator output is used with %,
  // because the results of the standard distributions differ between libraries.
  std::mt19937 rng(20261225);
  auto check = [&](const std::string& data, const char* what) {
    // Reset for each input, so that one large allocation is not blamed on the inputs after it.
    gLargest = 0;
    gCounting = true;
    std::string text;
    std::string error;
    try {
      // Only the reader's own error type is caught. Another exception, such as bad_alloc from an
      // unchecked length, fails the test.
      text = QVDfmBinaryToText(data);
    } catch (const EQVPackageError& e) {
      error = e.what();
    }
    // Switched off before the checks below, whose messages allocate too.
    gCounting = false;
    // No error is a valid result: a flipped bit inside a string, for example, merely gives
    // different text.
    if (!error.empty()) {
      // rfind with position 0 can match at the start alone, so this tests the prefix without
      // searching the whole message.
      EXPECT_EQ(error.rfind("Invalid binary form (offset ", 0), 0u) << what << ": " << error;
    }
    // The bound grows with the input. The added 1024 leaves room for the error message when the
    // input is empty or a few bytes long.
    EXPECT_LE(gLargest.load(), 300 * data.size() + 1024) << what;
  };
  // Covers every proper prefix, starting with the empty one.
  for (size_t n = 0; n < good.size(); ++n) check(good.substr(0, n), "truncated");
  for (int i = 0; i < 3000; ++i) {
    std::string d = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    // Flips one random bit of one random byte. The size stays the same, so the index is valid for
    // each flip.
    for (int f = 0; f < flips; ++f) d[rng() % d.size()] ^= static_cast<char>(1 << (rng() % 8));
    check(d, "bit flips");
  }
  for (int i = 0; i < 1000; ++i) {
    std::string d = good;
    // Leaves room for four bytes: the largest start is size - 5, whose last byte written is at
    // size - 2.
    const size_t at = rng() % (d.size() - 4);
    // Each byte becomes 0xFF or 0x7F. Where the four land on a length field, it reads as at least
    // 0x7F7F7F7F, about 2 GB, far above the allocation bound.
    for (int k = 0; k < 4; ++k) d[at + k] = static_cast<char>(0xFF - (rng() % 2) * 0x80);
    check(d, "oversized length");
  }
}

// The package side: the producer and the scanner factory over files.
std::vector<std::string> treeCalls(const std::string& path, std::vector<std::string>* reasons) {
  TQVIntf<TQVRecordingConsumer> consumer(new TQVRecordingConsumer);
  TQVDelphi5DfmProducer producer(nullptr, consumer.get());
  const bool ok = producer.Execute(path);
  // The getters hand over a reference, so it is adopted rather than counted again. The pointer may
  // be empty when there is nothing to report.
  auto info = TQVIntf<IQVMorvaneProcessingInfo>::adopt(producer.GetProcessingInfo());
  if (reasons) {
    // Follows the record chain to its end, and adopts each link in the same way. Without info the
    // loop starts on an empty pointer and adds nothing.
    for (auto r = info ? TQVIntf<IQVMorvaneProcessingInfo>::adopt(info->GetFirstInfo())
                       : TQVIntf<IQVMorvaneProcessingInfo>();
         r; r = TQVIntf<IQVMorvaneProcessingInfo>::adopt(r->GetNextInfo()))
      reasons->push_back(TWideString::adopt(r->GetReason()).ansi() + " @" +
                         std::to_string(r->GetLineNo()) + ":" + std::to_string(r->GetLinePos()));
  }
  // The marker goes in front and calls made before the failure stay behind it. A result of exactly
  // {"failed"} therefore also proves that nothing reached the consumer.
  if (!ok) consumer->calls.insert(consumer->calls.begin(), "failed");
  return consumer->calls;
}

TEST(DfmBinaryPackage, BinaryFormAndItsTextTwinGiveTheSameTree) {
  const std::string text = QVTestFile("twin.dfm", kAllKinds);
  const std::string binary =
      QVTestFile("binary.dfm", S::Resource(S::FromText(kAllKinds), "TFORM1"));
  std::vector<std::string> reasons;
  const std::vector<std::string> fromBinary = treeCalls(binary, &reasons);
  // The streamed part is evaluated only when the check fails, and then there is a first element to
  // read.
  EXPECT_TRUE(reasons.empty()) << reasons.front();
  ASSERT_FALSE(fromBinary.empty());
  EXPECT_NE(fromBinary.front(), "failed");
  std::vector<std::string> fromText = treeCalls(text, nullptr);
  ASSERT_FALSE(fromText.empty());
  // The tree's url is the file each was read from; everything else is the same.
  EXPECT_EQ(fromBinary.front(), "BeginElementWithAttr|url|id|" + binary);
  // The url is the one expected difference. It was checked just above, so it is levelled here and
  // the two lists can be compared whole.
  fromText.front() = fromBinary.front();
  EXPECT_EQ(fromBinary, fromText);
  // Lines are those of the text form: the final end is on its last line.
  const auto lines = std::count(kAllKinds.begin(), kAllKinds.end(), '\n');
  const std::string lastEnd = "BeginElementWithAttrs|t|id|261|ln|" + std::to_string(lines);
  EXPECT_NE(std::find(fromBinary.begin(), fromBinary.end(), lastEnd), fromBinary.end());
}

TEST(DfmBinaryPackage, TwinsFailAlikeWhereTheGrammarEndsAndDamageIsOneRecord) {
  struct Case {
    const char* name;
    std::string form;
  };
  // Suffixed numbers, collection item indexes and empty lists are Delphi's own text but no
  // sentence of the text grammar; the binary form gives the same syntax error as its twin.
  const Case cases[] = {
      {"single", "object A: TA\r\n  P = 1.5s\r\n  Q = 1\r\nend\r\n"},
      {"currency", "object A: TA\r\n  P = 15000.0c\r\nend\r\n"},
      {"date", "object A: TA\r\n  P = 36526.5d\r\n  Q = 1\r\nend\r\n"},
      {"item index",
       "object A: TA\r\n  P = <\r\n    item [3]\r\n      W = 1\r\n    end>\r\nend\r\n"},
      {"empty list", "object A: TA\r\n  P = ()\r\nend\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> fromText, fromBinary;
    EXPECT_EQ(treeCalls(QVTestFile("t.dfm", c.form), &fromText), std::vector<std::string>{"failed"})
        << c.name;
    // The form is encoded and then converted back to the same text by the package, so the parser
    // meets the same characters as in the text twin.
    EXPECT_EQ(treeCalls(QVTestFile("b.dfm", S::FromText(c.form)), &fromBinary),
              std::vector<std::string>{"failed"})
        << c.name;
    // The reasons include line and column, so this also shows that positions in a binary form
    // refer to its text form.
    EXPECT_EQ(fromBinary, fromText) << c.name;
  }

  std::vector<std::string> reasons;
  // The int32 has one of its four bytes. Conversion fails before there is any text to parse, so no
  // call is recorded.
  EXPECT_EQ(treeCalls(QVTestFile("bad.dfm",
                                 "TPF0\x02TA\x01"
                                 "A\x01P\x04\x01"),
                      &reasons),
            std::vector<std::string>{"failed"});
  // A single record with position -1:-1, since the damage has an offset in the stream but no line
  // in a text.
  EXPECT_EQ(reasons, std::vector<std::string>{
                         "Invalid binary form (offset 12): integer needs 4 bytes, 1 left. @-1:-1"});
}

TEST(DfmBinaryPackage, ScannerReadsTheTextFormOfABinaryFile) {
  const std::string path = QVTestFile(
      "form.dfm", S::Resource(S::FromText("object A: TA\r\n  P = 'x'\r\nend\r\n"), "TA"));
  auto lexer = QVDfmCreateLexer(path);
  // The lexer keeps the path of the binary file although its input is the converted text.
  EXPECT_EQ(lexer->url(), path);
  // The lines are held without their CR LF ends, and the last line end adds no empty line.
  EXPECT_EQ(lexer->input(), (std::vector<std::string>{"object A: TA", "  P = 'x'", "end"}));
  // Not a form stream: the file as it is.
  const std::string other =
      QVTestFile("other.dfm", std::string("\xFF\x0A\x00I\0\x30\x10\x01\0\0\0Z", 12));
  // The header is whole, but its one data byte "Z" is no signature, so the raw bytes are scanned
  // as text. The header's second byte, 0x0A, ends the first line after \xFF, and nothing from the
  // zero byte on is expected in the input.
  EXPECT_EQ(QVDfmCreateLexer(other)->input(), std::vector<std::string>{"\xFF"});
}

}  // namespace
