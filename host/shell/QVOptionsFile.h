// Where the environment options live, and the options of one session of a front end: loaded from
// the object stream, with the queries linked to the packages and templates while the session
// lasts.
#pragma once

#include <memory>
#include <string>

#include "QVObjectSchema.h"

/// "morvane.bin" beside the program while that folder is writable, otherwise
/// $XDG_CONFIG_HOME/morvane/morvane.bin ($HOME/.config when XDG_CONFIG_HOME is unset or relative).
std::string QVOptionsFileLocation();
/// The same rule with its inputs given (a null or relative XdgConfigHome counts as unset).
std::string QVOptionsFileLocation(const std::string& ProgramFolder, const char* XdgConfigHome,
                                  const char* Home);

/// The options of FileName, linked for lookups; the links go again when the session ends.
class TQVOptionsSession {
 public:
  /// Loads FileName; when it does not exist and CreateIfMissing is true, starts empty options.
  /// Raises EQVError (Setup) "Unable to read options (" file "): " reason.
  TQVOptionsSession(const std::string& FileName, bool CreateIfMissing);
  ~TQVOptionsSession();
  TQVOptionsSession(const TQVOptionsSession&) = delete;
  TQVOptionsSession& operator=(const TQVOptionsSession&) = delete;

  TAOptions& Options() const { return *fOptions; }
  const std::string& FileName() const { return fFileName; }
  /// True when FileName existed when the session began.
  bool Existed() const { return fExisted; }
  /// Saves the options to FileName (safely: the old file stays until the new one is complete).
  /// Raises EQVError (Setup) "Unable to save options (" file "): " reason.
  void Save();

 private:
  std::string fFileName;
  std::unique_ptr<TAOptions> fOptions;
  bool fExisted = false;
};
