// The downloader's archive: opened beside the program at start-up, made the process's default
// archive, handed to the file cache and closed at the end. Nested users count their opens.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstTxtEmb.h"
#include "Exe/Exe.h"
#include "Exe/In.h"
#include "Net/Dn/Dn.h"

namespace {

const char kSrc[] = "DnArchive";

}  // namespace

enum : u32 {
    PATH_CHARS = 260,
    OPEN_TRIES = 10,
    RETRY_MS = 500,
    TEXT_CANNOT_OPEN = 10,
    MESSAGE_CHARS = 520,
};

namespace {

HArchive s_archive;
ExeFileSystem* s_fs;
u32 s_openCount;
wchar s_testFolder[PATH_CHARS];

}  // namespace

void DnArchiveTestSetFolder(const wchar* folder) { StrCopyW(s_testFolder, folder ? folder : u"", PATH_CHARS); }

namespace {

void ArchivePath(wchar* path) {
    wchar folder[PATH_CHARS];
    if (s_testFolder[0])
        StrCopyW(folder, s_testFolder, PATH_CHARS);
    else
        PathGetExeDir(folder, PATH_CHARS);
    wchar joined[PATH_CHARS];
    PathJoin(joined, folder, ProductShortName(), PATH_CHARS);
    PathSetExt(path, joined, u".dat", PATH_CHARS);
}

}  // namespace

u32 DnArchiveOpen(u32 create) {
    s_openCount++;
    if (s_archive || !create) return 1;
    wchar path[PATH_CHARS];
    ArchivePath(path);
    HArchive archive = nullptr;
    for (u32 attempt = 0; attempt < OPEN_TRIES; attempt++) {
        u32 error = 0;
        archive = FileArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        if (archive) break;
        if (attempt == 0 && !InRequireAdmin()) return 0;
        ExeSleep(RETRY_MS);
    }
    if (!archive) {
        char text[MESSAGE_CHARS];
        StrPrintfA(text, MESSAGE_CHARS, ConstTxtEmbGet(TEXT_CANNOT_OPEN), path);
        DnErrorShow(text);
        return 0;
    }
    // The archive stays its user's own: it holds content the client runs, so no other user
    // may write it.
    FileArchiveSetDefault(archive);
    s_archive = archive;
    s_fs = (ExeFileSystem*)FileGetObject(archive);
    return 1;
}

void DnArchiveClose() {
    ED_ASSERT(s_openCount, kSrc, __LINE__);
    if (--s_openCount) return;
    if (!s_archive) return;
    FileArchiveSetAutoFlush(s_archive, 1);
    HandleClose(s_archive);
    s_archive = nullptr;
    s_fs = nullptr;
}

void DnArchiveSetAutoFlush(u32 on) {
    ED_ASSERT(s_archive && s_openCount, kSrc, __LINE__);
    FileArchiveSetAutoFlush(nullptr, on);
}

ExeFileSystem* DnArchiveGetFileSystem() {
    ED_ASSERT(s_archive && s_openCount, kSrc, __LINE__);
    return s_fs;
}
