/*
 * Tests the hub core against a real options file in a fresh temporary folder for each test. The
 * fixture gives the hub an event log, that folder and a progress object before any Initialize, so
 * the options do not come from the program's folder and no shared progress object is requested.
 * Tests then change the history through open or set options directly, and check the list, the
 * logged events, the globals or the file left after Finalize.
 */
#include "QVHubCore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "QVHostContext.h"
#include "QVProgressForm.h"
#include "QVTestRunLog.h"

namespace {

namespace fs = std::filesystem;

using qvtest::TEventLog;

class HubCoreTest : public ::testing::Test {
 protected:
  std::string folder;
  TEventLog log;
  std::unique_ptr<TQVHubCore> hub;

  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer. The slash is
    // added afterwards because OptionsFileName only joins folder and name.
    std::string pattern = (fs::temp_directory_path() / "qvhub.XXXXXX").string();
    folder = std::string(::mkdtemp(pattern.data())) + "/";
    hub = std::make_unique<TQVHubCore>(&log);
    hub->SetOptionsFolder(folder);
    hub->SetProgress(TQVIntf<IQVProgress>(new TProgressForm(nullptr)));
  }
  void TearDown() override {
    hub.reset();
    fs::remove_all(folder);
  }

  /// The history's addresses, first to last.
  std::vector<std::string> history() {
    std::vector<std::string> urls;
    auto* links = hub->Options()->GetAGeneral()->GetAWorkspaceLinks();
    for (links->First(); !links->Eol(); links->Next())
      urls.push_back(links->GetAWorkspaceLink()->GetUrl());
    return urls;
  }
  // Builds a throwaway workspace whose guid follows from its address, "A" giving "{G-A}", and
  // whose name is the address unless one is given.
  void open(const std::string& url, const std::string& name = "") {
    TAWorkspace ws(nullptr);
    ws.GetAWorkspace()->SetUrl(url);
    ws.GetAWorkspace()->SetName(name.empty() ? url : name);
    ws.GetAWorkspace()->SetWorkspaceGuid("{G-" + url + "}");
    EXPECT_TRUE(hub->ExeAppendHistory(ws));
  }
};

using TList = std::vector<std::string>;

TEST_F(HubCoreTest, MissingOptionsFileGivesEmptyCleanOptionsAndOneEvent) {
  hub->Initialize();
  EXPECT_EQ(gIIdentity, static_cast<IQVMorvaneIdentity*>(hub.get()));
  EXPECT_EQ(gIContext, static_cast<IQVMorvaneExecutionContext*>(hub.get()));
  ASSERT_NE(hub->Options(), nullptr);
  EXPECT_EQ(hub->Options()->GetAPackages()->Count(), 0);
  // The missing file is reported once, by the inner handler of LoadFromFileOrCreateNew.
  EXPECT_EQ(log.events.size(), 1u);
  // Neither creating the fallback object nor activating the links may mark the options as changed,
  // or Finalize would write a file.
  EXPECT_FALSE(hub->Options()->Dirty());
  hub->Finalize();
  EXPECT_FALSE(fs::exists(hub->OptionsFileName()));  // unchanged options are not written
  EXPECT_EQ(gIIdentity, nullptr);
  EXPECT_EQ(gIContext, nullptr);
}

TEST_F(HubCoreTest, ChangedOptionsAreSavedAndLoadBack) {
  hub->Initialize();
  open("/w/a.mws", "A");
  hub->Options()->GetAGeneral()->SetTempFolder("/tmp/trees");
  hub->Finalize();
  ASSERT_TRUE(fs::exists(hub->OptionsFileName()));

  // A second hub with its own log reads the file; an event there would mean the load fell back to
  // empty options.
  TEventLog log2;
  TQVHubCore again(&log2);
  again.SetOptionsFolder(folder);
  again.SetProgress(TQVIntf<IQVProgress>(new TProgressForm(nullptr)));
  again.Initialize();
  EXPECT_TRUE(log2.events.empty());
  EXPECT_EQ(again.Options()->GetAGeneral()->GetTempFolder(), "/tmp/trees");
  auto* links = again.Options()->GetAGeneral()->GetAWorkspaceLinks();
  links->First();
  EXPECT_EQ(links->GetAWorkspaceLink()->GetName(), "A");
  EXPECT_EQ(links->GetAWorkspaceLink()->GetWokspaceGuid(), "{G-/w/a.mws}");
  // The queries reach the packages through their link.
  EXPECT_EQ(again.Options()->GetAQueries()->Links().size(), 2u);
  again.Finalize();
}

TEST_F(HubCoreTest, MalformedOptionsFileIsLoggedAndReplacedByEmptyOptions) {
  // Written before Initialize, so that the load finds a file it cannot parse.
  std::ofstream(hub->OptionsFileName(), std::ios::binary) << "not an options file";
  hub->Initialize();
  EXPECT_EQ(log.events.size(), 1u);
  EXPECT_EQ(hub->Options()->GetAQueries()->Count(), 0);
  hub->Finalize();
  std::ifstream in(hub->OptionsFileName(), std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "not an options file");  // nothing changed, nothing written over it
}

TEST_F(HubCoreTest, UpgradeProviderDefaultsEveryMissingItem) {
  std::string value;
  EXPECT_TRUE(TQVHubCore::OptionsUpgrade("AnyItem", nullptr, value));
  EXPECT_EQ(value, "0");
}

TEST_F(HubCoreTest, HistorySwapsMatchesToTheHeadAndKeepsTen) {
  hub->Initialize();
  open("A");
  open("B");
  open("A");
  // The second opening of A finds B, A and swaps the two.
  EXPECT_EQ(history(), (TList{"A", "B"}));

  auto* links = hub->Options()->GetAGeneral()->GetAWorkspaceLinks();
  links->Clear();
  open("D");
  open("B");
  open("A");
  EXPECT_EQ(history(), (TList{"A", "B", "D"}));
  open("C");
  EXPECT_EQ(history(), (TList{"C", "A", "B", "D"}));
  // Reopening the third of five swaps it with the first; the old first becomes third.
  open("E");
  EXPECT_EQ(history(), (TList{"E", "C", "A", "B", "D"}));
  open("A");
  EXPECT_EQ(history(), (TList{"A", "C", "E", "B", "D"}));
  // Letter case matters; a matching entry keeps its stored name.
  open("a");
  // The lower-case address matched nothing and was inserted as a sixth entry.
  EXPECT_EQ(history().front(), "a");
  open("A", "renamed");
  links->First();
  EXPECT_EQ(links->GetAWorkspaceLink()->GetName(), "A");
  // The list never grows past 10: the oldest entry goes.
  links->Clear();
  // Eleven distinct addresses: adding W10 pushes out W0, which leaves W10 down to W1.
  for (int i = 0; i < 11; ++i) open("W" + std::to_string(i));
  TList h = history();
  EXPECT_EQ(h.size(), 10u);
  EXPECT_EQ(h.front(), "W10");
  EXPECT_EQ(h.back(), "W1");
  EXPECT_TRUE(hub->Options()->Dirty());
  hub->Finalize();
}

TEST_F(HubCoreTest, ContextHandsOutTheProgressObject) {
  // The hub has two base classes with virtual functions, so the vtable read below must come
  // through this reference to the context part.
  IQVMorvaneExecutionContext& ctx = *hub;
  TQVIntf<IQVProgress> p = TQVIntf<IQVProgress>::adopt(ctx.IProgress());
  ASSERT_TRUE(p);
  p->BeginBusy(nullptr);
  EXPECT_TRUE(p->IsBusy());
  p->EndBusy(nullptr);
  void* obj = nullptr;
  EXPECT_EQ(hub->QueryInterface(IID_IQVMorvaneExecutionContext, &obj), QV_S_OK);
  // The pointer must be that of the context base, which is not the address of the identity base.
  EXPECT_EQ(obj, static_cast<IQVMorvaneExecutionContext*>(hub.get()));
  EXPECT_EQ(hub->QueryInterface(IID_IQVMorvaneIdentity, &obj), QV_S_OK);
  // Slot 3 of the context is IProgress.
  void** vtable = *reinterpret_cast<void***>(&ctx);
  // The raw call passes the object as an explicit first argument, as a caller without the C++
  // class would, and must reach the same progress object.
  auto raw = TQVIntf<IQVProgress>::adopt(
      reinterpret_cast<IQVProgress* (*)(void*)>(vtable[3])(static_cast<void*>(&ctx)));
  EXPECT_EQ(raw.get(), p.get());
}

}  // namespace
