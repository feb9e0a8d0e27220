/*
 * Reads a Delphi project file and the option files beside it into the list of source files, search
 * folders and defines that a run over the project needs. QVReadDelphiProject drives it: the .dof
 * and .cfg parsers append raw settings with their file and line to one shared
 * TQVDelphiSettingsText, then QVDelphiPathToLocal turns the Windows paths into local ones, and the
 * uses or contains clause is resolved against the resulting folders. The settings must come first,
 * because units without a path are looked up in the search folders. Unreadable or malformed files
 * raise EQVError, while folders and units named by a path but not found only add a warning.
 */
#include "QVDelphiProject.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "QVErrors.h"

namespace fs = std::filesystem;

namespace {

// Works byte by byte, so letters of several bytes are not folded. The cast to unsigned char
// matters because toupper is undefined for a negative char.
std::string upper(std::string S) {
  for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

// Text of nothing but blanks gives an empty string; past that test the search for the last
// character cannot fail.
std::string trimmed(const std::string& S) {
  const size_t first = S.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return S.substr(first, S.find_last_not_of(" \t\r\n") - first + 1);
}

// Being noreturn, it lets the parsers use a line right after checking it, with no return of their
// own.
[[noreturn]] void malformed(const std::string& File, int Line, const std::string& Reason) {
  throw EQVError(TQVErrorKind::Setup, "Malformed project options (" + File + ":" +
                                          std::to_string(Line) + "): " + Reason + ".");
}

/// The ';'-separated entries of Value, each trimmed, empty ones left out.
void addList(const std::string& Value, const std::string& File, int Line,
             std::vector<TQVDelphiSetting>& To) {
  size_t start = 0;
  // The bound is <= so that the part after the last ';' is taken too: "a; ;b" gives a and b, and a
  // trailing ';' only yields an empty part, which is dropped.
  while (start <= Value.size()) {
    size_t end = Value.find(';', start);
    if (end == std::string::npos) end = Value.size();
    std::string entry = trimmed(Value.substr(start, end - start));
    if (!entry.empty()) To.push_back({entry, File, Line});
    start = end + 1;
  }
}

/// The lines of Text; a NUL byte means the file is not text.
std::vector<std::string> linesOf(const std::string& Text, const std::string& File) {
  std::vector<std::string> lines;
  std::istringstream in(Text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // UTF-16 text also stops here, since its plain ASCII letters carry NUL bytes.
    if (line.find('\0') != std::string::npos) malformed(File, number, "not a text file");
    // getline splits at '\n' only, so the '\r' of a Windows line end is still there. Blank lines
    // stay in the result, which keeps the callers' own line counters right.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// stat follows symbolic links, and any failure, such as a folder that may not be searched, counts
// as absent. The same holds for isFolder and isFile.
bool exists(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0;
}

bool isFolder(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// The entry of Folder named Name without regard to letter case (the first in byte order), or
/// empty.
std::string entryIgnoringCase(const std::string& Folder, const std::string& Name) {
  std::error_code ec;
  std::string best;
  const std::string wanted = upper(Name);
  // A folder that cannot be read ends the loop through ec instead of throwing, so it looks like
  // one without a match.
  for (fs::directory_iterator it(Folder.empty() ? "/" : Folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // Directory order is unspecified, so the smallest name is taken to get the same answer on
    // every run: of "unit1.pas" and "Unit1.pas" it is "Unit1.pas".
    if (upper(entry) == wanted && (best.empty() || entry < best)) best = entry;
  }
  return best;
}

std::string readText(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  // The isFile test is needed besides the stream's state, because opening a folder as a stream can
  // succeed on some systems.
  if (!isFile(File) || !in)
    throw EQVError(TQVErrorKind::Setup,
                   "Unable to read project file (" + File +
                       "): " + (exists(File) ? "not a readable file" : "no such file") + ".");
  std::ostringstream text;
  text << in.rdbuf();
  // Only the input's badbit counts as a failure. An empty file sets failbit on the output stream
  // and is rightly returned as an empty string.
  if (in.bad())
    throw EQVError(TQVErrorKind::Setup,
                   "Unable to read project file (" + File + "): " + std::strerror(errno) + ".");
  return text.str();
}

// The first spelling and position win: with IgnoreCase, "DEBUG" followed by "Debug" leaves just
// "DEBUG". The order of To is kept, which matters for search folders.
void addUnique(std::vector<std::string>& To, const std::string& Value, bool IgnoreCase) {
  for (const std::string& v : To)
    if (IgnoreCase ? upper(v) == upper(Value) : v == Value) return;
  To.push_back(Value);
}

/// One entry of a uses or contains clause: the unit's name and the path of its in '...', if any.
struct TUsesEntry {
  std::string Name;
  std::string Path;
};

/// The entries of the first uses or contains clause of a program or package text. Comments
/// and directives are passed over; strings are kept for the in '...' paths.
std::vector<TUsesEntry> usesClause(const std::string& Text) {
  // The text as a list of words, strings and punctuation.
  std::vector<std::string> tokens;
  for (size_t i = 0; i < Text.size();) {
    const char c = Text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '{') {
      // Compiler directives are skipped like comments, so the units of both branches of an
      // {$IFDEF} end up in the clause. A comment that is never closed swallows the rest of the
      // text.
      const size_t end = Text.find('}', i);
      i = end == std::string::npos ? Text.size() : end + 1;
    } else if (c == '(' && i + 1 < Text.size() && Text[i + 1] == '*') {
      const size_t end = Text.find("*)", i + 2);
      i = end == std::string::npos ? Text.size() : end + 2;
    } else if (c == '/' && i + 1 < Text.size() && Text[i + 1] == '/') {
      const size_t end = Text.find('\n', i);
      i = end == std::string::npos ? Text.size() : end + 1;
    } else if (c == '\'') {
      // The opening quote stays on the token to tell strings from words, so a string 'uses' cannot
      // be taken for the keyword. The closing quote is dropped and a doubled one becomes one.
      std::string s = "'";
      for (++i; i < Text.size(); ++i) {
        if (Text[i] == '\'') {
          if (i + 1 < Text.size() && Text[i + 1] == '\'') {
            s += '\'';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        s += Text[i];
      }
      tokens.push_back(s);
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      size_t end = i;
      // Dots belong to the word, so a name such as System.SysUtils is a single token.
      while (end < Text.size() && (std::isalnum(static_cast<unsigned char>(Text[end])) ||
                                   Text[end] == '_' || Text[end] == '.'))
        ++end;
      tokens.push_back(Text.substr(i, end - i));
      i = end;
    } else {
      tokens.emplace_back(1, c);
      ++i;
    }
  }
  std::vector<TUsesEntry> entries;
  size_t at = 0;
  while (at < tokens.size() && upper(tokens[at]) != "USES" && upper(tokens[at]) != "CONTAINS") ++at;
  TUsesEntry entry;
  // Without a clause, at is already past the tokens and the result is empty. For "uses A, B in
  // 'x\B.pas';" the entries are A with no path and B with x\B.pas.
  for (++at; at < tokens.size() && tokens[at] != ";"; ++at) {
    const std::string& t = tokens[at];
    if (t == ",") {
      if (!entry.Name.empty()) entries.push_back(entry);
      entry = {};
    } else if (upper(t) == "IN" && at + 1 < tokens.size() && tokens[at + 1][0] == '\'') {
      entry.Path = tokens[++at].substr(1);
    } else if (entry.Name.empty() && t[0] != '\'') {
      entry.Name = t;
    }
  }
  // The last entry is followed by ';' and not by a comma, so it is added here.
  if (!entry.Name.empty()) entries.push_back(entry);
  return entries;
}

}  // namespace

// Appends to Out without clearing it, so several files can be gathered in one object. The form of
// a line is checked in each section, though only the values of DIRECTORIES are used.
void QVParseDof(const std::string& Text, const std::string& FileName, TQVDelphiSettingsText& Out) {
  std::string section;
  int number = 0;
  for (const std::string& raw : linesOf(Text, FileName)) {
    ++number;
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // A lone "[" fails here as well, so the size - 2 below cannot wrap around.
      if (line.back() != ']') malformed(FileName, number, "a section name without ']'");
      section = upper(trimmed(line.substr(1, line.size() - 2)));
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0)
      malformed(FileName, number, "neither a [section] nor a key=value line");
    if (section != "DIRECTORIES") continue;
    const std::string key = upper(trimmed(line.substr(0, eq)));
    const std::string value = line.substr(eq + 1);
    if (key == "SEARCHPATH") addList(value, FileName, number, Out.SearchPaths);
    if (key == "CONDITIONALS") addList(value, FileName, number, Out.Defines);
  }
}

void QVParseCfg(const std::string& Text, const std::string& FileName, TQVDelphiSettingsText& Out) {
  int number = 0;
  for (const std::string& raw : linesOf(Text, FileName)) {
    ++number;
    const std::string line = trimmed(raw);
    if (line.empty()) continue;
    if (line[0] != '-' && line[0] != '/')
      malformed(FileName, number, "not a compiler option (they begin with '-')");
    if (line.size() < 2) malformed(FileName, number, "an option without a name");
    const char option = static_cast<char>(std::toupper(static_cast<unsigned char>(line[1])));
    // Other options are skipped without a look at their values. Unit (U) and include (I) folders
    // both go to the search paths, in the order they are met.
    if (option != 'U' && option != 'I' && option != 'D') continue;
    std::string value = line.substr(2);
    // Quotes group a value that holds spaces; several quoted parts may follow each other.
    if (value.find('"') != std::string::npos) {
      if (std::count(value.begin(), value.end(), '"') % 2 != 0)
        malformed(FileName, number, "a quote that is not closed");
      // Quotes are removed before the split, so -U"c:\my lib";"d:\x" becomes c:\my lib;d:\x and
      // gives two folders. A ';' inside quotes separates too.
      value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    }
    addList(value, FileName, number, option == 'D' ? Out.Defines : Out.SearchPaths);
  }
}

// Folder must end with '/'. An empty answer means the path has no local counterpart; a path that
// is merely missing is still returned, so the caller can test it and name it in a warning.
std::string QVDelphiPathToLocal(const std::string& WindowsPath, const std::string& Folder) {
  std::string path = WindowsPath;
  std::replace(path.begin(), path.end(), '\\', '/');
  // Macros such as $(DELPHI) are not expanded.
  if (path.find("$(") != std::string::npos) return std::string();
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return std::string();
  // Network names are caught here too, as \\server\share has become //server/share.
  if (path[0] == '/') return std::string();  // the root of the drive the project was on
  // Windows ignores trailing spaces and dots of a name.
  while (!path.empty() &&
         (path.back() == ' ' || (path.back() == '.' && path.size() > 1 &&
                                 path[path.size() - 2] != '.' && path[path.size() - 2] != '/')))
    path.pop_back();
  // resolved ends with '/' after each step. With Folder "/p/app/", the path ..\Lib goes to "/p/"
  // and then "/p/Lib/", or "/p/lib/" if that is the name on disk, and is returned without the last
  // slash.
  std::string resolved = Folder;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root, ".." stays where it is. Otherwise the final slash goes first, so that rfind
      // meets the one before the last name: "/p/app/" becomes "/p/app" and then "/p/".
      if (resolved.size() > 1) {
        resolved.pop_back();
        resolved.erase(resolved.rfind('/') + 1);
      }
      continue;
    }
    std::string name = part;
    // An exact match wins over one that differs in case. A part found in neither way keeps its
    // spelling, and the walk goes on.
    if (!exists(resolved + part)) {
      const std::string found = entryIgnoringCase(resolved, part);
      if (!found.empty()) name = found;
    }
    resolved += name + "/";
  }
  if (resolved.size() > 1) resolved.pop_back();
  return resolved;
}

TQVDelphiProject QVReadDelphiProject(const std::string& ProjectFile) {
  TQVDelphiProject project;
  std::error_code ec;
  fs::path absolute = fs::absolute(ProjectFile, ec);
  project.ProjectFile = (ec ? fs::path(ProjectFile) : absolute).lexically_normal().string();
  const std::string text = readText(project.ProjectFile);
  // The trailing '/' is what QVDelphiPathToLocal requires; it is cut off again wherever the folder
  // is stored as a search path.
  const std::string folder = fs::path(project.ProjectFile).parent_path().string() + "/";
  const std::string stem = fs::path(project.ProjectFile).stem().string();

  TQVDelphiSettingsText settings;
  // The .dof is read before the .cfg and both count, so a folder named in both keeps its place
  // from the .dof.
  for (const char* extension : {".dof", ".cfg"}) {
    const std::string name = entryIgnoringCase(folder, stem + extension);
    if (name.empty()) continue;
    const std::string file = folder + name;
    const std::string content = readText(file);
    project.SettingsFiles.push_back(file);
    if (std::string(extension) == ".dof")
      QVParseDof(content, file, settings);
    else
      QVParseCfg(content, file, settings);
  }
  // The project's own folder becomes a search path only when neither option file exists.
  if (project.SettingsFiles.empty())
    project.SearchPaths.push_back(folder.substr(0, folder.size() - 1));
  for (const TQVDelphiSetting& s : settings.SearchPaths) {
    const std::string local = QVDelphiPathToLocal(s.Value, folder);
    const std::string where = s.File + ":" + std::to_string(s.Line);
    if (local.empty())
      project.Warnings.push_back("The search folder " + s.Value +
                                 " means nothing on this machine; it is left out (" + where + ").");
    else if (!isFolder(local))
      project.Warnings.push_back("The search folder " + s.Value + " does not exist (" + local +
                                 "); it is left out (" + where + ").");
    else
      addUnique(project.SearchPaths, local, false);
  }
  // Defines are compared without regard to case, unlike the folders above, whose names may differ
  // by case alone on the local file system.
  for (const TQVDelphiSetting& d : settings.Defines) addUnique(project.Defines, d.Value, true);

  project.Files.push_back(project.ProjectFile);
  for (const TUsesEntry& e : usesClause(text)) {
    std::string file;
    if (!e.Path.empty()) {
      file = QVDelphiPathToLocal(e.Path, folder);
      if (file.empty() || !isFile(file)) {
        project.Warnings.push_back("The unit " + e.Name + " in '" + e.Path +
                                   "' is not there; it is left out (" + project.ProjectFile + ").");
        continue;
      }
    } else {
      // The project's folder is searched before the search paths, and the first folder that holds
      // the unit wins.
      std::vector<std::string> folders{folder.substr(0, folder.size() - 1)};
      folders.insert(folders.end(), project.SearchPaths.begin(), project.SearchPaths.end());
      for (const std::string& f : folders) {
        const std::string name = entryIgnoringCase(f, e.Name + ".pas");
        if (!name.empty() && isFile(f + "/" + name)) {
          file = f + "/" + name;
          break;
        }
      }
      if (file.empty()) continue;  // a unit of the run-time library or of an installed package
    }
    // The path is normalized first so that a unit reached by two spellings is listed once, and the
    // project file, added at the start, stays first.
    addUnique(project.Files, fs::path(file).lexically_normal().string(), false);
  }
  return project;
}
