#include "QVCliConsole.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "QVHits.h"
#include "QVWideString.h"

namespace {
size_t terminalWidth(std::FILE* f) {
  winsize ws{};
  if (ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}
}  // namespace

void TQVCliConsole::writeLine(const std::string& Line) {
  clearProgress();
  // A terminal sees the control characters of file names and messages as escapes.
  const std::string l = isatty(fileno(fOut)) ? QVEscapeControls(Line) : Line;
  std::fputs(l.c_str(), fOut);
  std::fputc('\n', fOut);
  std::fflush(fOut);
}

std::string TQVCliConsole::oneLine(const std::string& Line) {
  std::string l = Line;
  for (char& c : l)
    if (c == '\n' || c == '\r') c = ' ';
  return l;
}

void TQVCliConsole::event(const std::string& Line) {
  if (fQuiet) return;
  writeLine(oneLine(Line));
}

void TQVCliConsole::error(const std::string& Line) { writeLine(oneLine(Line)); }

void TQVCliConsole::progress(const std::string& Line) {
  if (!fShowProgress) return;
  // Carriage return, the line, then erase to the end of the terminal line.
  std::string l = fitProgress(QVEscapeControls(Line), terminalWidth(fOut) - 1);
  std::fprintf(fOut, "\r%s\x1b[K", l.c_str());
  std::fflush(fOut);
  fProgressShown = true;
}

void TQVCliConsole::clearProgress() {
  if (!fProgressShown) return;
  std::fputs("\r\x1b[K", fOut);
  std::fflush(fOut);
  fProgressShown = false;
}

std::string TQVCliConsole::fitProgress(const std::string& Line, size_t Width) {
  if (Line.size() <= Width) return Line;
  size_t prefix = Line.find("] ");
  prefix = prefix == std::string::npos ? 0 : prefix + 2;
  if (Width <= prefix + 3) return Line.substr(0, Width);
  return Line.substr(0, prefix) + "..." + Line.substr(Line.size() - (Width - prefix - 3));
}

void TQVCliProgress::EndBusy(void*) {
  if (fBusy > 0) --fBusy;
  if (fBusy == 0) fConsole.clearProgress();
}

void TQVCliProgress::SetMessage(void*, const char16_t* Message) {
  // Read up to the NUL, so a plain char16_t literal works as well as a system string.
  size_t len = 0;
  while (Message && Message[len]) ++len;
  std::string m = QVWideToAnsi(Message, len);
  // The run announces itself once, then names each file before processing it.
  if (m == "Processing files...") return;
  ++fIndex;
  fConsole.progress("[" + std::to_string(fIndex) + "/" + std::to_string(fTotal) + "] " + m);
}
