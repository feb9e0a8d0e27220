/*
 * Checks the cursor, insert, remove, swap and key rules of bags, then how dirty marks climb the
 * owner chain, how transactions delay them, how links are resolved and how Assign copies. Two
 * kinds of bag are used: TFiles shows its current element as an object edited in place, while
 * TRows copies the row into its own fields, so a lost or misplaced store shows up there. Setup
 * itself marks objects dirty, so several tests clear the flags before the step whose effect they
 * measure.
 */
#include "CodeGenTypes.h"

#include <gtest/gtest.h>

#include "QVObjectSchema.h"

namespace {

using TFiles = TAWorkspace_AProjects_AProject_AFiles;
using TRows = TAWorkspace_AProjects_AProject_AErrors_AError_Data;

// Returns the message of an EQVError raised by Action. The sentinel makes a missing error fail the
// comparison with readable text, and another type of exception passes through to the test
// framework.
std::string errorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EQVError& e) {
    return e.what();
  }
  return "(no error)";
}

/// A files bag with the given names, cursor left at the end.
void fill(TFiles& Files, std::initializer_list<const char*> Names) {
  // InsertEmptyAfter raises at Count on a bag that has elements, so the cursor is first put on the
  // last one; on an empty bag this gives -1, from which the first Next reaches 0.
  Files.Last();
  for (const char* name : Names) {
    Files.InsertEmptyAfter();
    Files.Next();
    Files.GetAFile()->SetQualifiedName(name);
  }
  Files.MoveTo(Files.Count());
}

/// The names of a files bag in order; the cursor is put back where it was.
std::string names(TFiles& Files) {
  int32_t at = Files.Index();
  std::string out;
  for (Files.First(); !Files.Eol(); Files.Next())
    out += (out.empty() ? "" : ",") + Files.GetAFile()->GetQualifiedName();
  Files.MoveTo(at);
  return out;
}

std::string current(TFiles& Files) {
  return Files.GetAFile() ? Files.GetAFile()->GetQualifiedName() : "(none)";
}

}  // namespace

TEST(CodeGenBagTest, CursorLimits) {
  TFiles files(nullptr);
  EXPECT_EQ(0, files.Index());  // a new bag is at Eol
  EXPECT_TRUE(files.Eol());
  // First asks for 0, which is Count in an empty bag, so a loop of First, Eol and Next does not
  // run at all.
  files.First();
  EXPECT_TRUE(files.Eol());
  EXPECT_FALSE(files.Bol());
  files.Last();
  EXPECT_EQ(-1, files.Index());
  EXPECT_TRUE(files.Bol());
  EXPECT_FALSE(files.Eol());

  fill(files, {"a", "b", "c"});
  struct Move {
    std::function<void()> Step;
    int32_t Expected;
  };
  // The steps run in sequence, each from where the one before stopped. The first four ask for
  // 1000, 4, -5 and -2 and are limited to 3, 3, -1 and -1; the rest stay within the three
  // elements.
  const Move moves[] = {
      {[&] { files.MoveTo(1000); }, 3}, {[&] { files.Next(); }, 3},
      {[&] { files.MoveTo(-5); }, -1},  {[&] { files.Prev(); }, -1},
      {[&] { files.First(); }, 0},      {[&] { files.Last(); }, 2},
      {[&] { files.Prev(); }, 1},       {[&] { files.Next(); }, 2},
  };
  for (const Move& m : moves) {
    m.Step();
    EXPECT_EQ(m.Expected, files.Index());
  }
  EXPECT_EQ(3, files.Count());
  EXPECT_EQ(3, files.Size());
}

TEST(CodeGenBagTest, InsertAfterAndBefore) {
  TFiles files(nullptr);
  // The cursor is at 0, equal to Count, which would raise on a bag with elements; the empty bag
  // resets it to -1 and puts the new element at 0.
  files.InsertEmptyAfter();
  EXPECT_EQ(-1, files.Index());  // before the new element
  files.Next();
  EXPECT_EQ(0, files.Index());
  files.GetAFile()->SetQualifiedName("a");
  files.InsertEmptyAfter();
  files.Next();
  files.GetAFile()->SetQualifiedName("c");

  files.First();
  files.InsertEmptyAfter();  // at 1; the cursor still shows element 0
  EXPECT_EQ(0, files.Index());
  EXPECT_EQ("a", current(files));
  files.Next();
  files.GetAFile()->SetQualifiedName("b");
  EXPECT_EQ("a,b,c", names(files));

  files.MoveTo(1);
  files.InsertEmptyBefore();  // the cursor shows the new element
  EXPECT_EQ(1, files.Index());
  EXPECT_EQ("", current(files));
  files.GetAFile()->SetQualifiedName("ab");
  files.MoveTo(files.Count());
  files.InsertEmptyBefore();  // at Count: appends
  files.GetAFile()->SetQualifiedName("d");
  EXPECT_EQ("a,ab,b,c,d", names(files));
  // The owner of every element is the bag.
  EXPECT_EQ(&files, files.GetAFile()->Owner());
}

TEST(CodeGenBagTest, OutOfRangeLeavesTheBagUnchanged) {
  TFiles files(nullptr);
  fill(files, {"a", "b"});
  files.ClearDirty();
  // With two elements the cursor is at 2, and the message gives the position the element would
  // have taken, 3; the other operations report the cursor itself.
  EXPECT_EQ("List index out of bounds (3).", errorOf([&] { files.InsertEmptyAfter(); }));
  files.MoveTo(-1);
  EXPECT_EQ("List index out of bounds (-1).", errorOf([&] { files.InsertEmptyBefore(); }));
  EXPECT_EQ("List index out of bounds (-1).", errorOf([&] { files.Remove(); }));
  EXPECT_EQ("List index out of bounds (-1).", errorOf([&] { files.Key(); }));
  files.MoveTo(2);
  EXPECT_EQ("List index out of bounds (2).", errorOf([&] { files.Remove(); }));
  EXPECT_EQ("a,b", names(files));
  // The range checks come before AssertInsert and AssertRemove, which mark the bag, and moving the
  // cursor marks nothing.
  EXPECT_FALSE(files.Dirty());
}

TEST(CodeGenBagTest, Remove) {
  TFiles files(nullptr);
  fill(files, {"a", "b", "c"});
  files.MoveTo(1);
  files.Remove();
  EXPECT_EQ(0, files.Index());  // on the element before the removed one
  EXPECT_EQ("a", current(files));
  files.First();
  // c is still in the bag at 0, but stepping back from 0 leaves the cursor at -1, so the next
  // removal needs Next first.
  files.Remove();
  EXPECT_EQ(-1, files.Index());
  EXPECT_EQ("(none)", current(files));
  files.Next();
  files.Remove();
  EXPECT_EQ(0, files.Count());
  EXPECT_EQ(-1, files.Index());
  EXPECT_EQ(nullptr, files.GetAFile());
}

TEST(CodeGenBagTest, MoveOperationsSwapAndAlwaysMarkDirty) {
  struct Case {
    const char* What;
    int32_t Cursor;
    void (TCodeGenBag::*Move)();
    const char* Order;
    const char* Shown;
  };
  // Each row starts from a, b, c, d. Order is the list afterwards and Shown the element under the
  // unmoved cursor, which after a swap is the one that took the place. The rows at 0, 4, 3 and -1
  // allow no swap, yet the bag must still become dirty, as the mark is set before the range is
  // tested.
  const Case cases[] = {
      {"towards head", 2, &TCodeGenBag::MoveCurrentTowardsHead, "a,c,b,d", "b"},
      {"towards head at 0", 0, &TCodeGenBag::MoveCurrentTowardsHead, "a,b,c,d", "a"},
      {"to head swaps", 2, &TCodeGenBag::MoveCurrentToHead, "c,b,a,d", "a"},
      {"to head at Count", 4, &TCodeGenBag::MoveCurrentToHead, "a,b,c,d", "(none)"},
      {"towards tail", 1, &TCodeGenBag::MoveCurrentTowardsTail, "a,c,b,d", "c"},
      {"towards tail at last", 3, &TCodeGenBag::MoveCurrentTowardsTail, "a,b,c,d", "d"},
      {"towards tail at -1", -1, &TCodeGenBag::MoveCurrentTowardsTail, "a,b,c,d", "(none)"},
  };
  for (const Case& c : cases) {
    TFiles files(nullptr);
    fill(files, {"a", "b", "c", "d"});
    files.MoveTo(c.Cursor);
    files.ClearDirty();
    (files.*c.Move)();
    EXPECT_TRUE(files.Dirty()) << c.What;
    EXPECT_EQ(c.Cursor, files.Index()) << c.What;
    EXPECT_EQ(c.Shown, current(files)) << c.What;
    EXPECT_EQ(c.Order, names(files)) << c.What;
  }
}

TEST(CodeGenBagTest, KeysFollowItems) {
  TFiles files(nullptr);
  fill(files, {"a", "b", "c"});
  files.MoveTo(2);
  // Keys are counted up from 1 in order of insertion, so a, b and c have 1, 2 and 3; a key belongs
  // to the item, not to its position.
  int64_t keyC = files.Key();
  files.First();
  int64_t keyA = files.Key();
  EXPECT_NE(keyA, keyC);
  files.MoveTo(2);
  files.MoveCurrentToHead();  // c,b,a
  EXPECT_TRUE(files.FindKey(keyA));
  EXPECT_EQ(2, files.Index());
  EXPECT_EQ("a", current(files));
  files.Remove();
  files.MoveTo(1);
  EXPECT_FALSE(files.FindKey(keyA));  // gone, and its key is never handed out again
  EXPECT_EQ(1, files.Index());
  // The new element goes to position 2 and gets key 4, not the freed 1.
  files.InsertEmptyAfter();
  files.Next();
  EXPECT_NE(keyA, files.Key());
  EXPECT_TRUE(files.FindKey(keyC));
  EXPECT_EQ(0, files.Index());
}

// The leaf bag copies its row into its own fields; every move stores them back first.
TEST(CodeGenBagTest, FieldsAreStoredOnEveryMove) {
  TRows rows(nullptr);
  for (const char* n : {"x", "y", "z"}) {
    rows.InsertEmptyAfter();
    rows.Next();
    rows.SetName(n);
    rows.SetValue(std::string(n) + "1");
  }
  rows.MoveTo(1);
  EXPECT_EQ("y", rows.GetName());
  // Changes only the bag's fields; the row of y itself gets the value when the next operation
  // stores them.
  rows.SetValue("changed");
  // The cursor stays at 1 and now shows z. Had the fields been stored after the swap, z would have
  // received y's values.
  rows.MoveCurrentTowardsTail();  // x,z,y: stored before the swap
  EXPECT_EQ("z", rows.GetName());
  rows.Next();
  EXPECT_EQ("y", rows.GetName());
  EXPECT_EQ("changed", rows.GetValue());
  rows.First();
  EXPECT_EQ("x1", rows.GetValue());
}

TEST(CodeGenBagTest, ClearEmptiesInOneTransaction) {
  TAWorkspace_AProjects_AProject project(nullptr);
  TFiles& files = *project.GetAFiles();
  fill(files, {"a", "b"});
  int notified = 0;
  files.SetOnDirty([&](TCodeGenBase*) { ++notified; });
  // Each Remove only sets the transaction flag, so the two removals end in the one call made by
  // Commit.
  files.Clear();
  EXPECT_EQ(0, files.Count());
  EXPECT_EQ(-1, files.Index());
  EXPECT_EQ(1, notified);  // once, at the end
  EXPECT_FALSE(files.InTransaction());
}

TEST(CodeGenBaseTest, DirtyClimbsTheTreeInOrder) {
  std::vector<std::string> calls;  // outlives the tree, whose destruction notifies too
  TAWorkspace ws(nullptr);
  TAWorkspace_AProjects& projects = *ws.GetAProjects();
  projects.InsertEmptyAfter();
  projects.Next();
  TAWorkspace_AProjects_AProject& project = *projects.GetAProject();
  TFiles& files = *project.GetAFiles();
  fill(files, {"a"});
  files.First();
  auto& file = *files.GetAFile();
  for (TCodeGenBase* o :
       std::initializer_list<TCodeGenBase*>{&file, &files, &project, &projects, &ws})
    o->ClearDirty();

  // What is captured by value because the parameter is gone when the handler runs; calls is
  // captured by reference so that all handlers append to one list, in the order they fire.
  auto record = [&](const char* What) {
    return [&calls, What](TCodeGenBase* Sender) { calls.push_back(What + Sender->ClassName()); };
  };
  file.SetOnDirty(record("self "));
  // file gets a child handler too, and it must stay silent: the climb starts at the owner of the
  // changed object.
  for (TCodeGenBase* o :
       std::initializer_list<TCodeGenBase*>{&file, &files, &project, &projects, &ws})
    o->SetOnChildDirty(record("child "));

  file.SetSize(10);
  const std::vector<std::string> expected = {"self TAWorkspace_AProjects_AProject_AFiles_AFile",
                                             "child TAWorkspace_AProjects_AProject_AFiles",
                                             "child TAWorkspace_AProjects_AProject",
                                             "child TAWorkspace_AProjects", "child TAWorkspace"};
  EXPECT_EQ(expected, calls);
  EXPECT_TRUE(ws.Dirty());

  // Inside a transaction only the entry changes until Commit.
  calls.clear();
  for (TCodeGenBase* o :
       std::initializer_list<TCodeGenBase*>{&file, &files, &project, &projects, &ws})
    o->ClearDirty();
  file.Start();
  file.SetSize(11);
  file.SetModified(5);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(file.Dirty());
  EXPECT_FALSE(files.Dirty());
  file.Commit();
  EXPECT_EQ(expected, calls);  // one notification for both changes
  EXPECT_TRUE(ws.Dirty());
}

TEST(CodeGenBaseTest, TransactionsAndClearDirty) {
  TAWorkspace ws(nullptr);
  auto& identity = *ws.GetAWorkspace();
  int notified = 0;
  identity.SetOnDirty([&](TCodeGenBase*) { ++notified; });

  identity.Start();
  identity.Commit();
  EXPECT_EQ(0, notified);  // clean and unchanged: nothing owed

  identity.SetName("x");
  EXPECT_EQ(1, notified);
  identity.Start();
  identity.Commit();
  EXPECT_EQ(2, notified);  // already dirty: notifies at Commit although nothing changed

  // Transactions do not nest: the first Commit ends it.
  identity.ClearDirty();
  identity.Start();
  // The second Start copies the dirty flag again, still clear. Nothing counts how many are open,
  // so one Commit ends the transaction and sends a single call.
  identity.Start();
  identity.SetName("y");
  identity.Commit();
  EXPECT_EQ(3, notified);
  EXPECT_FALSE(identity.InTransaction());
  identity.SetName("z");
  EXPECT_EQ(4, notified);

  // ClearDirty touches this object only.
  EXPECT_TRUE(ws.Dirty());
  identity.ClearDirty();
  EXPECT_FALSE(identity.Dirty());
  EXPECT_TRUE(ws.Dirty());
}

TEST(CodeGenBaseTest, Links) {
  TAOptions options(nullptr);
  TAWorkspace ws(nullptr);
  ws.ClearDirty();
  // Adding a link does not mark the object dirty, unlike ClearLinks and CopyLinksFrom.
  ws.ActivateLinkTo(&options);
  EXPECT_FALSE(ws.Dirty());
  EXPECT_EQ("Link already exists.", errorOf([&] { ws.ActivateLinkTo(&options); }));
  EXPECT_EQ(1u, ws.Links().size());
  EXPECT_EQ("Link does not exist.", errorOf([&] { ws.DiactivateLinkTo(ws.GetAWorkspace()); }));
  EXPECT_EQ(1u, ws.Links().size());

  TAWorkspace other(nullptr);
  // A link of its own shows that CopyLinksFrom replaces the list instead of adding to it.
  other.ActivateLinkTo(ws.GetAWorkspace());
  other.ClearDirty();
  other.CopyLinksFrom(ws);
  EXPECT_TRUE(other.Dirty());
  EXPECT_EQ(std::vector<TCodeGenBase*>{&options}, other.Links());
  other.ClearLinks();
  EXPECT_TRUE(other.Links().empty());

  ws.DiactivateLinkTo(&options);
  EXPECT_TRUE(ws.Links().empty());
}

TEST(CodeGenBaseTest, GetLinkedObject) {
  TAOptions first(nullptr), second(nullptr);
  TAWorkspace ws(nullptr);
  auto* projectOptions = [&] {
    ws.GetAProjects()->InsertEmptyAfter();
    ws.GetAProjects()->Next();
    return ws.GetAProjects()->GetAProject()->GetAOptions();
  }();

  // Nothing linked: an empty, owner-less instance, the same one on every call.
  TAOptions* empty = projectOptions->GetAOptions();
  // The instance belongs to projectOptions, so the pointer is valid only as long as that object
  // lives.
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(nullptr, empty->Owner());
  EXPECT_EQ(0, empty->GetAPackages()->Count());
  EXPECT_EQ("", empty->GetAGeneral()->GetTempFolder());
  EXPECT_EQ(empty, projectOptions->GetAOptions());

  // Through the owners; the last matching link wins.
  ws.ActivateLinkTo(&first);
  // The chain is searched again on each call, so a link added later takes the place of the kept
  // empty instance.
  EXPECT_EQ(&first, projectOptions->GetAOptions());
  ws.ActivateLinkTo(ws.GetAWorkspace());
  ws.ActivateLinkTo(&second);
  EXPECT_EQ(&second, projectOptions->GetAOptions());
  // An object's own link is nearer than its owner's.
  projectOptions->ActivateLinkTo(&first);
  EXPECT_EQ(&first, projectOptions->GetAOptions());
  // The object itself is nearest of all, even with a link of its own class.
  first.ActivateLinkTo(&second);
  EXPECT_EQ(&first, first.GetLinkedObject<TAOptions>());
  // Exact class only.
  EXPECT_EQ(ws.GetAWorkspace(), projectOptions->GetLinkedObject<TAWorkspace_AWorkspace>());
  // ws is found as an owner, not through a link: each object climbed to offers itself before its
  // links.
  EXPECT_EQ(&ws, projectOptions->GetLinkedObject<TAWorkspace>());
}

TEST(CodeGenBaseTest, DestroyingAnElementNotifiesItsOwners) {
  TAWorkspace_AProjects_AProject project(nullptr);
  fill(*project.GetAFiles(), {"a"});
  project.ClearDirty();
  int notified = 0;
  project.SetOnChildDirty([&](TCodeGenBase*) { ++notified; });
  project.GetAFiles()->First();
  project.GetAFiles()->Remove();
  EXPECT_TRUE(project.Dirty());
  // Both the removal and the element's own destruction notify the owners, so the count can be more
  // than one.
  EXPECT_GT(notified, 0);
}

TEST(CodeGenBaseEditorTest, AssignCopiesBagsAndKeepsTheSourceCursor) {
  TFiles source(nullptr), destination(nullptr);
  fill(source, {"a", "b", "c"});
  fill(destination, {"old"});
  destination.ClearDirty();
  int notified = 0;
  destination.SetOnDirty([&](TCodeGenBase*) { ++notified; });
  TCodeGenBaseEditor::Assign(source, destination);
  EXPECT_EQ("a,b,c", names(destination));
  EXPECT_EQ(3, destination.Index());
  EXPECT_EQ(3, source.Index());  // the copy walked the source to its end
  EXPECT_TRUE(destination.Dirty());
  EXPECT_GT(notified, 0);
  EXPECT_FALSE(destination.InTransaction());

  // Rows of a leaf bag survive the copy, the last one included.
  TRows rows(nullptr), copy(nullptr);
  for (const char* n : {"p", "q"}) {
    rows.InsertEmptyAfter();
    rows.Next();
    rows.SetName(n);
  }
  // No move follows the last SetName, so q is still only in the fields of rows when the copy
  // starts; it is copied only if the walk through the source stores them first.
  TCodeGenBaseEditor::Assign(rows, copy);
  std::string got;
  for (copy.First(); !copy.Eol(); copy.Next()) got += copy.GetName();
  EXPECT_EQ("pq", got);
}

TEST(CodeGenBaseEditorTest, AssignCommitsAfterAnError) {
  TFiles files(nullptr);
  TRows rows(nullptr);
  // Both are bags, so it is the class check in CloneFrom that rejects the copy. The message names
  // the source first and then the destination.
  EXPECT_EQ(
      "Unable to copy object (TAWorkspace_AProjects_AProject_AErrors_AError_Data, "
      "TAWorkspace_AProjects_AProject_AFiles).",
      errorOf([&] { TCodeGenBaseEditor::Assign(rows, files); }));
  // Assign commits before passing the error on; otherwise files would keep holding back its
  // notifications.
  EXPECT_FALSE(files.InTransaction());
}
