#include "LexLib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "QVPackageError.h"

namespace {

// Columns are 16-bit: the column after the line end must still fit.
constexpr int kMaxColumn = 32767;

std::string readWholeFile(const std::string& path) {
  // Opened without blocking and checked before anything is read: a FIFO would block the open
  // until a writer comes, and a device such as /dev/zero never ends.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    throw EQVPackageError("Unable to open file (" + path + ": " + std::strerror(errno) + ").");
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw EQVPackageError("Unable to open file (" + path + ": not a regular file).");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string data;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw EQVPackageError("Unable to read file (" + path + ": " + std::strerror(err) + ").");
    }
    if (n == 0) break;
    data.append(chunk, static_cast<size_t>(n));
    // Reading stops at the first NUL byte; nothing after it is needed.
    if (std::memchr(chunk, '\0', static_cast<size_t>(n))) break;
  }
  ::close(fd);
  return data;
}

}  // namespace

std::vector<std::string> TLexer::SplitLines(std::string_view Data) {
  std::vector<std::string> lines;
  size_t nul = Data.find('\0');
  if (nul != std::string_view::npos) Data = Data.substr(0, nul);
  // The next CR and the next LF are each found with memchr; a line ends at the nearer.
  const char* const data = Data.data();
  const size_t size = Data.size();
  auto next = [&](char c, size_t from) {
    const void* p = from < size ? std::memchr(data + from, c, size - from) : nullptr;
    return p ? static_cast<size_t>(static_cast<const char*>(p) - data) : size;
  };
  size_t start = 0, cr = next('\r', 0), lf = next('\n', 0);
  for (;;) {
    size_t i = std::min(cr, lf);
    if (i >= size) break;
    lines.emplace_back(Data.substr(start, i - start));
    if (i == cr && i + 1 < size && data[i + 1] == '\n') ++i;
    start = i + 1;
    if (cr < start) cr = next('\r', start);
    if (lf < start) lf = next('\n', start);
  }
  if (start < Data.size()) lines.emplace_back(Data.substr(start));
  return lines;
}

TLexer::TLexer(const std::string& Url) : fUrl(Url) {
  std::memset(yystack, 0, sizeof yystack);
  std::memset(yypos, 0, sizeof yypos);
  fInput = SplitLines(readWholeFile(Url));
  fUtf8Bom = !fInput.empty() && fInput[0].compare(0, 3, "\xEF\xBB\xBF") == 0;
  yyclear();
}

TLexer::TLexer(const std::string& Url, std::string_view Content) : fUrl(Url) {
  std::memset(yystack, 0, sizeof yystack);
  std::memset(yypos, 0, sizeof yypos);
  fInput = SplitLines(Content);
  yyclear();
}

TLexer::~TLexer() = default;

std::string TLexer::lineByFrame(const TQVLexerFrame& Frame) const {
  if (Frame.leftLineIndex < 1 || static_cast<size_t>(Frame.leftLineIndex) > fInput.size())
    return std::string();
  return fInput[static_cast<size_t>(Frame.leftLineIndex) - 1];
}

std::string TLexer::textByFrame(const TQVLexerFrame& Frame) const {
  std::string text;
  appendTextByFrame(text, Frame);
  return text;
}

void TLexer::appendTextByFrame(std::string& Text, const TQVLexerFrame& Frame) const {
  const long ll = static_cast<long>(Frame.leftLineIndex) - 1;
  const long rl = static_cast<long>(Frame.rightLineIndex) - 1;
  const long count = static_cast<long>(fInput.size());
  if (ll >= count || rl >= count) return;
  if (ll > rl) throw EQVPackageError("Invalid left/right index in token frame.");
  // A frame before the first line (never set, or cleared at end of input) covers no text.
  if (ll < 0) return;
  // Characters from..to (1-based, inclusive) of one line, clipped to the line.
  auto part = [&Text](const std::string& line, long from, long to) {
    if (from < 1) from = 1;
    if (to > static_cast<long>(line.size())) to = static_cast<long>(line.size());
    if (to >= from)
      Text.append(line, static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
  };
  const std::string& left = fInput[static_cast<size_t>(ll)];
  if (ll == rl) {
    part(left, Frame.leftColIndex, static_cast<long>(Frame.rightColIndex) - 1);
    return;
  }
  part(left, Frame.leftColIndex, static_cast<long>(left.size()));
  for (long i = ll + 1; i < rl; ++i) {
    Text += "\r\n";
    Text += fInput[static_cast<size_t>(i)];
  }
  Text += "\r\n";
  part(fInput[static_cast<size_t>(rl)], 1, static_cast<long>(Frame.rightColIndex) - 1);
}

char TLexer::get_line_char() {
  if (static_cast<size_t>(yylineno) < fInput.size()) {
    const std::string& line = fInput[static_cast<size_t>(yylineno)];
    ++yylineno;
    if (yylineno % 100 == 0 && !yycancontinue()) throw EQVPackageError("Processing aborted.");
    fFrame.rightLineIndex = yylineno;
    yycolno = 1;
    fFrame.rightColIndex = 1;
    const int len = static_cast<int>(line.size());
    if (len + 1 >= kMaxColumn)
      throw EQVPackageError("Line is too long (line " + std::to_string(yylineno) +
                            " has more than " + std::to_string(kMaxColumn - 2) + " characters).");
    // The buffer is read from its end: the line's characters go in backwards after its LF.
    buf[1] = '\n';
    for (int i = 0; i < len; ++i) buf[len + 1 - i] = line[static_cast<size_t>(i)];
    bufptr = len + 1;
    return get_char();
  }
  return '\0';
}

void TLexer::failBufferOverflow() { throw EQVPackageError("Input buffer overflow."); }

void TLexer::failTooLong() { throw EQVPackageError("Line is too long."); }

void TLexer::failTooManyRules() { throw EQVPackageError("Too many rules."); }

void TLexer::failMatchOverflow() { throw EQVPackageError("Match stack overflow."); }

void TLexer::yyclear() {
  bufptr = 0;
  yysstate = 0;
  yylstate = 1;
  yylastchar = '\0';
  yytext.clear();
  yystext.clear();
  fFrame.leftLineIndex = -1;
  fFrame.leftColIndex = 0;
  fFrame.rightLineIndex = -1;
  fFrame.rightColIndex = 0;
}

bool TLexer::yycancontinue() { return OnCanContinue ? OnCanContinue() : true; }

void TLexer::yyaction(int) {}

int TLexer::yytarget(const TYYLexTables& T, int State, unsigned char C) {
  for (int k = T.yytl[State]; k <= T.yyth[State]; ++k)
    if ((T.yyt[k - 1].cc[C >> 6] >> (C & 63)) & 1) return T.yyt[k - 1].s;
  return -1;
}

void TLexer::bindTables(const TYYLexTables& T) {
  if (T.yytargets)
    fTargets.clear();
  else
    fTargets.assign(static_cast<size_t>(T.yynstates) * 256, kUnknown);
  fSelf.assign(static_cast<size_t>(T.yynstates), TSelfLoop{});
  fStates.resize(static_cast<size_t>(T.yynstates));
  for (int state = 0; state < T.yynstates; ++state) {
    // The first transition whose characters hold a character decides where it leads.
    TSelfLoop& self = fSelf[static_cast<size_t>(state)];
    uint64_t seen[4] = {0, 0, 0, 0};
    for (int k = T.yytl[state]; k <= T.yyth[state]; ++k) {
      const YYTRec& t = T.yyt[k - 1];
      for (int w = 0; w < 4; ++w) {
        if (t.s == state) self.chars[w] |= t.cc[w] & ~seen[w];
        seen[w] |= t.cc[w];
      }
    }
    self.any = (self.chars[0] | self.chars[1] | self.chars[2] | self.chars[3]) != 0;
    fStates[static_cast<size_t>(state)] = {
        T.yykl[state], T.yykh[state], T.yyml[state], T.yymh[state], T.yytl[state] <= T.yyth[state],
        self.any};
  }
  fTargetsOf = &T;
}

// Flattened: the engine's small steps (yynew, yyfind, yyless, the frame shift) run once or more
// per token and are taken into the driver rather than called.
[[gnu::flatten]] int TLexer::yylexDrive(const TYYLexTables& T) {
  if (T.yynstates > 0 && fTargetsOf != &T) bindTables(T);
  yyshiftFrame();
start:
  yynew();
scan:
  // The bounds are read once: the loops write the scanner's own arrays, which the compiler
  // cannot tell apart from the tables.
  for (int k = T.yykl[yystate], last = T.yykh[yystate]; k <= last; ++k) yymark(T.yyk[k - 1]);
  // Matches are pushed last to first, so that the lowest-numbered rule ends on top.
  for (int k = T.yymh[yystate], first = T.yyml[yystate]; k >= first; --k) yymatch(T.yym[k - 1]);
  if (T.yytl[yystate] <= T.yyth[yystate]) {
    if (bufptr > 0 && T.yynstates > 0 && fSelf[static_cast<size_t>(yystate)].any && skipSelfLoop(T))
      goto scan;
    // A next character in the buffer that leads nowhere ends the token: scanning it would only
    // put it back (yyfind gives back everything after the match), so it is left where it is.
    if (T.yytargets && bufptr > 0 && yytext.size() <= static_cast<size_t>(kMaxText) &&
        T.yytargets[static_cast<size_t>(yystate) * 256 + static_cast<unsigned char>(buf[bufptr])] <
            0)
      goto action;
    yyscan();
    const auto c = static_cast<unsigned char>(yyactchar);
    int target;
    if (T.yytargets) {
      target = T.yytargets[static_cast<size_t>(yystate) * 256 + c];
    } else if (T.yynstates > 0) {
      int16_t& known = fTargets[static_cast<size_t>(yystate) * 256 + c];
      if (known == kUnknown) known = static_cast<int16_t>(yytarget(T, yystate, c));
      target = known;
    } else {
      target = yytarget(T, yystate, c);
    }
    if (target >= 0) {
      yystate = target;
      goto scan;
    }
  }
action:
  // A skipped character or an action without a token: go on within the same frame.
  if (!yyactOnMatch([this](int Rule) { yyaction(Rule); })) goto start;
  return yyretval;
}
