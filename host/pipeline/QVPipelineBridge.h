// Temporary: the host's exception type until the shared error header lands in this folder.
#pragma once

#if __has_include("QVErrors.h")
#include "QVErrors.h"
#else
#include <stdexcept>
#include <string>

class EQVError : public std::runtime_error {
 public:
  explicit EQVError(const std::string& Message) : std::runtime_error(Message) {}
};
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

/// Temporary: replaces FileName by Data through a temporary file and a rename.
inline void QVPipelineSaveFile(const std::string& FileName, std::string_view Data) {
  std::string temp = FileName + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(Data.data(), static_cast<std::streamsize>(Data.size()));
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      throw EQVError("Unable to write data to file (" + FileName + ").");
    }
  }
  if (std::rename(temp.c_str(), FileName.c_str()) != 0) {
    std::remove(temp.c_str());
    throw EQVError("Unable to write data to file (" + FileName + ").");
  }
}
