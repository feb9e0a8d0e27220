// A temporary folder for the source files of the scanner and preprocessor tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

class TQVTempFolder {
 public:
  TQVTempFolder() {
    std::string Pattern = ::testing::TempDir() + "qvpascal-XXXXXX";
    if (!::mkdtemp(Pattern.data())) throw std::runtime_error("mkdtemp failed");
    fPath = Pattern;
  }
  ~TQVTempFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(fPath, Ignored);
  }
  TQVTempFolder(const TQVTempFolder&) = delete;
  TQVTempFolder& operator=(const TQVTempFolder&) = delete;

  /// The folder, with a final slash.
  std::string Path() const { return fPath + "/"; }

  /// Writes Content to Name (which may name sub-folders) and answers the file's path.
  std::string Write(const std::string& Name, const std::string& Content) const {
    const std::filesystem::path File = std::filesystem::path(fPath) / Name;
    std::filesystem::create_directories(File.parent_path());
    std::ofstream(File, std::ios::binary) << Content;
    return File.string();
  }

 private:
  std::string fPath;
};
