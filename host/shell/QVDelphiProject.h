// A Delphi project's own settings and files: the search path and conditional defines that
// Delphi 5 keeps beside a program or package (Project.dof, an INI file with
// [Directories] SearchPath=... and Conditionals=...; Project.cfg, the command-line compiler's
// options -U"...", -I"...", -D...), and the units its uses or contains clause names. Windows
// paths (backslashes, relative to the project's folder, letter case ignored) become folders of
// this machine.
#pragma once

#include <string>
#include <vector>

/// One search folder or define as a settings file gives it, with where it stands.
struct TQVDelphiSetting {
  std::string Value;
  std::string File;
  int Line = 0;
};

/// What the settings files of one project give, before the folders are resolved.
struct TQVDelphiSettingsText {
  std::vector<TQVDelphiSetting> SearchPaths;
  std::vector<TQVDelphiSetting> Defines;
};

/// Reads the text of a .dof (an INI file): the ';'-separated SearchPath and Conditionals of its
/// [Directories] section. Comments (';' or '#'), blank lines and other sections are passed over.
/// Raises EQVError "Malformed project options (FILE:LINE): reason." for a line that is neither a
/// section, a key=value line nor a comment.
void QVParseDof(const std::string& Text, const std::string& FileName, TQVDelphiSettingsText& Out);
/// Reads the text of a .cfg: one compiler option per line; -U and -I give search folders
/// (';'-separated, quoted or not), -D defines (';'-separated); other options are passed over.
/// Raises EQVError "Malformed project options (FILE:LINE): reason." for a line that is not an
/// option or a quote left open.
void QVParseCfg(const std::string& Text, const std::string& FileName, TQVDelphiSettingsText& Out);

/// The settings of a project, resolved.
struct TQVDelphiProject {
  std::string ProjectFile;                 ///< absolute
  std::vector<std::string> SettingsFiles;  ///< the .dof and .cfg read
  std::vector<std::string> SearchPaths;    ///< absolute existing folders, in order, without repeats
  std::vector<std::string> Defines;        ///< in order, without repeats (letter case ignored)
  std::vector<std::string> Files;          ///< the project file, then the units found, in order
  std::vector<std::string> Warnings;       ///< what was passed over, one sentence each
};

/// A Windows path of a settings or project file as a path of this machine: backslashes become
/// slashes, a relative path is taken from Folder (absolute, ending in '/'), and each component
/// that does not exist as written is looked up without regard to letter case. Empty when the
/// path cannot mean anything here (a drive letter, a path from the drive's root, a $(MACRO)).
std::string QVDelphiPathToLocal(const std::string& WindowsPath, const std::string& Folder);

/// Reads the project PROJECT.dpr or PROJECT.dpk: the .dof and .cfg beside it (same name, letter
/// case ignored), whose search folders and defines are resolved (a folder that does not exist is
/// a warning and is left out; without either file the project's folder is the search path), and
/// its files: the project file, every unit of its uses or contains clause named with in '...',
/// and, for the other names, the unit NAME.pas found in the project's folder or on the search
/// path (units of the run-time library, found nowhere, are left out). Raises EQVError for a
/// project file or settings file that cannot be read or is malformed, naming the file.
TQVDelphiProject QVReadDelphiProject(const std::string& ProjectFile);
