// A run log for the tests: keeps every event text in order.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "QVQueryTransformer.h"

namespace qvtest {

class TEventLog : public IQVRunLog {
 public:
  std::vector<std::string> events;
  void LogEvent(const std::string& Text) override { events.push_back(Text); }
  size_t countOf(const std::string& Text) const {
    return static_cast<size_t>(std::count(events.begin(), events.end(), Text));
  }
};

}  // namespace qvtest
