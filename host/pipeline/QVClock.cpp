/*
 * Turns a moment into local-time text through one shared strftime helper.
 */
#include "QVClock.h"

namespace {
std::string format(std::time_t Moment, const char* Format) {
  std::tm tm{};
  localtime_r(&Moment, &tm);
  char buf[128];
  // Text that would overflow buf gives 0, hence an empty string.
  size_t n = std::strftime(buf, sizeof buf, Format, &tm);
  return std::string(buf, n);
}
}  // namespace

std::string QVShortDateText(std::time_t Moment) { return format(Moment, "%x"); }
std::string QVLongTimeText(std::time_t Moment) { return format(Moment, "%X"); }
