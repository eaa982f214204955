// The entry of a benchmark program that has no start of its own.
#include "BenchHarness.h"

int main(int argc, char** argv) { return BenchMain(argc, argv); }
