#include "QVWorkspaceBuild.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "QVObjectSchema.h"

namespace fs = std::filesystem;

namespace {

class QVWorkspaceBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qvworkspacebuild-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(name));
    fDir = name;
  }
  void TearDown() override { fs::remove_all(fDir); }
  void write(const fs::path& Path, const std::string& Text) {
    fs::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary) << Text;
  }
  fs::path fDir;
};

struct TEntry {
  std::string Name;
  int32_t Size;
  int32_t Modified;
  bool operator==(const TEntry&) const = default;
};

std::vector<TEntry> entries(TAWorkspace_AProjects_AProject& Project) {
  std::vector<TEntry> all;
  auto* files = Project.GetAFiles();
  for (files->First(); !files->Eol(); files->Next())
    all.push_back({files->GetAFile()->GetQualifiedName(), files->GetAFile()->GetSize(),
                   files->GetAFile()->GetModified()});
  return all;
}

// The entries a project gets from the statuses the expansion took are those it gets when every
// file is looked at again: files named one by one (many, so that threads take them), a file
// that is not there, a folder's files by each filter, a file named by a relative path.
TEST_F(QVWorkspaceBuild, FileEntriesFromTheExpansionsStatusesAreThoseOfAStatOfEachFile) {
  std::vector<std::string> paths;
  for (int i = 0; i < 700; ++i) {
    const fs::path f = fDir / "named" / ("u" + std::to_string(i) + (i % 2 ? ".pas" : ".dfm"));
    write(f, std::string(static_cast<size_t>(i), 'x'));
    paths.push_back(f.string());
  }
  paths.push_back((fDir / "missing.pas").string());
  write(fDir / "folder" / "a.pas", "unit a;");
  write(fDir / "folder" / "sub" / "b.dfm", "object b");
  paths.push_back((fDir / "folder").string());
  const fs::path here = fs::current_path();
  fs::current_path(fDir);
  paths.push_back("named/../named/u1.pas");
  const std::vector<std::string> filters{"*.pas", "*.dfm"};
  std::vector<std::vector<TQVFileStatus>> statuses;
  const auto files = QVExpandPathsForFilters(paths, filters, 4, &statuses);
  const auto alone = QVExpandPathsForFilters(paths, filters, 1);
  fs::current_path(here);
  ASSERT_EQ(alone, files);
  ASSERT_EQ(filters.size(), statuses.size());
  for (size_t k = 0; k < filters.size(); ++k) {
    SCOPED_TRACE(filters[k]);
    ASSERT_EQ(files[k].size(), statuses[k].size());
    // The folder's own file is not looked at by the expansion; every named one is.
    EXPECT_EQ(paths.size() - 1,
              static_cast<size_t>(std::count_if(statuses[k].begin(), statuses[k].end(),
                                                [](const TQVFileStatus& s) { return s.Looked; })));
    TAWorkspace ws(nullptr);
    auto* given = ws.GetAProjects()->AppendEmpty();
    auto* looked = ws.GetAProjects()->AppendEmpty();
    QVAddFiles(given, files[k], 4, &statuses[k]);
    QVAddFiles(looked, files[k], 4);
    EXPECT_EQ(entries(*looked), entries(*given));
    EXPECT_EQ(0, entries(*given)[700].Size);  // the missing file
    EXPECT_EQ(7, entries(*given)[7].Size);
  }
}

// A status taken already is what the entry keeps: the file is not looked at again.
TEST_F(QVWorkspaceBuild, FileEntriesKeepAStatusTakenAlready) {
  write(fDir / "a.pas", "unit a;");
  const std::vector<std::string> files{(fDir / "a.pas").string(), (fDir / "a.pas").string()};
  TQVFileStatus taken;
  taken.Looked = taken.Known = true;
  taken.Size = 42;
  taken.Modified = 1234;
  const std::vector<TQVFileStatus> statuses{taken, TQVFileStatus{}};
  TAWorkspace ws(nullptr);
  auto* project = ws.GetAProjects()->AppendEmpty();
  QVAddFiles(project, files, 1, &statuses);
  const auto all = entries(*project);
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ((TEntry{files[0], 42, 1234}), all[0]);
  EXPECT_EQ(7, all[1].Size);  // not looked at before: its own status
}

}  // namespace
