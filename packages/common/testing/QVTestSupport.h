// Test doubles for the host side of the boundary: a consumer that records every call, and an
// execution context whose progress object answers a scripted cancellation.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "QVInterfacedObject.h"
#include "QVMorvaneIntf.h"

/// Records every call as one line: the operation and its arguments, separated by '|'.
class TQVRecordingConsumer final : public TQVInterfacedObject<IQVMorvaneConsumer> {
 public:
  std::vector<std::string> calls;
  /// Called before each call is recorded; may throw to simulate a failing consumer.
  std::function<void(const std::string& op)> onCall;

  void AddRaw(const char16_t* v) override { log("AddRaw", {v}); }
  void ElementAtOnce(const char16_t* n, const char16_t* v) override {
    log("ElementAtOnce", {n, v});
  }
  void BeginElement(const char16_t* n) override { log("BeginElement", {n}); }
  void BeginElementWithAttr(const char16_t* n, const char16_t* a, const char16_t* v) override {
    log("BeginElementWithAttr", {n, a, v});
  }
  void BeginElementWithAttrs(const char16_t* n, const char16_t* a1, const char16_t* v1,
                             const char16_t* a2, const char16_t* v2) override {
    log("BeginElementWithAttrs", {n, a1, v1, a2, v2});
  }
  void AddValue(const char16_t* v) override { log("AddValue", {v}); }
  void EndElement(const char16_t* n) override { log("EndElement", {n}); }

 private:
  void log(const char* op, std::initializer_list<const char16_t*> args) {
    if (onCall) onCall(op);
    std::string line = op;
    for (const char16_t* a : args) line += "|" + QVSysStringToAnsi(a);
    calls.push_back(line);
  }
};

/// Answers CanContinueBusy from a callback (true when none is set); counts the questions.
class TQVScriptedProgress final : public TQVInterfacedObject<IQVProgress> {
 public:
  std::function<bool()> answer;
  int asked = 0;
  void Abort() override {}
  void BeginBusy(void*) override {}
  void EndBusy(void*) override {}
  QVBool CanContinueBusy() override {
    ++asked;
    return !answer || answer() ? 1 : 0;
  }
  QVBool IsBusy() override { return 1; }
  void SetProgress(void*, int32_t) override {}
  void SetMessage(void*, const char16_t*) override {}
  void SetStatus(void*, const char16_t*) override {}
  QVBool DoesUserConfirmAction(const char16_t*, QVBool Default) override { return Default; }
};

/// An execution context handing out one progress object (or none).
class TQVTestContext final : public TQVInterfacedObject<IQVMorvaneExecutionContext> {
 public:
  explicit TQVTestContext(IQVProgress* progress) : fProgress(progress) {
    if (fProgress) fProgress->AddRef();
  }
  ~TQVTestContext() override {
    if (fProgress) fProgress->Release();
  }
  IQVProgress* IProgress() override {
    if (fProgress) fProgress->AddRef();
    return fProgress;
  }

 private:
  IQVProgress* fProgress;
};

/// Writes content to a fresh file in the test's temporary folder and returns its path; the file
/// is removed when the test program ends.
inline std::string QVTestFile(const std::string& name, const std::string& content) {
  struct TFiles {
    std::vector<std::string> paths;
    ~TFiles() {
      for (const std::string& p : paths) std::remove(p.c_str());
    }
  };
  static TFiles files;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string prefix = info ? std::string(info->name()) + "_" : "";
  for (char& c : prefix)
    if (c == '/') c = '_';
  // The process id keeps test runs of two checkouts at once apart.
  std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_" + prefix + name;
  std::ofstream(path, std::ios::binary) << content;
  files.paths.push_back(path);
  return path;
}
