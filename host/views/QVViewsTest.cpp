// Runs every registered widget test class on the offscreen platform. Arguments after the binary
// are handed to each class (for example -v2); a first argument naming a class runs only that one.
#include "QVViewsTest.h"

#include <QApplication>
#include <QTest>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

std::vector<std::pair<std::string, std::function<QObject*()>>>& registry() {
  static std::vector<std::pair<std::string, std::function<QObject*()>>> tests;
  return tests;
}

}  // namespace

bool QVRegisterViewsTest(const char* Name, std::function<QObject*()> Make) {
  registry().emplace_back(Name, std::move(Make));
  return true;
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string only;
  std::vector<char*> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (i == 1 && argv[i][0] != '-') {
      only = argv[i];
      continue;
    }
    args.push_back(argv[i]);
  }
  int failed = 0;
  for (auto& [name, make] : registry()) {
    if (!only.empty() && only != name) continue;
    std::unique_ptr<QObject> test(make());
    failed += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
  }
  return failed == 0 ? 0 : 1;
}
