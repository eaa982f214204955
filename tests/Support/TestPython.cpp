#include "Support/TestPython.h"

#include <stdio.h>

#include <fstream>
#include <iterator>

#include "Support/TestEnv.h"

namespace dmtest {

std::string ScratchPath(const std::string& name) { return std::string(TestDataRoot()) + "/" + name; }

void WriteBytes(const std::string& path, const void* data, size_t bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)data, (std::streamsize)bytes);
}

std::vector<u8> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string RunPython(const std::string& program, const std::vector<std::string>& args, bool* ok) {
    static int n = 0;
    std::string script = ScratchPath("oracle" + std::to_string(n++) + ".py");
    WriteBytes(script, program.data(), program.size());
    std::string cmd = "/usr/bin/python3 '" + script + "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p) {
        *ok = false;
        return out;
    }
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    *ok = pclose(p) == 0;
    return out;
}

}  // namespace dmtest
