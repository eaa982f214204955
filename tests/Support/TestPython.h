// Outside oracles through the system's Python (numpy, Pillow), and scratch files for them.
#pragma once
#include <string>
#include <vector>

#include "Base/Rtl/Types.h"

namespace dmtest {

// A file in the test program's scratch folder.
std::string ScratchPath(const std::string& name);
void WriteBytes(const std::string& path, const void* data, size_t bytes);
std::vector<u8> ReadBytes(const std::string& path);
// Runs a Python program (the system's interpreter) with arguments; returns its standard
// output and error, and sets ok.
std::string RunPython(const std::string& program, const std::vector<std::string>& args, bool* ok);

}  // namespace dmtest
