// A library without the package export, for the loader's tests.
extern "C" __attribute__((visibility("default"))) int QVSomethingElse() { return 1; }
