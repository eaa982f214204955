// The services this layer gives the base library below it. The base library may not
// include this layer, so where it must call up (file handles, the crash report, the report
// mail, the executable's path, web links, the entropy pool's counters) it calls through a
// small table that ExePlatformInstall registers here.
#include "Base/Crypt/GmEntropy.h"
#include "Base/Rtl/EdDialog.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Url.h"
#include "Exe/Exe.h"
#include "Exe/ExeDiskFile.h"
#include "Exe/ExeFileBuffer.h"
#include "Exe/ExeFileSystem.h"
#include "Exe/ExeThread.h"
#include "Exe/OsMail.h"
#include "Exe/OsPath.h"
#include "Exe/OsSysInfo.h"
#include "Host/Crash/HostCrash.h"
#include "Host/Shell/HostShell.h"

// The file layer passes its open flags on as they are.
static_assert((u32)FILE_OPEN_READ == EXE_DISK_OPEN_READ && (u32)FILE_OPEN_WRITE == EXE_DISK_OPEN_WRITE &&
                  (u32)FILE_OPEN_BACKEND == EXE_DISK_OPEN_BACKEND,
              "disk file flags");
static_assert((u32)FILE_OPEN_WRITE == EXE_FS_OPEN_WRITE && (u32)FILE_OPEN_BACKEND == EXE_FS_OPEN_BACKEND,
              "archive flags");
static_assert((u32)FILE_OPEN_READ == EXE_STREAM_OPEN_READ && (u32)FILE_OPEN_WRITE == EXE_STREAM_OPEN_WRITE,
              "stream flags");
static_assert((u32)FILE_ERR_ACCESS == EXE_ERR_ACCESS, "the refusal's error code");

namespace {

u64 DiskGetSize(ExeDiskFile* file) {
    ExeFileLockEnter();
    u64 size = file->contentSize;
    ExeFileLockLeave();
    return size;
}

u64 ArchiveGetTime(ExeFileSystem* fs) {
    ExeFileLockEnter();
    u64 time = fs->disk.lastWriteTime;
    ExeFileLockLeave();
    return time;
}

const FilePlatform s_files = {
    OsGetFullPath,       ExeDiskFileOpen,      ExeDiskFileRelease,  ExeDiskFileDelete,  ExeDiskFileIsReady,
    ExeDiskFileLock,     ExeDiskFileWrite,     ExeDiskFileGetTime,  DiskGetSize,        ExeFileSystemOpen,
    ExeFileSystemRelease, ArchiveGetTime,      ExeFileDelete,       ExeFileGetIdRange,  ExeFileSetAutoFlush,
    ExeFileHasStream,    ExeFileOpenStream,    ExeFileCloseStream,  ExeFileIsStreamReady, ExeFileLockStream,
    ExeFileWriteStream,  ExeFileLockText,      ExeFileUnlock,       ExeDiskFileWaitWritten,
};

const wchar* ThreadName(ExeThreadRecord* thread) { return thread->name; }

int SuspendThread(ExeThreadRecord* thread, HostSuspended* slot, u32 timeoutMs) {
    return HostSuspendThread(thread->thread, slot, timeoutMs);
}

const EdReportPlatform s_report = {
    ExeGetReportDir, ExeGetReportFlags, OsGetCpuId, OsGetProcessorCount, OsGetVersion, ThreadName, SuspendThread,
};

const PathPlatform s_paths = {OsGetExePath};
const UrlPlatform s_links = {HostShellOpen};
const GmEntropyPlatform s_entropy = {ExeCounterGet};

}  // namespace

void ExePlatformInstall() {
    FileSetPlatform(&s_files);
    EdSetReportPlatform(&s_report);
    EdMailSetPlatform(OsMailGetPlatform());
    PathSetPlatform(&s_paths);
    UrlSetPlatform(&s_links);
    GmEntropySetPlatform(&s_entropy);
}
