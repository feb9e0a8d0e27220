// morvane-cli: the query pipeline without a window.
#include <cstdio>
#include <string>
#include <vector>

#include "QVCliCommands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return QVCliExecute(args, stdout, stderr);
}
