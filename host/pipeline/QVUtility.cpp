#include "QVUtility.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "QVWideString.h"

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperCase(std::string s) {
  for (char& c : s) c = upperAscii(c);
  return s;
}

std::string systemError(int Error) { return std::strerror(Error); }

/// The message of a failed file opening, as the file layer reports it.
[[noreturn]] void raiseCannotOpen(const std::string& FileName, int Error) {
  throw EQVError("Cannot open file \"" + FileName + "\". " + systemError(Error) + ".");
}

struct TFileTime {
  int64_t Seconds;
  int64_t Nanoseconds;
};

TFileTime lastWriteTime(const std::string& FileName, TQVDiskInterface& Disk) {
  const TQVFileStat st = Disk.StatForReading(FileName);
  if (st.Status != TQVFileStat::Okay) raiseCannotOpen(FileName, errno);
  return {static_cast<int64_t>(st.Modified.tv_sec), static_cast<int64_t>(st.Modified.tv_nsec)};
}

}  // namespace

std::string QVGetFileNameExtention(const std::string& FileName) {
  size_t slash = FileName.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = FileName.rfind('.');
  if (dot == std::string::npos || dot < start) return "";
  return upperCase(FileName.substr(dot + 1));
}

std::string QVSetFileNameExtentionIfNone(const std::string& FileName, const std::string& NameExt) {
  if (!QVGetFileNameExtention(FileName).empty()) return FileName;
  return FileName + "." + NameExt;
}

int QVCompareFileModifiedTimestamp(const std::string& FileName1, const std::string& FileName2,
                                   TQVDiskInterface& Disk) {
  TFileTime t1 = lastWriteTime(FileName1, Disk);
  TFileTime t2 = lastWriteTime(FileName2, Disk);
  if (t1.Seconds != t2.Seconds) return t1.Seconds < t2.Seconds ? -1 : 1;
  if (t1.Nanoseconds != t2.Nanoseconds) return t1.Nanoseconds < t2.Nanoseconds ? -1 : 1;
  return 0;
}

TQVFileNameFilter::TQVFileNameFilter(const std::string& Filter) {
  // Gather the pattern lists (every second field of "description|patterns|..."), each with a
  // closing ";".
  std::string rest = Filter;
  std::string patterns;
  while (true) {
    size_t bar = rest.find('|');
    if (bar == std::string::npos) break;
    rest.erase(0, bar + 1);
    size_t next = rest.find('|');
    if (next == std::string::npos) {
      patterns += rest + ";";
      break;
    }
    patterns += rest.substr(0, next) + ";";
    rest.erase(0, next + 1);
  }
  // The extensions a name is compared with, from the last pattern to the first: what follows the
  // last dot before each ";", until a ";" has no dot before it.
  while (true) {
    size_t semi = patterns.rfind(';');
    if (semi == std::string::npos) return;
    patterns.resize(semi);
    size_t dot = patterns.rfind('.');
    if (dot == std::string::npos) return;
    fExtensions.push_back(upperCase(patterns.substr(dot + 1)));
  }
}

bool TQVFileNameFilter::Passes(const std::string& FileName) const {
  if (fExtensions.empty()) return false;
  const std::string ext = QVGetFileNameExtention(FileName);
  return std::find(fExtensions.begin(), fExtensions.end(), ext) != fExtensions.end();
}

bool QVCanFileNamePassFilter(const std::string& FileName, const std::string& Filter) {
  return TQVFileNameFilter(Filter).Passes(FileName);
}

int QVUtility::CompareText(std::string_view S1, std::string_view S2) {
  size_t n = S1.size() < S2.size() ? S1.size() : S2.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(upperAscii(S1[i]));
    unsigned char b = static_cast<unsigned char>(upperAscii(S2[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (S1.size() == S2.size()) return 0;
  return S1.size() < S2.size() ? -1 : 1;
}

int CompareDWord(uint32_t A, uint32_t B) { return A < B ? -1 : (A > B ? 1 : 0); }

int CompareInt(int32_t A, int32_t B) { return A < B ? -1 : (A > B ? 1 : 0); }

std::string QVGetUpToNextToken(const std::string& Token, std::string& S) {
  size_t pos = S.find(Token);
  if (pos == std::string::npos) return "";
  std::string before = S.substr(0, pos);
  S.erase(0, pos + Token.size());
  return before;
}

void QVGetUpToAndNextToken(const std::string& BeginToken, const std::string& EndToken,
                           std::string& S, std::string& Before, std::string& TokenValue) {
  Before = QVGetUpToNextToken(BeginToken, S);
  TokenValue = QVGetUpToNextToken(EndToken, S);
}

// Host text is UTF-8: a reference names the character of a whole UTF-8 sequence; a byte that
// starts none stands for the character of its own number, as it did in 8-bit text.
std::string CharEncode(std::string_view Value, const TQVCharSet& PassTroughChars) {
  std::string out;
  out.reserve(Value.size());
  for (size_t i = 0; i < Value.size();) {
    unsigned char b = static_cast<unsigned char>(Value[i]);
    if (b < 0x80 && PassTroughChars.test(b)) {
      out += Value[i++];
      continue;
    }
    uint32_t code = b;
    size_t len = 1;
    if (b >= 0x80) {
      const std::u16string wide =
          QVAnsiToWide(Value.substr(i, std::min<size_t>(4, Value.size() - i)));
      const char32_t first = wide.empty() ? 0 : wide[0];
      if (first >= 0xD800 && first <= 0xDBFF && wide.size() > 1) {
        code = 0x10000 + ((first - 0xD800) << 10) + (wide[1] - 0xDC00);
        len = 4;
      } else if (first < 0xD800 || first > 0xDFFF) {
        code = first;
        len = first < 0x800 ? 2 : 3;
      }
    }
    out += "&#";
    out += std::to_string(code);
    out += ';';
    i += len;
  }
  return out;
}

std::string QVXmlEncodeValue(std::string_view Value) {
  return CharEncode(Value, cValidXmlValueChars());
}

std::string QVJavaScriptEncodeValue(std::string_view Value) {
  static const TQVCharSet kJavaScript = QVCharRanges({{0x20, 0x21}, {0x23, 0x26}, {0x28, 0x7E}});
  return CharEncode(Value, kJavaScript);
}

std::string QVGetMachineName(const std::string& Default) {
  // Host names have no fixed limit here: grow the buffer until the name and its NUL fit.
  for (size_t size = 256; size <= 65536; size *= 4) {
    std::vector<char> buf(size, '\0');
    if (::gethostname(buf.data(), size) == 0 && buf[size - 1] == '\0') {
      std::string name(buf.data());
      return name.empty() ? Default : name;
    }
    if (errno != ENAMETOOLONG && errno != EINVAL) return Default;
  }
  return Default;
}

std::string QVGetUserName(const std::string& Default) {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t size = hint > 0 ? static_cast<size_t>(hint) : 1024;
  for (; size <= (1u << 20); size *= 2) {
    std::vector<char> buf(size);
    struct passwd pw {};
    struct passwd* result = nullptr;
    int rc = ::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result);
    if (rc == ERANGE) continue;
    if (rc != 0 || !result || !result->pw_name || !*result->pw_name) return Default;
    return result->pw_name;
  }
  return Default;
}

namespace {

/// Bytes of the kernel's random source. std::random_device draws four bytes per call from the
/// processor's seed instruction, which a virtual machine may trap: about 25 us a call, paid for
/// every error record a run lists.
void randomBytes(uint8_t* B, size_t Size) {
  size_t got = 0;
  while (got < Size) {
    const ssize_t n = ::getrandom(B + got, Size - got, 0);
    if (n > 0)
      got += static_cast<size_t>(n);
    else if (n == 0 || errno != EINTR)
      break;
  }
  if (got == Size) return;
  static thread_local std::random_device device;
  for (; got < Size; ++got) B[got] = static_cast<uint8_t>(device());
}

}  // namespace

std::string QVCreateGuid() {
  uint8_t b[16];
  randomBytes(b, sizeof b);
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

bool QVDirectoryExists(const std::string& Path, TQVDiskInterface& Disk) {
  return !Path.empty() && Disk.Stat(Path).Folder;
}

std::string QVGetProgramFolder() {
  // The executable path may be of any length: grow the buffer until readlink leaves room.
  for (size_t size = 256; size <= (1u << 20); size *= 2) {
    std::vector<char> buf(size);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), size);
    if (n < 0) return "";
    if (static_cast<size_t>(n) < size) {
      std::string path(buf.data(), static_cast<size_t>(n));
      size_t slash = path.rfind('/');
      return slash == std::string::npos ? "" : path.substr(0, slash + 1);
    }
  }
  return "";
}

mode_t QVProcessUmask() {
  // Asking umask() means setting it for a moment, which a thread creating a file at the same
  // time would see; the kernel also shows it read-only, so read that and ask only once.
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0)
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

std::string QVGetTempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = (dir && *dir) ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

void QVSaveFileAtomically(const std::string& FileName, std::string_view Data,
                          TQVDiskInterface& Disk) {
  // Write through a symbolic link to the file it names, so the link itself survives.
  std::string target = FileName;
  TQVFileStat st = Disk.LinkStat(FileName);
  bool exists = st.Status == TQVFileStat::Okay;
  if (exists && st.Link) {
    if (std::string real = Disk.ResolvePath(FileName); !real.empty()) target = real;
    st = Disk.Stat(target);
    exists = st.Status == TQVFileStat::Okay;
  }
  // Only a regular file is replaced: a FIFO, a device or a folder of that name stays (replacing
  // /dev/null, say, would remove the system's device).
  if (exists && !st.Regular)
    throw EQVError("Unable to write file \"" + FileName + "\". It is not a regular file.");
  mode_t mode;
  if (exists) {
    mode = st.Mode;
  } else {
    mode = 0666 & ~QVProcessUmask();
  }

  std::string temp;
  int fd = Disk.CreateTemp(target + ".tmp", temp, mode);
  if (fd < 0) raiseCannotOpen(FileName, errno);
  auto fail = [&](int Error) {
    if (fd >= 0) Disk.Close(fd);
    Disk.Unlink(temp.c_str());
    throw EQVError("Unable to write file \"" + FileName + "\". " + systemError(Error) + ".");
  };
  size_t done = 0;
  while (done < Data.size()) {
    ssize_t n = Disk.Write(fd, Data.data() + done, Data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) fail(ENOSPC);
    done += static_cast<size_t>(n);
  }
  if (Disk.Sync(fd) != 0) fail(errno);
  int rc = Disk.Close(fd);
  fd = -1;
  if (rc != 0) fail(errno);
  if (Disk.Rename(temp.c_str(), target.c_str()) != 0) fail(errno);
  // Make the rename itself durable.
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  Disk.SyncFolder(folder);
}

std::string QVReadWholeFile(const std::string& FileName, TQVDiskInterface& Disk) {
  std::string data;
  switch (Disk.ReadFile(FileName, data)) {
    case TQVReadStatus::Okay:
      break;
    case TQVReadStatus::NotRegular:
      throw EQVError("Cannot open file \"" + FileName + "\". It is not a regular file.");
    case TQVReadStatus::CannotRead:
      throw EQVError("Unable to read file \"" + FileName + "\". " + systemError(errno) + ".");
    default:
      raiseCannotOpen(FileName, errno);
  }
  return data;
}
