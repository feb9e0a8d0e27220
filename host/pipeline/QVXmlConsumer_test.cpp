#include "QVXmlConsumer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pugixml.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "QVErrors.h"
#include "QVFastQuery.h"
#include "QVInterfacePtr.h"
#include "QVTestSupport.h"

namespace {

using qvtest::W;

/// Drives a consumer with the calls of one scenario.
using TScript = std::function<void(IQVMorvaneConsumer&)>;

std::string transient(const TScript& script) {
  auto* tree = new TQVXmlTransientTree();
  TQVIntf<IQVMorvaneConsumer> keep(tree);
  script(*tree);
  return tree->fData;
}

void exampleCalls(IQVMorvaneConsumer& c) {
  c.AddRaw(W("<?xml version=\"1.0\"?>").get());
  c.BeginElementWithAttr(W("url").get(), W("id").get(), W("C:\\src\\a.pas").get());
  c.BeginElementWithAttrs(W("t").get(), W("id").get(), W("7").get(), W("ln").get(), W("3").get());
  c.AddValue(W("x := 1;").get());
  c.EndElement(W("t").get());
  c.BeginElementWithAttrs(W("t").get(), W("id").get(), W("").get(), W("ln").get(), W("4").get());
  c.EndElement(W("t").get());
  c.EndElement(W("url").get());
}

const char* const cExampleBytes =
    "<?xml version=\"1.0\"?><url id=\"C:\\src\\a.pas\"><t id=\"7\" ln=\"3\">"
    "x&#32;&#58;&#61;&#32;1&#59;</t>\r\n<t ln=\"4\"></t>\r\n</url>\r\n";

class PersistentTreeTest : public ::testing::Test {
 protected:
  qvtest::TTempDir dir;
};

TEST_F(PersistentTreeTest, ExampleIsByteExactInFileAndMemory) {
  std::string path = dir.path("a.pas.cmv");
  {
    TQVIntf<IQVMorvaneConsumer> tree(new TQVXmlPersistentTree(path));
    exampleCalls(*tree);
    tree.reset();
  }
  EXPECT_EQ(qvtest::ReadFile(path), cExampleBytes);
  EXPECT_EQ(transient(exampleCalls), cExampleBytes);
  // Nothing but the tree file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root),
                          std::filesystem::directory_iterator()),
            1);
}

struct TCase {
  const char* name;
  TScript script;
  std::string expected;
};

TEST(TransientTreeTest, OperationsWriteExactText) {
  const TCase cases[] = {
      {"attr with empty value",
       [](IQVMorvaneConsumer& c) {
         c.BeginElementWithAttr(W("r").get(), W("id").get(), W("").get());
       },
       "<r>"},
      {"attr with empty name",
       [](IQVMorvaneConsumer& c) {
         c.BeginElementWithAttr(W("r").get(), W("").get(), W("5").get());
       },
       "<r>"},
      {"attr with null strings",
       [](IQVMorvaneConsumer& c) { c.BeginElementWithAttr(W("r").get(), nullptr, nullptr); },
       "<r>"},
      {"second pair only",
       [](IQVMorvaneConsumer& c) {
         c.BeginElementWithAttrs(W("t").get(), W("").get(), W("").get(), W("ln").get(),
                                 W("9").get());
       },
       "<t ln=\"9\">"},
      {"element at once",
       [](IQVMorvaneConsumer& c) { c.ElementAtOnce(W("count").get(), W("2").get()); },
       "<count>2</count>\r\n"},
      {"element at once encodes",
       [](IQVMorvaneConsumer& c) { c.ElementAtOnce(W("title").get(), W("My query").get()); },
       "<title>My&#32;query</title>\r\n"},
      {"raw empty", [](IQVMorvaneConsumer& c) { c.AddRaw(W("").get()); }, ""},
      {"raw unescaped", [](IQVMorvaneConsumer& c) { c.AddRaw(W("<b>").get()); }, "<b>"},
      {"value empty", [](IQVMorvaneConsumer& c) { c.AddValue(W("").get()); }, ""},
      {"diacritic as reference",
       [](IQVMorvaneConsumer& c) { c.AddValue(W(std::string("caf\xC3\xA9")).get()); }, "caf&#233;"},
      {"a byte of no UTF-8 sequence is no XML character: a replacement",
       [](IQVMorvaneConsumer& c) { c.AddValue(W(std::string("caf\xE9")).get()); }, "caf&#65533;"},
      {"U+FFFE and U+FFFF are no XML characters: replacements, in values and attributes",
       [](IQVMorvaneConsumer& c) {
         c.BeginElementWithAttr(W("url").get(), W("id").get(),
                                W(std::string("a\xEF\xBF\xBE\xEF\xBF\xBF")).get());
         c.AddValue(W(std::string("\xEF\xBF\xBF\xEF\xBF\xBD\xEF\xBF\xBE"
                                  "b"))
                        .get());
       },
       "<url id=\"a&#65533;&#65533;\">&#65533;&#65533;&#65533;b"},
      {"raw text is written as UTF-8",
       [](IQVMorvaneConsumer& c) { c.AddRaw(W(std::string("<r>\xE2\x82\xAC</r>")).get()); },
       "<r>\xE2\x82\xAC</r>"},
      {"line break in value", [](IQVMorvaneConsumer& c) { c.AddValue(W("a\r\nb").get()); },
       "a&#13;&#10;b"},
      {"tab stays a plain reference", [](IQVMorvaneConsumer& c) { c.AddValue(W("\t").get()); },
       "&#9;"},
      {"control bytes as control pictures",
       [](IQVMorvaneConsumer& c) { c.AddValue(W(std::string("\x1B\x0C\x01\x1F\x7F", 5)).get()); },
       "&#9243;&#9228;&#9217;&#9247;&#127;"},
      {"NUL as control picture",
       [](IQVMorvaneConsumer& c) {
         TWideString nul(std::u16string_view(u"a\0b", 3));
         c.AddValue(nul.get());
       },
       "a&#9216;b"},
      {"brackets and braces pass",
       [](IQVMorvaneConsumer& c) { c.AddValue(W("[\\]^_`{|}~@").get()); }, "[\\]^_`{|}~&#64;"},
      {"wide character beyond the code page keeps its code point",
       [](IQVMorvaneConsumer& c) {
         TWideString w(std::u16string_view(u"\u0416\U0001F600"));
         c.AddValue(w.get());
       },
       "&#1046;&#128512;"},
      {"attribute value escapes three characters only",
       [](IQVMorvaneConsumer& c) {
         c.BeginElementWithAttr(W("url").get(), W("id").get(),
                                W("/src/a&b <c> \"d\" 'e'.pas").get());
       },
       "<url id=\"/src/a&amp;b &lt;c> &quot;d&quot; 'e'.pas\">"},
      {"attribute characters above 0x7F and control bytes as references, a stray byte replaced",
       [](IQVMorvaneConsumer& c) {
         c.BeginElementWithAttr(W("url").get(), W("id").get(),
                                W(std::string("/j\xC3\xB6rg/caf\xE9\t\x1B.pas")).get());
       },
       "<url id=\"/j&#246;rg/caf&#65533;&#9;&#9243;.pas\">"},
      {"names above ASCII as UTF-8",
       [](IQVMorvaneConsumer& c) {
         c.BeginElementWithAttrs(W("\xC3\xA9l").get(), W("a").get(), W("1").get(),
                                 W("\xC3\xBC").get(), W("2").get());
         c.EndElement(W("\xC3\xA9l").get());
       },
       "<\xC3\xA9l a=\"1\" \xC3\xBC=\"2\"></\xC3\xA9l>\r\n"},
      {"long names and values",
       [](IQVMorvaneConsumer& c) {
         const std::string n(40, 'n'), v(40, 'v');
         c.BeginElementWithAttrs(W(n).get(), W(n).get(), W(v + " ").get(), W("b").get(),
                                 W(v).get());
         c.AddValue(W(v + " ").get());
         c.EndElement(W(n).get());
       },
       "<" + std::string(40, 'n') + " " + std::string(40, 'n') + "=\"" + std::string(40, 'v') +
           " \" b=\"" + std::string(40, 'v') + "\">" + std::string(40, 'v') + "&#32;</" +
           std::string(40, 'n') + ">\r\n"},
  };
  for (const TCase& c : cases) EXPECT_EQ(transient(c.script), c.expected) << c.name;
}

/// File operations whose writes fail after Budget bytes, as a full disk does.
class TFullDisk : public TQVRealDisk {
 public:
  explicit TFullDisk(size_t Budget) : fBudget(Budget) {}
  ssize_t Write(int Fd, const void* Data, size_t Size) override {
    if (Size > fBudget) {
      fBudget = 0;  // a full disk stays full
      errno = ENOSPC;
      return -1;
    }
    fBudget -= Size;
    return TQVRealDisk::Write(Fd, Data, Size);
  }
  bool failClose = false;
  int Close(int Fd) override {
    int r = TQVRealDisk::Close(Fd);
    if (failClose) {
      errno = EIO;
      return -1;
    }
    return r;
  }
  // A file system whose close can fail (a network one) has no unnamed files, which the real
  // disk keeps for the next file instead of closing them: a dropped file is closed.
  int DropTemp(int Fd, const std::string& TempName, const std::string& Path) override {
    if (failClose) return Close(Fd);
    return TQVRealDisk::DropTemp(Fd, TempName, Path);
  }

 private:
  size_t fBudget;
};

// Larger than the stream's buffer, so that it goes to the disk at once.
std::string bigValue() { return std::string(2 * TQVBufferedFileStream::cBufferSize + 100, 'A'); }

// With the text kept for the query too, the file's bytes go out from the kept text: the same
// failures at the same calls.
TEST_F(PersistentTreeTest, DiskFullDuringWritesLeavesNoFileAndRaisesOnFinish) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    std::string path = dir.path("big.cmv");
    std::string kept;
    TFullDisk ops(5000);
    auto* persistent = new TQVXmlPersistentTree(path, ops);
    if (keep) persistent->KeepText(&kept);
    TQVIntf<IQVMorvaneConsumer> tree(persistent);
    tree->AddRaw(W("<?xml version=\"1.0\"?>").get());
    EXPECT_THROW(tree->AddValue(W(bigValue()).get()), EQVError);
    // Further writes are still attempted; the buffered ones succeed.
    tree->EndElement(W("url").get());
    try {
      persistent->Finish();
      FAIL() << "finish did not raise";
    } catch (const EQVError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write data to file (" + path + ").");
    }
    // Finished: nothing more is written, and the release raises nothing.
    EXPECT_THROW(tree->AddRaw(W("<x/>").get()), EQVError);
    EXPECT_NO_THROW(tree.reset());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(dir.root));
  }
}

TEST_F(PersistentTreeTest, FailingFlushOrCloseKeepsTheOlderTree) {
  std::string path = dir.path("old.cmv");
  qvtest::WriteFile(path, "old tree");
  // A discarded tree reports the failure too: its creator logs it like any other.
  for (auto [failClose, discard] : {std::pair{false, false}, std::pair{true, false},
                                    std::pair{false, true}, std::pair{true, true}}) {
    TFullDisk ops(failClose ? 1u << 20 : 10);
    ops.failClose = failClose;
    auto* persistent = new TQVXmlPersistentTree(path, ops);
    TQVIntf<IQVMorvaneConsumer> tree(persistent);
    tree->AddRaw(W("<?xml version=\"1.0\"?>").get());  // fits the buffer: fails only at the end
    if (discard) persistent->Discard();
    try {
      persistent->Finish();
      ADD_FAILURE() << "finish did not raise " << failClose << discard;
    } catch (const EQVError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write data to file (" + path + ").");
    }
    EXPECT_NO_THROW(tree.reset());
    // The failed new tree never replaced the old one.
    EXPECT_EQ(qvtest::ReadFile(path), "old tree");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root),
                          std::filesystem::directory_iterator()),
            1);
}

// A last release that cannot finish the file (a reference dropped by a destructor, during
// unwinding) raises nothing and still never puts a broken file in place.
TEST_F(PersistentTreeTest, FailingLastReleaseRaisesNothingAndKeepsTheOlderTree) {
  std::string path = dir.path("late.cmv");
  qvtest::WriteFile(path, "old tree");
  TFullDisk ops(1u << 20);
  ops.failClose = true;
  {
    TQVIntf<IQVMorvaneConsumer> tree(new TQVXmlPersistentTree(path, ops));
    tree->AddRaw(W("<?xml version=\"1.0\"?>").get());
  }  // the release in the destructor would have ended the program if it threw
  EXPECT_EQ(qvtest::ReadFile(path), "old tree");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(PersistentTreeTest, DiscardedTreeLeavesNothingAndRaisesNothing) {
  std::string path = dir.path("d.cmv");
  qvtest::WriteFile(path, "old tree");
  auto* tree = new TQVXmlPersistentTree(path);
  TQVIntf<IQVMorvaneConsumer> keep(tree);
  keep->AddRaw(W("<?xml version=\"1.0\"?><url>").get());
  tree->Discard();
  EXPECT_NO_THROW(keep.reset());
  EXPECT_EQ(qvtest::ReadFile(path), "old tree");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.root),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(PersistentTreeTest, LargeTreeCrossesTheBufferIntact) {
  // Not kept, kept whole, only its first bytes kept, and a limit beyond its end.
  for (const size_t limit : {size_t{0}, std::string::npos, size_t{100}, size_t{1} << 24}) {
    const bool keep = limit != 0;
    SCOPED_TRACE(keep ? "kept up to " + std::to_string(limit) : "not kept");
    std::string path = dir.path("large.cmv");
    std::string expected, kept = "before";
    auto* persistent = new TQVXmlPersistentTree(path);
    TQVIntf<IQVMorvaneConsumer> tree(persistent);
    tree->AddRaw(W("<?xml version=\"1.0\"?>").get());
    expected += "<?xml version=\"1.0\"?>";
    // Kept from here on: the bytes before stay where they were in the file.
    if (keep) persistent->KeepText(&kept, limit);
    for (int i = 0; i < 3000; ++i) {
      std::string v = std::to_string(i) + std::string(static_cast<size_t>(i % 50), 'x');
      tree->ElementAtOnce(W("t").get(), W(v).get());
      expected += "<t>" + v + "</t>\r\n";
    }
    tree->AddRaw(W(bigValue()).get());  // larger than the buffer: written through
    expected += bigValue();
    tree->ElementAtOnce(W("t").get(), W("last").get());
    expected += "<t>last</t>\r\n";
    tree.reset();
    EXPECT_EQ(qvtest::ReadFile(path), expected);
    if (keep) {
      EXPECT_EQ(kept,
                "before" + expected.substr(std::string("<?xml version=\"1.0\"?>").size(), limit));
    }
  }
}

TEST_F(PersistentTreeTest, MissingFolderFailsAtConstruction) {
  std::string path = dir.path("no/such/folder/a.cmv");
  try {
    TQVIntf<IQVMorvaneConsumer> tree(new TQVXmlPersistentTree(path));
    FAIL() << "constructed";
  } catch (const EQVError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + path + "\". No such file or directory.");
  }
}

TEST_F(PersistentTreeTest, EarlierReferencesDoNotFinishTheFile) {
  std::string path = dir.path("refs.cmv");
  TQVIntf<IQVMorvaneConsumer> tree(new TQVXmlPersistentTree(path));
  TQVIntf<IQVMorvaneConsumer> borrowed;
  ASSERT_EQ(tree->QueryInterface(IID_IQVMorvaneConsumer, reinterpret_cast<void**>(borrowed.out())),
            QV_S_OK);
  borrowed->AddRaw(W("<x/>").get());
  borrowed.reset();
  EXPECT_FALSE(std::filesystem::exists(path));  // still being written
  tree.reset();
  EXPECT_EQ(qvtest::ReadFile(path), "<x/>");
}

/// A tree's elements, attributes and text, as characters, in document order.
std::string dump(const TQVFastTree& Tree, const pugi::xml_node& Node) {
  std::string out;
  for (pugi::xml_node n = Node.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_pcdata) {
      out += "'" + Tree.Utf8(n.value()) + "'";
      continue;
    }
    out += std::string("<") + n.name();
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
      out += std::string(" ") + a.name() + "='" + Tree.Utf8(a.value()) + "'";
    out += ">" + dump(Tree, n) + "</>";
  }
  return out;
}

std::string dump(TQVFastTree& Tree) { return dump(Tree, Tree.Document()); }

}  // namespace

// The writer says a tree is of the plainest shape only when its text loads for a query as a tree
// file of unknown making would; the text it keeps is the file's text.
TEST_F(PersistentTreeTest, KeptTextIsTheFileAndPlainShapeLoadsAsTheFileWould) {
  auto root = [](const TScript& Body) {
    return [Body](IQVMorvaneConsumer& c) {
      c.AddRaw(W("<?xml version=\"1.0\"?>").get());
      c.BeginElementWithAttr(W("url").get(), W("id").get(), W("u").get());
      Body(c);
      c.EndElement(W("url").get());
    };
  };
  auto leaf = [](const char* Value) {
    return [Value](IQVMorvaneConsumer& c) {
      c.BeginElementWithAttr(W("r").get(), W("id").get(), W("1").get());
      c.BeginElementWithAttrs(W("t").get(), W("id").get(), W("2").get(), W("ln").get(),
                              W("a\t<&\"b").get());
      c.AddValue(W(Value).get());
      c.EndElement(W("t").get());
      c.EndElement(W("r").get());
    };
  };
  struct TShape {
    const char* Name;
    TScript Script;
    bool Plain;
  } cases[] = {
      {"the example", exampleCalls, true},
      {"values of printable ASCII and white space", root(leaf(" x := '<&>';\r\n\t ")), true},
      // Values and attribute values may hold any character XML allows: the writer writes them
      // as references, and the text of a tree keeps no more than 28 characters above U+00FF.
      {"a character above ASCII", root(leaf("caf\xC3\xA9")), true},
      {"a tab and a line break", root(leaf("a\t\r\n")), true},
      {"a control character", root(leaf("a\x01")), true},  // as its Control Pictures character
      // U+FFFF, which XML forbids, is written as U+FFFD.
      {"a character XML forbids", root(leaf("a\xEF\xBF\xBF")), true},
      {"an end tag of another name", root([](IQVMorvaneConsumer& c) {
         c.BeginElement(W("r").get());
         c.BeginElement(W("t").get());
         c.EndElement(W("tt").get());
         c.EndElement(W("r").get());
       }),
       false},
      {"the root closed by another name",
       [](IQVMorvaneConsumer& c) {
         c.AddRaw(W("<?xml version=\"1.0\"?>").get());
         c.BeginElement(W("url").get());
         c.EndElement(W("uri").get());
       },
       false},
      {"characters above U+00FF in values and attributes, in another order in each",
       root([](IQVMorvaneConsumer& c) {
         c.BeginElementWithAttr(W("r").get(), W("id").get(), W("\xE2\x82\xAC\xE2\x80\x93").get());
         c.BeginElementWithAttrs(W("t").get(), W("a").get(), W("x\xE2\x80\x94").get(), W("b").get(),
                                 W("\x1B\xE2\x80\x93").get());
         c.AddValue(W("\xE2\x80\x94 \xF0\x9F\x98\x80 &#65; \xE2\x82\xAC").get());
         c.AddValue(W("\x7F\xC2\x80\x02").get());
         c.EndElement(W("t").get());
         c.ElementAtOnce(W("t").get(), W("\xE2\x80\x93<&>").get());
         c.EndElement(W("r").get());
       }),
       true},
      {"text in an element that holds elements",
       root([](IQVMorvaneConsumer& c) { c.AddValue(W(" ").get()); }), false},
      {"an element in one that holds none", root([](IQVMorvaneConsumer& c) {
         c.BeginElement(W("t").get());
         c.BeginElement(W("t").get());
         c.EndElement(W("t").get());
         c.EndElement(W("t").get());
       }),
       false},
      {"an attribute twice", root([](IQVMorvaneConsumer& c) {
         c.BeginElementWithAttrs(W("t").get(), W("id").get(), W("1").get(), W("id").get(),
                                 W("2").get());
         c.EndElement(W("t").get());
       }),
       false},
      {"a namespace declaration", root([](IQVMorvaneConsumer& c) {
         c.BeginElementWithAttr(W("t").get(), W("xmlns").get(), W("n").get());
         c.EndElement(W("t").get());
       }),
       false},
      {"a prefixed name", root([](IQVMorvaneConsumer& c) {
         c.BeginElement(W("x:t").get());
         c.EndElement(W("x:t").get());
       }),
       false},
      {"raw text after the declaration",
       root([](IQVMorvaneConsumer& c) { c.AddRaw(W("<!-- c -->").get()); }), false},
      {"another root",
       [](IQVMorvaneConsumer& c) {
         c.AddRaw(W("<?xml version=\"1.0\"?>").get());
         c.BeginElement(W("other").get());
         c.EndElement(W("other").get());
       },
       false},
      {"an unclosed root",
       [](IQVMorvaneConsumer& c) {
         c.AddRaw(W("<?xml version=\"1.0\"?>").get());
         c.BeginElement(W("url").get());
       },
       false},
  };
  for (const auto& s : cases) {
    const std::string path = dir.path("shape.cmv");
    std::string kept;
    bool plain = false;
    {
      auto* tree = new TQVXmlPersistentTree(path);
      TQVIntf<IQVMorvaneConsumer> keep(tree);
      tree->KeepText(&kept);
      tree->FollowShape();
      s.Script(*tree);
      tree->Finish();
      plain = tree->PlainShape();
    }
    EXPECT_EQ(plain, s.Plain) << s.Name;
    EXPECT_EQ(kept, qvtest::ReadFile(path)) << s.Name;
    if (!plain) continue;
    TQVFastTree asFile, asWritten;
    ASSERT_TRUE(asFile.LoadText(kept)) << s.Name;
    ASSERT_TRUE(asWritten.LoadWrittenText(kept)) << s.Name;
    // The bytes that stand for characters above U+00FF may differ: the characters may not.
    EXPECT_EQ(dump(asFile), dump(asWritten)) << s.Name;
  }
  // Without the end tags' names followed, a wrong one is left to the load of the whole text.
  {
    const std::string path = dir.path("names.cmv");
    std::string kept;
    bool plain = false;
    {
      auto* tree = new TQVXmlPersistentTree(path);
      TQVIntf<IQVMorvaneConsumer> keep(tree);
      tree->KeepText(&kept);
      tree->FollowShape(false);
      root([](IQVMorvaneConsumer& c) {
        c.BeginElement(W("r").get());
        c.EndElement(W("t").get());
      })(*tree);
      tree->Finish();
      plain = tree->PlainShape();
    }
    EXPECT_TRUE(plain);
    TQVFastTree asWritten;
    EXPECT_FALSE(asWritten.LoadWrittenText(kept));
  }
}

// Text a writer never writes is refused by the load that trusts the writer, rather than read
// in some other way.
TEST(FastTreeTest, WrittenTextWithReferencesNoWriterWritesIsRefused) {
  for (const char* text : {
           "<url a=\"&#xE9;\"/>",      // a hexadecimal reference
           "<url>&#65534;</url>",      // no XML character
           "<url>&#1;</url>",          // a control character
           "<url>&nbsp;</url>",        // an entity of a document type
           "<url>&#123456789;</url>",  // too long
       }) {
    TQVFastTree tree;
    EXPECT_FALSE(tree.LoadWrittenText(text)) << text;
    EXPECT_FALSE(tree.Usable()) << text;
  }
  // The table has bytes for 28 characters above U+00FF.
  for (const int count : {28, 29}) {
    std::string text = "<url>";
    for (int i = 0; i < count; ++i) text += "&#" + std::to_string(0x400 + i) + ";";
    text += "</url>";
    TQVFastTree tree;
    EXPECT_EQ(tree.LoadWrittenText(text), count == 28) << count;
  }
}

namespace {

// Pages of a thread's tree-text buffer that are in memory, of those from Offset on, Length
// bytes (whole pages within).
size_t residentPages(const std::string& Buffer, size_t Offset, size_t Length) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(Buffer.data()) + Offset;
  const uintptr_t from = (start + page - 1) / page * page;
  const uintptr_t to = (start + Length) / page * page;
  std::vector<unsigned char> in((to - from) / page);
  if (::mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return SIZE_MAX;
  size_t resident = 0;
  for (unsigned char p : in) resident += p & 1;
  return resident;
}

// After a trim is asked for, every thread's buffer gives back what it holds beyond its first
// megabytes the next time the thread takes it, once, and keeps its room.
TEST(TreeTextBufferTest, ATrimGivesBackTheMemoryBeyondTheFirstMegabytesOnce) {
  constexpr size_t cTouched = 3 * cTreeTextBufferTrimmed;
  std::thread worker([] {
    QVGiveTreeTextBuffer(QVTakeTreeTextBuffer());  // this thread has seen the trims before
    for (const bool trim : {true, false}) {
      std::string text = QVTakeTreeTextBuffer();
      text.assign(cTouched, 'x');  // a large tree's text
      const size_t room = text.capacity();
      QVGiveTreeTextBuffer(std::move(text));
      if (trim) QVTrimTreeTextBuffers();
      text = QVTakeTreeTextBuffer();
      EXPECT_EQ(text.capacity(), room);
      EXPECT_TRUE(text.empty());
      const size_t beyond = cTouched - cTreeTextBufferTrimmed - 2 * 4096;
      const size_t residentBeyond = residentPages(text, cTreeTextBufferTrimmed + 4096, beyond);
      ASSERT_NE(residentBeyond, SIZE_MAX) << std::strerror(errno);
      if (trim)
        EXPECT_EQ(residentBeyond, 0u);
      else
        EXPECT_GT(residentBeyond, 0u) << "trimmed again without being asked";
      EXPECT_GT(residentPages(text, 0, cTreeTextBufferTrimmed), 0u) << trim;
      QVGiveTreeTextBuffer(std::move(text));
    }
  });
  worker.join();
}

}  // namespace
