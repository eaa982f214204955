// Path manipulations: each splits its input into fixed component buffers and rebuilds
// the result into the destination.
#include "Base/Rtl/Path.h"

#include <atomic>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/OsPathText.h"
#include "Base/Rtl/Str.h"

namespace {

const u32 kPartChars = 256;
const u32 kPathLimit = 260;

// Null until PathSetPlatform runs. Only the pointer is kept, so the registered struct must stay
// alive as long as paths are used.
std::atomic<const PathPlatform*> s_pathPlatform{nullptr};

// Holds copies of all four components. Since the input is fully split before anything is written,
// the functions built on it accept dst equal to path.
struct PathParts {
    wchar drive[kPartChars];
    wchar folder[kPartChars];
    wchar name[kPartChars];
    wchar ext[kPartChars];
    explicit PathParts(const wchar* path) { OsPathSplit(path, drive, folder, name, ext); }
};

}  // namespace

u32 PathGetExeDir(wchar* dst, u32 dstChars) {
    if (!dst) EdAssertFail("dst", "Path", ED_LINE(25));
    if (!dstChars) EdAssertFail("dstChars", "Path", ED_LINE(26));
    // Without a platform the buffer stays empty, and PathGetDir below then works on an empty path
    // instead of on whatever the caller's buffer held.
    dst[0] = 0;
    if (const PathPlatform* platform = s_pathPlatform.load()) platform->getExePath(dst, dstChars);
    return PathGetDir(dst, dst, dstChars);
}

u32 PathJoin(wchar* dst, const wchar* dir, const wchar* name, u32 dstChars) {
    if (!dst) EdAssertFail("dst", "Path", ED_LINE(39));
    if (!dstChars) EdAssertFail("dstChars", "Path", ED_LINE(40));
    wchar dirCopy[kPathLimit];
    wchar nameCopy[kPathLimit];
    // Here the inputs are not split into buffers first, so one that shares its start with dst is
    // copied aside; otherwise building the result would overwrite text still to be read. The copy
    // holds at most 260 characters with its terminator.
    if (dir && dir == dst) {
        StrCopyW(dirCopy, dir, kPathLimit);
        dir = dirCopy;
    }
    if (name && name == dst) {
        StrCopyW(nameCopy, name, kPathLimit);
        name = nameCopy;
    }
    return OsPathMake(dst, dstChars, nullptr, dir, name, nullptr);
}

u32 PathGetDir(wchar* dst, const wchar* path, u32 dstChars) {
    if (!dst) EdAssertFail("dst", "Path", ED_LINE(61));
    if (!dstChars) EdAssertFail("dstChars", "Path", ED_LINE(62));
    if (!path) EdAssertFail("path", "Path", ED_LINE(63));
    PathParts p(path);
    return OsPathMake(dst, dstChars, p.drive, p.folder, nullptr, nullptr);
}

u32 PathStripExt(wchar* dst, const wchar* path, u32 dstChars) {
    if (!dst) EdAssertFail("dst", "Path", ED_LINE(77));
    if (!dstChars) EdAssertFail("dstChars", "Path", ED_LINE(78));
    if (!path) EdAssertFail("path", "Path", ED_LINE(79));
    PathParts p(path);
    return OsPathMake(dst, dstChars, p.drive, p.folder, p.name, nullptr);
}

u32 PathSetExt(wchar* dst, const wchar* path, const wchar* ext, u32 dstChars) {
    if (!dst) EdAssertFail("dst", "Path", ED_LINE(95));
    if (!dstChars) EdAssertFail("dstChars", "Path", ED_LINE(96));
    if (!path) EdAssertFail("path", "Path", ED_LINE(97));
    // ext goes to OsPathMake directly, not through PathParts, so writing dst would destroy it if
    // both were the same buffer.
    if (!ext || ext == dst) EdAssertFail("ext != dst", "Path", ED_LINE(98));
    PathParts p(path);
    return OsPathMake(dst, dstChars, p.drive, p.folder, p.name, ext);
}

void PathSetDefaultExt(wchar* dst, const wchar* path, const wchar* ext, u32 dstChars) {
    if (!dst) EdAssertFail("dst", "Path", ED_LINE(114));
    if (!dstChars) EdAssertFail("dstChars", "Path", ED_LINE(115));
    if (!path) EdAssertFail("path", "Path", ED_LINE(116));
    if (!ext || ext == dst) EdAssertFail("ext != dst", "Path", ED_LINE(117));
    PathParts p(path);
    if (p.ext[0]) {
        // The original text is copied, not rebuilt from its parts. When dst is path the result is
        // already in place.
        if (dst != path) StrCopyW(dst, path, dstChars);
        return;
    }
    OsPathMake(dst, dstChars, p.drive, p.folder, p.name, ext);
}

void PathGetFileName(wchar* dst, const wchar* path, u32 dstChars) {
    if (!dst) EdAssertFail("dst", "Path", ED_LINE(140));
    if (!dstChars) EdAssertFail("dstChars", "Path", ED_LINE(141));
    if (!path) EdAssertFail("path", "Path", ED_LINE(142));
    PathParts p(path);
    // Leaving out drive and folder reduces the path to its last component.
    OsPathMake(dst, dstChars, nullptr, nullptr, p.name, p.ext);
}

void PathSetPlatform(const PathPlatform* platform) { s_pathPlatform.store(platform); }
