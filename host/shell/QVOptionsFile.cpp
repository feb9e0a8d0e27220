/*
 * Works out the path of the options file and keeps one set of options open for a session. The
 * constructor loads or starts the options and then links the queries to packages and templates;
 * the destructor undoes those links, and Save writes to the path given at the start. Load and save
 * failures are rethrown as Setup errors that name the file.
 */
#include "QVOptionsFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "QVErrors.h"
#include "QVObjects.h"
#include "QVUtility.h"

std::string QVOptionsFileLocation() {
  return QVOptionsFileLocation(QVGetProgramFolder(), std::getenv("XDG_CONFIG_HOME"),
                               std::getenv("HOME"));
}

std::string QVOptionsFileLocation(const std::string& ProgramFolder, const char* XdgConfigHome,
                                  const char* Home) {
  // Tests the folder, not the file. The name is appended as it is, so ProgramFolder must end in a
  // slash: "/opt/x/" gives "/opt/x/morvane.bin".
  if (access(ProgramFolder.c_str(), W_OK) == 0) return ProgramFolder + "morvane.bin";
  // The base directory rule: a relative XDG_CONFIG_HOME is ignored.
  const std::string config = XdgConfigHome && XdgConfigHome[0] == '/'
                                 ? std::string(XdgConfigHome)
                                 : std::string(Home && Home[0] ? Home : "/tmp") + "/.config";
  // With neither variable usable this is /tmp/.config/morvane/morvane.bin.
  return config + "/morvane/morvane.bin";
}

TQVOptionsSession::TQVOptionsSession(const std::string& FileName, bool CreateIfMissing)
    : fFileName(FileName) {
  struct stat st {};
  fExisted = stat(FileName.c_str(), &st) == 0;
  if (!fExisted) {
    if (!CreateIfMissing)
      throw EQVError(TQVErrorKind::Setup,
                     "Unable to read options (" + FileName + "): the file does not exist.");
    fOptions = std::make_unique<TAOptions>(nullptr);
  } else {
    try {
      TQVObjectStreamer streamer;
      fOptions = streamer.LoadObjectFromFile<TAOptions>(FileName, "", QVOptionsValueProvider);
    } catch (const std::exception& e) {
      throw EQVError(TQVErrorKind::Setup, "Unable to read options (" + FileName + "): " + e.what());
    }
  }
  // Reached only with options in place. If loading raises, the destructor does not run, so it can
  // count on both links having been made.
  fOptions->GetAQueries()->ActivateLinkTo(fOptions->GetAPackages());
  fOptions->GetAQueries()->ActivateLinkTo(fOptions->GetATmpls());
}

TQVOptionsSession::~TQVOptionsSession() {
  // Links go before the documents do, in the order they were made.
  fOptions->GetAQueries()->DiactivateLinkTo(fOptions->GetAPackages());
  fOptions->GetAQueries()->DiactivateLinkTo(fOptions->GetATmpls());
}

void TQVOptionsSession::Save() {
  try {
    TQVObjectStreamer streamer;
    streamer.SaveObjectToFile(fFileName, "", *fOptions);
  } catch (const std::exception& e) {
    throw EQVError(TQVErrorKind::Setup, "Unable to save options (" + fFileName + "): " + e.what());
  }
}
