#include "QVSourceText.h"

#include <gtest/gtest.h>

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
