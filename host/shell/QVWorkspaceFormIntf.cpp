/*
 * Turns log categories into display words and the current local time into locale-formatted text;
 * the date and time functions share one strftime helper.
 */
#include "QVWorkspaceFormIntf.h"

#include <ctime>

namespace {

std::string formatNow(const char* Format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  // strftime returns 0 when the text does not fit, which gives an empty string.
  size_t n = std::strftime(text, sizeof text, Format, &local);
  return std::string(text, n);
}

}  // namespace

std::string CategoryToString(int32_t Category) {
  switch (Category) {
    case ecErorr:
      return "Error";
    case ecWarning:
      return "Warning";
    case ecHint:
      return "Hint";
    case ecAudit:
      return "Audit";
    default:
      return "Unknown";
  }
}

std::string QVCurrentDate() { return formatNow("%x"); }
std::string QVCurrentTime() { return formatNow("%X"); }
