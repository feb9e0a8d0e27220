// Dates and times as the host writes them: the system's short date and long time formats.
#pragma once

#include <ctime>
#include <string>

/// The date of Moment in the locale's short date format (strftime "%x").
std::string QVShortDateText(std::time_t Moment);
/// The time of Moment in the locale's long time format (strftime "%X").
std::string QVLongTimeText(std::time_t Moment);
