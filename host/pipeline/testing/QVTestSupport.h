// Small helpers shared by the tests of this folder: system strings, temporary folders, files.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "QVWideString.h"

namespace qvtest {

/// A system string from 8-bit text, for consumer and package calls.
inline TWideString W(const std::string& s) { return TWideString(std::string_view(s)); }
inline TWideString W(const char* s) { return TWideString(std::string_view(s)); }

/// A fresh folder under the system temp folder, removed with everything in it at the end.
struct TTempDir {
  std::filesystem::path root;
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvtest.XXXXXX").string();
    root = ::mkdtemp(pattern.data());
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string path(const std::string& name) const { return (root / name).string(); }
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

/// Moves the file's times Seconds into the past.
inline void AgeFile(const std::string& path, int seconds) {
  auto t = std::filesystem::last_write_time(path);
  std::filesystem::last_write_time(path, t - std::chrono::seconds(seconds));
}

/// Sets the file's times to Seconds from now.
inline void TouchLater(const std::string& path, int seconds) {
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(seconds));
}

}  // namespace qvtest
