/*
 * Checks the source decoder from three sides: the characters it gives for a row of bytes, the byte
 * offset where each character ends, and the error for a name iconv does not know. Each table row
 * gets its own decoder. Plain decoding and decoding with byte ends are held against each other, so
 * a change to one path that misses the other fails here.
 */
#include "QVSourceText.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "QVPackageError.h"

TEST(QVSourceDecoder, MapsBytesWithTheCodePage) {
  struct Case {
    const char* name;
    const char* encoding;
    std::string bytes;
    bool utf8;  // the file has a byte-order mark
    std::u16string chars;
  };
  const Case cases[] = {
      {"ASCII", "", "begin\t:= 'x';", false, u"begin\t:= 'x';"},
      {"Windows-1252 by default", "", "\x92\x80\xE9\x81", false, u"\u2019\u20AC\u00E9\u0081"},
      {"Windows-1252 by name", "cp1252", "\x93q\x94", false, u"\u201Cq\u201D"},
      {"a byte-order mark selects UTF-8", "", "Caf\xC3\xA9 \xE2\x82\xAC", true,
       u"Caf\u00E9 \u20AC"},
      {"UTF-8 by name", "utf-8", "\xF0\x9F\x98\x80", false, u"\U0001F600"},
      {"invalid UTF-8: one replacement per byte", "UTF-8", "a\xC3(\xED\xA0\x80", false,
       u"a\uFFFD(\uFFFD\uFFFD\uFFFD"},
      {"overlong UTF-8", "UTF-8", "\xC0\xAF", false, u"\uFFFD\uFFFD"},
      {"another code page through iconv", "ISO-8859-7", "\xE1\xE2", false, u"\u03B1\u03B2"},
      {"iconv with an unmapped byte", "ISO-8859-7",
       "a\xFF"
       "b",
       false, u"a\uFFFDb"},
  };
  for (const Case& c : cases) {
    TQVSourceDecoder decoder(c.encoding);
    EXPECT_EQ(decoder.Decode(c.bytes, c.utf8), c.chars) << c.name;
    // Asked for the byte ends too, it gives the same characters, one end for each unit.
    std::u16string chars;
    std::vector<int32_t> ends;
    decoder.AppendDecoded(c.bytes, c.utf8, chars, ends);
    EXPECT_EQ(chars, c.chars) << c.name;
    ASSERT_EQ(ends.size(), chars.size()) << c.name;
    // Ends may repeat but not fall: the four-byte emoji gives 4 and 4, one for each unit of its
    // pair.
    EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end())) << c.name;
    // The last end is the input length, so trailing bytes cannot drop out of the map.
    EXPECT_EQ(ends.back(), static_cast<int32_t>(c.bytes.size())) << c.name;
  }
}

TEST(QVSourceDecoder, TellsWhereEachCharacterEnds) {
  struct Case {
    const char* name;
    const char* encoding;
    std::string bytes;
    bool utf8;
    std::vector<int32_t> ends;
  };
  const Case cases[] = {
      {"one byte each", "", "a\xE9z", false, {1, 2, 3}},
      {"UTF-8 after a mark", "", "a\xC3\xA9z", true, {1, 3, 4}},
      {"a pair shares its end", "UTF-8", "\xF0\x9F\x98\x80z", false, {4, 4, 5}},
      {"invalid UTF-8", "UTF-8", "a\xC3(", false, {1, 2, 3}},
      {"two-byte characters through iconv", "SHIFT_JIS", "a\x82\xA0z", false, {1, 3, 4}},
      {"an unmapped byte through iconv", "ISO-8859-7", "a\xFF\xE1", false, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    TQVSourceDecoder decoder(c.encoding);
    // Both outputs start with content, so a decoder that clears them instead of appending fails.
    std::u16string chars = u"kept";
    std::vector<int32_t> ends{7};
    decoder.AppendDecoded(c.bytes, c.utf8, chars, ends);
    EXPECT_EQ(chars.substr(4), decoder.Decode(c.bytes, c.utf8)) << c.name;
    // Drops the 7 put there beforehand. The other ends count from the start of the given bytes,
    // not from the four units already in chars.
    ends.erase(ends.begin());
    EXPECT_EQ(ends, c.ends) << c.name;
  }
}

TEST(QVSourceDecoder, AnUnknownEncodingIsRefusedByName) {
  try {
    TQVSourceDecoder decoder("NO-SUCH-PAGE");
    FAIL() << "no error";
  } catch (const EQVPackageError& e) {
    EXPECT_STREQ(e.what(), "Unknown encoding (NO-SUCH-PAGE).");
  }
}
