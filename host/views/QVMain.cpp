// morvane: the workbench.
#include "QVGuiApp.h"

int main(int argc, char** argv) { return QVGuiMain(argc, argv); }
