// Files in tests: client paths of POSIX paths, and whole-file reads and writes.
#pragma once
#include <string>

#include "Base/Rtl/Types.h"

// The client form (backslashes) of a POSIX path.
std::u16string TestClientPath(const std::string& posix);
// Replaces a file's content with the bytes.
void TestWriteFile(const std::string& posix, const std::string& bytes);
// A file's whole content, or "<missing>" when it cannot be read.
std::string TestReadFile(const std::string& posix);
// Removes a file or a folder with everything in it; true when nothing is left.
bool TestRemoveTree(const std::string& posix);
// A file's size in bytes, 0 when it is missing.
size_t TestFileSize(const std::string& posix);
// The POSIX form (slashes) of a client path.
std::string TestPosixPath(const wchar* client);
// Waits until the platform layer has no disk file or archive open any more, so that every
// write a test made through the file layer is on disk.
void TestWaitFilesClosed();

// While it lives, the file back end's writes to files whose POSIX path contains `part` are cut
// short as by a disk that takes no more: the bytes below offset `keep` land, a write beyond it
// fails with EIO. Other files are written as usual.
class TestCutWrites {
public:
    TestCutWrites(const std::string& part, size_t keep);
    ~TestCutWrites();
    TestCutWrites(const TestCutWrites&) = delete;
    TestCutWrites& operator=(const TestCutWrites&) = delete;
};
