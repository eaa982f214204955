// Archives from arbitrary bytes through the file system: opened read-only, every listed
// stream opened (but those of a file dropped as corrupt meanwhile), locked (checked and
// decompressed) and closed; then (for some inputs) opened writable (with its repair), read
// again, changed, and opened once more. No input may crash, leak, or leave a file that does
// not open again.
#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../FuzzFiles.h"
#include "Exe/ExeDiskFile.h"
#include "Exe/ExeFileBuffer.h"
#include "Exe/ExeFileSystem.h"
#include "Host/Path/HostPath.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    fprintf(stderr, "fuzz_archive_streams: %s\n", what);
    abort();
}

void WaitClosed() {
    if (!FuzzWaitFilesClosed()) Fail("files still open");
}

// The listing is kept from run to run: the file layer reserves room for 65536 entries at
// every listing, and a fresh block of that size under the address sanitizer (mapped,
// poisoned, then quarantined when freed) took most of a run's time.
Array<ExeArchiveListing> s_list;

// A writable archive drops a file once the last reader of a stream that read as corrupt
// closes it: the file's streams listed after that one are gone, with every id of the file.
// Any other listed stream must open.
void ReadAll(ExeFileSystem* fs) {
    Array<ExeArchiveListing>& list = s_list;
    list.count = 0;
    ExeFileListEntries(fs, &list);
    std::vector<u32> readEmpty;  // lowest ids of files with a stored stream that read as empty
    for (u32 i = 0; i < list.count && i < 4096; i++) {
        u32 id = list.data[i].lowestId, stream = list.data[i].stream;
        if (!id) continue;
        u32 handle = 0;
        if (!ExeFileOpenStream(fs, id, stream, EXE_STREAM_OPEN_READ, &handle)) {
            bool dropped = std::find(readEmpty.begin(), readEmpty.end(), id) != readEmpty.end() &&
                           !ExeFileGetIdRange(fs, id, nullptr, nullptr);
            if (!dropped) Fail("listed stream absent");
            continue;
        }
        u32 bytes = 0;
        const void* p = ExeFileLockStream(fs, id, stream, &bytes);
        if (!bytes && list.data[i].bytes) readEmpty.push_back(id);
        if (bytes && ((const u8*)p)[bytes - 1] == 0x5A) bytes--;  // touch the last byte
        ExeFileUnlock(p);
        ExeFileCloseStream(fs, id, stream, &handle);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static const std::u16string path = FuzzScratchPath("fuzz_archive_streams", ".dat");
    FuzzPut(path, data, size);
    u32 error = 0;
    ExeFileSystem* fs = ExeFileSystemOpen(path.c_str(), EXE_FS_OPEN_BACKEND, &error, nullptr);
    if (fs) {
        ReadAll(fs);
        ExeFileSystemRelease(fs);
    }
    WaitClosed();

    // The writable pass flushes the file to disk at every commit: one input in four.
    if (size == 0 || (data[size - 1] & 3) != 0) return 0;
    fs = ExeFileSystemOpen(path.c_str(), EXE_FS_OPEN_WRITE, &error, nullptr);
    if (!fs) Fail("writable open failed");  // a writable open repairs or recreates
    ReadAll(fs);
    u32 handle = 0;
    ExeFileWriteStream(fs, 0x1234, 1, data, (u32)(size < 4096 ? size : 4096), 0, &handle);
    ExeFileCloseStream(fs, 0x1234, 1, &handle);
    ExeFileSystemRelease(fs);
    WaitClosed();

    fs = ExeFileSystemOpen(path.c_str(), 0, &error, nullptr);
    if (!fs) Fail("reopen failed");
    if (!ExeFileHasStream(fs, 0x1234, 1)) Fail("written stream lost");
    ReadAll(fs);
    ExeFileSystemRelease(fs);
    WaitClosed();
    return 0;
}
