// The program `morvane`: sets up the Qt application and runs the workbench until it is closed.
#pragma once

/// The body of main(); answers the process exit status.
int QVGuiMain(int argc, char** argv);
