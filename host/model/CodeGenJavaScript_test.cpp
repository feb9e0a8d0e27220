/*
 * Pins the exact lines the JavaScript renderer writes, including the blank line before each
 * constructor function. Generated document classes cover plain objects, bags of sub-objects and
 * bags with fields of their own, while the hand-written TGauge adds a float and a foreign
 * sub-object. Rendering appends, so tests that render twice clear their lines in between.
 */
#include "CodeGenJavaScript.h"

#include <gtest/gtest.h>

#include "QVObjectSchema.h"

namespace {

using TLines = std::vector<std::string>;
using TColumn = TAOptions_AQueries_AQuery_AColumns_AColumn;
using TColumns = TAOptions_AQueries_AQuery_AColumns;

// Adds at the end whatever row the cursor is on: it moves to the last row, inserts after it and
// steps onto the new one, since the setters write to the current row.
void addColumn(TColumns& Columns, const std::string& Name, const std::string& What) {
  Columns.MoveTo(Columns.Count() - 1);
  Columns.InsertEmptyAfter();
  Columns.Next();
  Columns.GetAColumn()->SetName(Name);
  Columns.GetAColumn()->SetWhat(What);
}

/// A class with a float and a sub-object that is no document object.
class TGauge : public TCodeGenObj {
 public:
  // Has no TCodeGenBase parent, so the renderer can't walk into it and has to ask the callback for
  // its text.
  struct TDial {
    int Turns;
  };
  explicit TGauge(TCodeGenBase* Owner) : TCodeGenObj(Owner) {}
  ~TGauge() override { DestroyObject(); }
  static const TCodeGenClass& ClassInfo() {
    // The renderer sees a gauge through this table alone: Reading becomes a constructor argument
    // and Dial goes to the foreign callback.
    static const TCodeGenClass info(
        "TGauge", false, &QVCreateDocumentObject<TGauge>,
        {TQVPropInfo{
             .Name = "Reading",
             .Kind = TQVPropKind::Float,
             .GetFloat =
                 [](const TCodeGenBase& o) { return static_cast<const TGauge&>(o).fReading; }},
         TQVPropInfo{.Name = "Dial",
                     .Kind = TQVPropKind::Foreign,
                     .GetForeign = [](const TCodeGenBase& o) -> const void* {
                       // The address of a member is never null, so rendering a gauge can't skip
                       // the dial and needs a callback that accepts it.
                       return &static_cast<const TGauge&>(o).fDial;
                     },
                     .ForeignClassName = "TDial"}});
    return info;
  }
  const TCodeGenClass& ClassType() const override { return ClassInfo(); }
  void CloneFrom(TCodeGenBase&) override {}
  double fReading = 0;
  TDial fDial{3};
};

}  // namespace

TEST(CodeGenJavaScriptTest, ColumnExample) {
  TColumn column(nullptr);
  column.SetName("Text");
  column.SetWhat(".");
  TLines lines;
  // The alias has dots and a bracket, so even the first line carries no "var". The What value "."
  // comes out as "&#46;", because a dot is outside the characters kept.
  JavaScriptSaveObject(lines, "q.AColumns[0].AColumn", column);
  const TLines expected = {
      "q.AColumns[0].AColumn=new Object();",
      "",
      "function TAOptions_AQueries_AQuery_AColumns_AColumn (Name, What){",
      "  this.Name = Name;",
      "  this.What = What;",
      "}",
      "q.AColumns[0].AColumn = new TAOptions_AQueries_AQuery_AColumns_AColumn('Text', '&#46;');",
  };
  EXPECT_EQ(expected, lines);
}

TEST(CodeGenJavaScriptTest, BagsBecomeArraysAndFunctionsAreWrittenOnce) {
  TColumns columns(nullptr);
  addColumn(columns, "a", "@a");
  addColumn(columns, "b c", "x'y");
  // Not needed for the output, since the renderer starts from the first row itself.
  columns.First();
  TLines lines;
  JavaScriptSaveObject(lines, "cols", columns);
  // Just the first column brings the function text; the second goes straight to its constructor
  // call. The columns bag has no scalars of its own, so its rows stay plain objects that hold an
  // AColumn.
  const TLines expected = {
      "var cols=new Array();",
      "cols.size=2;",
      "cols[0]=new Object();",
      "cols[0].AColumn=new Object();",
      "",
      "function TAOptions_AQueries_AQuery_AColumns_AColumn (Name, What){",
      "  this.Name = Name;",
      "  this.What = What;",
      "}",
      "cols[0].AColumn = new TAOptions_AQueries_AQuery_AColumns_AColumn('a', '&#64;a');",
      "cols[1]=new Object();",
      "cols[1].AColumn=new Object();",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line, split for width
      "cols[1].AColumn = new TAOptions_AQueries_AQuery_AColumns_AColumn('b&#32;c', "
      "'x&#39;y');",
  };
  EXPECT_EQ(expected, lines);
  // Rendering leaves the bag's cursor past the last row, so a caller has to reposition it before
  // reading a row again.
  EXPECT_TRUE(columns.Eol());

  TColumns empty(nullptr);
  lines.clear();
  JavaScriptSaveObject(lines, "e", empty);
  EXPECT_EQ((TLines{"var e=new Array();", "e.size=0;"}), lines);
}

TEST(CodeGenJavaScriptTest, ScalarTypesAndObjectsWithoutScalars) {
  TAWorkspace_AProjects_AProject_AOptions options(nullptr);
  options.SetMaxErrors(-7);
  options.SetIgnoreMissingIncludes(true);
  options.SetDefines("A;B");
  TLines lines;
  JavaScriptSaveObject(lines, "o", options);
  const std::string cls = "TAWorkspace_AProjects_AProject_AOptions";
  // Two opening lines, the function header, six assignments, the closing brace, the constructor
  // call and the first sub-object make 12. The assert stops the test before an index could run
  // past the end.
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ("var o=new Object();", lines[0]);
  EXPECT_EQ("function " + cls +
                " (Defines, Encoding, IgnoreMissingIncludes, IgnoreWhitespace, MaxErrors, "
                "SearchPaths){",
            lines[2]);
  EXPECT_EQ("}", lines[9]);
  // Values follow the sorted property names, not the order of the setters. Encoding and
  // SearchPaths were not set and give empty strings, and the ";" in "A;B" is among the characters
  // kept.
  EXPECT_EQ("o = new " + cls + "('A;B', '', true, false, -7, '');", lines[10]);
  EXPECT_EQ("o.APackageLink=new Object();", lines[11]);

  // All properties are sub-objects: no function and no constructor call, "new Object" twice.
  TAWorkspace ws(nullptr);
  lines.clear();
  JavaScriptSaveObject(lines, "ws", ws);
  // The first line comes from Render and its repeat from RenderMembers, which has no constructor
  // call to write.
  const TLines head = {"var ws=new Object();", "var ws=new Object();", "ws.AProjects=new Array();",
                       "ws.AProjects.size=0;", "ws.AWorkspace=new Object();"};
  // Guards the iterator sum below, which would be invalid with fewer lines than head.
  ASSERT_GE(lines.size(), head.size());
  EXPECT_EQ(head, TLines(lines.begin(), lines.begin() + head.size()));
}

TEST(CodeGenJavaScriptTest, DataRowsUseTheBagsOwnFields) {
  // This bag has scalars of its own, so each row is built by a constructor call on the array
  // element, with no sub-object between.
  TAWorkspace_AProjects_AProject_AErrors_AError_Data rows(nullptr);
  rows.InsertEmptyAfter();
  rows.Next();
  rows.SetName("n");
  rows.SetValue("v");
  TLines lines;
  JavaScriptSaveObject(lines, "d", rows);
  const std::string cls = "TAWorkspace_AProjects_AProject_AErrors_AError_Data";
  const TLines expected = {"var d=new Array();",
                           "d.size=1;",
                           "d[0]=new Object();",
                           "",
                           "function " + cls + " (Name, Value){",
                           "  this.Name = Name;",
                           "  this.Value = Value;",
                           "}",
                           "d[0] = new " + cls + "('n', 'v');"};
  EXPECT_EQ(expected, lines);
}

TEST(CodeGenJavaScriptTest, ForeignObjectsAndFloats) {
  TGauge gauge(nullptr);
  gauge.fReading = 2.5;
  TLines lines;
  std::string seenPath;
  // The callback gets the full member path and the object's address. Its plain text is encoded
  // afterwards, so the space in "turns 3" becomes "&#32;".
  JavaScriptSaveObject(
      lines, "g", gauge, [&](const std::string& Path, const void* Object, std::string& Value) {
        seenPath = Path;
        Value = "turns " + std::to_string(static_cast<const TGauge::TDial*>(Object)->Turns);
        return true;
      });
  EXPECT_EQ("g.Dial", seenPath);
  const TLines expected = {"var g=new Object();",       "",  "function TGauge (Reading){",
                           "  this.Reading = Reading;", "}", "g = new TGauge(2.5);",
                           "g.Dial='turns&#32;3';"};
  EXPECT_EQ(expected, lines);

  gauge.fReading = 1e20;
  lines.clear();
  // Without a callback the dial can't be rendered. The inner handler checks the message, then
  // rethrows so that EXPECT_THROW still sees the exception.
  EXPECT_THROW(
      {
        try {
          JavaScriptSaveObject(lines, "g", gauge);
        } catch (const EQVError& e) {
          EXPECT_STREQ("Unsupported class type (TDial).", e.what());
          throw;
        }
      },
      EQVError);
  // Scalars are written before foreign members, so the constructor call is the last line left when
  // the dial throws. It also shows the plus sign of "1E+20" removed.
  EXPECT_EQ("g = new TGauge(1E20);", lines.back());
}

TEST(CodeGenJavaScriptTest, LineWriters) {
  TLines lines;
  JavaScriptCreate(lines, "a", "new Object()");
  JavaScriptCreate(lines, "a.b", "new Object()");
  JavaScriptSaveAsString(lines, "x[1]", "y");
  JavaScriptSaveInteger(lines, "n", -3);
  // A "var" line takes the value as it is, while the member line after it has its quotes encoded
  // and its spaces kept.
  JavaScriptSaveString(lines, "s", "it's");
  JavaScriptSaveString(lines, "a.s", "it's \"so\"\\");
  const TLines expected = {
      "var a=new Object();", "a.b=new Object();", "x[1]=y;",
      "var n=-3;",           "var s='it's';",     "a.s='it&#39;s &#34;so&#34;\\';"};
  EXPECT_EQ(expected, lines);
  // The space is encoded here, unlike in the member line above. Byte 0xFF must come out as 255,
  // not as a negative number.
  EXPECT_EQ("a&#32;b#&#60;&;09AZaz&#255;&#46;", JavaScriptSafeString("a b#<&;09AZaz\xFF."));
}
