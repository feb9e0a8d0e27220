// The hits page of a project as a file the desktop's browser can open: one page per project in a
// folder of this user's own inside the temp folder.
#pragma once

#include <string>

/// The folder "morvane-hits-" + user id inside TempFolder, made with access for this user only.
/// A folder of that name that is a link, belongs to someone else or is open to others is refused
/// with EQVError "Unable to write hits page (" folder "): " reason ".", since another user could
/// otherwise read the hits or put a link where the page is written.
std::string QVHitsPageFolder(const std::string& TempFolder);
/// Writes Html, its lines ended by CR LF, as the page of the project ProjectGuid into
/// QVHitsPageFolder(TempFolder), replacing the old page atomically; answers the page's path.
/// Raises EQVError when the page cannot be written; the old page then stays as it was.
std::string QVWriteHitsPage(const std::string& TempFolder, const std::string& ProjectGuid,
                            const std::string& Html);
