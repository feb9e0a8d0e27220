/*
 * Runs the folder scan, the file properties and the hits page against real files in temporary
 * folders, and checks the packed time against the C library. Each test that touches the disk
 * builds its own tree through a helper that removes it again at the end of the scope, so those
 * tests share no files. The time zone is the one piece of process-wide state changed here; the
 * test that sets it puts the old value back when it ends.
 */
#include "QVFileScan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "QVErrors.h"
#include "QVHitsPage.h"
#include "QVWorkspaceBuild.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder that lives as long as the object. Paths handed out by Write stay valid only until
// the destructor runs.
class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (fs::temp_directory_path() / "qvscan.XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's writable buffer and
    // not c_str().
    fPath = ::mkdtemp(pattern.data());
  }
  ~TTempDir() {
    std::error_code ec;
    // Removal needs read, write and search rights on the folder, so they are restored first. The
    // error_code overloads keep a failed clean-up from throwing out of the destructor.
    fs::permissions(fPath, fs::perms::owner_all, ec);
    fs::remove_all(fPath, ec);
  }
  std::string Write(const std::string& Name, const std::string& Text = "x") const {
    const std::string path = fPath + "/" + Name;
    // Makes the missing parents, so a name such as "sub/deeper/c.dpr" needs no preparation by the
    // test.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << Text;
    return path;
  }
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};

const char* const kPascal = "Delphi source (*.pas;*.dpr)|*.pas;*.dpr";

// Directory order depends on the file system, so results are compared as sorted lists.
std::vector<std::string> Sorted(std::vector<std::string> V) {
  std::sort(V.begin(), V.end());
  return V;
}

}  // namespace

TEST(QVFileScanTest, FindsFilteredRegularFilesDepthFirstWithoutFollowingFolderLinks) {
  TTempDir dir;
  const std::string a = dir.Write("a.pas");
  const std::string b = dir.Write("sub/b.PAS");
  const std::string c = dir.Write("sub/deeper/c.dpr");
  dir.Write("notes.txt");
  // The link points back to the root of the scan; if it were followed, a.pas would turn up again
  // below sub/loop.
  fs::create_directory_symlink(dir.Path(), dir.Path() + "/sub/loop");
  fs::create_symlink(a, dir.Path() + "/link.pas");
  // The FIFO and the folder below both have names that pass the filter, so only the check of the
  // file type can keep them out.
  ASSERT_EQ(mkfifo((dir.Path() + "/fifo.pas").c_str(), 0600), 0);
  fs::create_directory(dir.Path() + "/folder.pas");

  const auto found = QVScanFolder(dir.Path(), kPascal, nullptr);
  EXPECT_EQ(Sorted(found), Sorted({a, b, c, dir.Path() + "/link.pas"}));
  // A folder's files come where the folder is met: b and c stay together.
  const auto ib = std::find(found.begin(), found.end(), b) - found.begin();
  const auto ic = std::find(found.begin(), found.end(), c) - found.begin();
  // Only b and c lie below sub, so they are neighbours whether b.PAS or deeper is listed first. A
  // scan that put sub-folders off until later could still pass here, as only the distance is
  // checked.
  EXPECT_EQ(std::abs(ib - ic), 1);
}

TEST(QVFileScanTest, StopsEveryLevelWhenTheUserCancels) {
  TTempDir dir;
  for (int i = 0; i < 5; ++i) dir.Write("sub/f" + std::to_string(i) + ".pas");
  dir.Write("top.pas");
  int asked = 0;
  // The third question gets false. If top.pas is listed first, that is the second file in sub,
  // otherwise the third; either way the stop comes inside the sub-folder and has to reach the top
  // level. A further question from there would make asked 4.
  const auto found =
      QVScanFolder(dir.Path(), kPascal, [&](const std::string&) { return ++asked < 3; });
  EXPECT_EQ(asked, 3);
  EXPECT_LE(found.size(), 3u);
}

TEST(QVFileScanTest, AnUnreadableFolderIsSaid) {
  EXPECT_THROW(
      {
        try {
          QVScanFolder("/nonexistent/folder", kPascal, nullptr);
        } catch (const EQVError& e) {
          EXPECT_STREQ(e.what(), "Unable to read folder (/nonexistent/folder).");
          // Thrown again so that the outer EXPECT_THROW sees it; without an exception the message
          // check would be skipped unnoticed.
          throw;
        }
      },
      EQVError);
}

TEST(QVFileScanTest, PropertiesOfRegularFilesOnly) {
  TTempDir dir;
  const std::string f = dir.Write("f.pas", std::string(1536, 'x'));
  const TQVFileProperties p = QVReadFileProperties(f);
  EXPECT_EQ(p.Size, 1536);
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(p.Modified, QVPackedModified(st.st_mtime));
  try {
    QVReadFileProperties(dir.Path());
    // Reached only if no exception came.
    FAIL();
  } catch (const EQVError& e) {
    EXPECT_EQ(std::string(e.what()), "Not a regular file (" + dir.Path() + ").");
  }
  EXPECT_THROW(QVReadFileProperties(dir.Path() + "/missing.pas"), EQVError);
}

TEST(QVFileScanTest, SizeAndTimeSaturate) {
  EXPECT_EQ(QVSaturatedSize(0), 0);
  EXPECT_EQ(QVSaturatedSize(INT32_MAX), INT32_MAX);
  // The first value past the limit, 2147483648, which would turn negative in 32 bits. The low 32
  // bits of the next one are all zero, so plain truncation would give 0.
  EXPECT_EQ(QVSaturatedSize(int64_t(1) << 31), INT32_MAX);
  EXPECT_EQ(QVSaturatedSize(int64_t(5) << 32), INT32_MAX);

  // Local noon on the given day; tm_isdst = -1 lets mktime work out whether summer time applies.
  const auto at = [](int Year, int Month, int Day) {
    std::tm tm{};
    tm.tm_year = Year - 1900, tm.tm_mon = Month - 1, tm.tm_mday = Day, tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
  };
  // The upper 16 bits hold the year since 1980 from bit 9, the month from bit 5 and the day; the
  // lower 16 hold hour, minute and half seconds. The two limits are therefore 1980-01-01 00:00:00
  // and 2107-12-31 23:59:58.
  const uint32_t first = ((0u << 9) | (1u << 5) | 1u) << 16;
  const uint32_t last = (((127u << 9) | (12u << 5) | 31u) << 16) | ((23u << 11) | (59u << 5) | 29u);
  EXPECT_EQ(uint32_t(QVPackedModified(at(1970, 6, 1))), first);
  EXPECT_EQ(uint32_t(QVPackedModified(at(2200, 6, 1))), last);
  const uint32_t y2000 = uint32_t(QVPackedModified(at(2000, 2, 29)));
  // 2000 is stored as 20, and noon as hour 12 in the top five bits of the lower half.
  EXPECT_EQ(y2000 >> 16, (20u << 9) | (2u << 5) | 29u);
  EXPECT_EQ((y2000 & 0xFFFF) >> 11, 12u);
}

// The packed time is what the C library's local time gives, in zones with summer time, with
// half an hour of it, and with offsets of quarter hours: around every change of offset in a
// year (minute by minute, and a second either side), at the ends of the packed range and on
// leap days. (POSIX zone rules need no zone files.) Each zone runs on a thread of its own, which
// knows no offsets from before.
TEST(QVFileScanTest, PackedTimeIsTheLocalTimeAroundEveryChangeOfOffset) {
  // Builds the expected value field by field from localtime_r. tm_year counts from 1900, so 80 is
  // 1980 and 207 is 2107; times outside that span are clamped to its first or last value.
  const auto reference = [](std::time_t Time) {
    std::tm tm{};
    localtime_r(&Time, &tm);
    if (tm.tm_year < 80) return uint32_t((1u << 5) | 1u) << 16;
    if (tm.tm_year > 207)
      return ((((127u << 9) | (12u << 5) | 31u) << 16) | ((23u << 11) | (59u << 5) | 29u));
    return (uint32_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday) << 16) |
           uint32_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  };
  // In POSIX rules the sign is the offset west of Greenwich, so CET-1 is one hour ahead of UTC.
  // The first and fourth zones have no change of offset and are tested with the fixed times only.
  const char* zones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3",
                         "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "<+0545>-5:45",
                         "NST3:30NDT,M3.2.0,M11.1.0"};
  const char* saved = std::getenv("TZ");
  // Copied because the setenv calls below may invalidate the pointer from getenv.
  const std::string old = saved ? saved : "";
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    ::tzset();
    // Joined before the next round, so TZ is never changed while a worker is converting times.
    std::thread([&] {
      // The pairs ending in 799 and 800, and in 199 and 200, are the last second before and the
      // first second of 1980 and of 2108 in UTC. In the other zones the local limit lies some
      // hours away.
      std::vector<std::time_t> times = {-86400 * 365,
                                        -1,
                                        0,
                                        315532799,
                                        315532800,
                                        315576000,
                                        951825600 /* 2000-02-29 */,
                                        4107456000 /* 2100-03-01 */,
                                        4354819199,
                                        4354819200,
                                        4354905600};
      // The changes of offset in 2024, found hour by hour.
      const std::time_t year = 1704067200;
      // 366 days, as 2024 is a leap year.
      for (std::time_t t = year; t < year + 366 * 86400; t += 3600) {
        std::tm a{}, b{};
        const std::time_t u = t + 3600;
        localtime_r(&t, &a);
        localtime_r(&u, &b);
        if (a.tm_gmtoff == b.tm_gmtoff) continue;
        // Covers a day on each side of the hour that holds the change, 49 hours in all, so local
        // times that are skipped or repeated are included.
        for (std::time_t m = t - 86400; m < u + 86400; m += 60)
          times.insert(times.end(), {m - 1, m, m + 1});
      }
      // Mismatches past the third are not reported, which keeps a systematic error from flooding
      // the log with thousands of lines.
      int wrong = 0;
      for (std::time_t t : times)
        if (uint32_t(QVPackedModified(t)) != reference(t) && ++wrong <= 3)
          ADD_FAILURE() << "time " << t << ": " << std::hex << uint32_t(QVPackedModified(t))
                        << " instead of " << reference(t);
    }).join();
  }
  // An unset TZ is not the same as an empty one, so it is removed again if it was not there
  // before.
  if (saved)
    ::setenv("TZ", old.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(QVHitsPageTest, OnePagePerProjectInAPrivateFolder) {
  TTempDir dir;
  // Mixes a bare LF with a CRLF: the first must gain a CR and the second must not get another.
  const std::string a = QVWriteHitsPage(dir.Path(), "{AAAA-1}", "<html>\n<p>a</p>\r\n</html>");
  const std::string b = QVWriteHitsPage(dir.Path(), "{BBBB-2}", "b");
  EXPECT_NE(a, b);
  const std::string folder = dir.Path() + "/morvane-hits-" + std::to_string(geteuid()) + "/";
  EXPECT_EQ(a, folder + "AAAA-1.html");
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  // The mask leaves only the permission bits, which must give access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream in(a, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "<html>\r\n<p>a</p>\r\n</html>");
  // A guid from a workspace file cannot lead the page out of the folder.
  EXPECT_EQ(QVWriteHitsPage(dir.Path(), "../../etc/x", "c"), folder + "etcx.html");
}

TEST(QVHitsPageTest, RefusesAFolderOthersCouldTamperWith) {
  // Each make puts something unsuitable at the path where the page's folder belongs; reason is the
  // end of the message expected for it.
  struct Case {
    const char* what;
    std::function<void(const std::string& Folder, const std::string& Elsewhere)> make;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"link",
       [](const std::string& F, const std::string& E) { fs::create_directory_symlink(E, F); },
       "not a folder"},
      {"open to others",
       [](const std::string& F, const std::string&) {
         fs::create_directory(F);
         // Set in a separate step because the mode given at creation is cut down by the umask.
         fs::permissions(F, fs::perms::all);
       },
       "the folder is open to other users"},
      {"a file", [](const std::string& F, const std::string&) { std::ofstream(F) << "x"; },
       "not a folder"},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    const std::string folder = dir.Path() + "/morvane-hits-" + std::to_string(geteuid());
    fs::create_directory(dir.Path() + "/elsewhere");
    c.make(folder, dir.Path() + "/elsewhere");
    try {
      QVWriteHitsPage(dir.Path(), "{G}", "x");
      ADD_FAILURE() << c.what;
    } catch (const EQVError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Unable to write hits page (" + folder + "): " + c.reason + ".")
          << c.what;
    }
    // Matters for the link case: the page must not have been written through the link into its
    // target.
    EXPECT_FALSE(fs::exists(dir.Path() + "/elsewhere/G.html")) << c.what;
  }
  // Here the parent folder itself does not exist, so the page's folder cannot be created.
  EXPECT_THROW(QVWriteHitsPage("/nonexistent/temp", "{G}", "x"), EQVError);
}
