// The downloader's archive: opened beside the program at start-up, made the process's default
// archive, handed to the file cache and closed at the end. Nested users count their opens.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/OsPathText.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstTxtEmb.h"
#include "Exe/Exe.h"
#include "Exe/ExeFileSystem.h"
#include "Exe/ExeTime.h"
#include "Exe/In.h"
#include "Exe/OsSysInfo.h"
#include "Net/Dn/Dn.h"
#include "Net/Dn/DnDlg.h"
#include "Net/Dn/DnInternal.h"

namespace {

// Opens the client's data archive, shares it through a count of opens, and fills it from discs.
// DnArchiveOpen raises the count whatever the outcome, so a DnArchiveClose belongs to each call,
// and the last close lets the handle go. A repair during the open reports to RepairProgress, which
// puts up a window of its own. The disc install needs the archive open already: it checks each
// disc's description, copies what the archive lacks, and records the chapter only once the last
// disc is in.
const char kArchiveSrc[] = "DnArchive";

}  // namespace

enum : u32 {
    ARCHIVE_PATH_CHARS = 260,
    // Ten failed tries with RETRY_MS after each make about five seconds of waiting before the open
    // gives up.
    OPEN_TRIES = 10,
    RETRY_MS = 500,
    TEXT_REPAIRING = 7,
    TEXT_CANNOT_OPEN = 10,
    TEXT_OK = 13,
    TEXT_INSTALLING = 24,
    TEXT_INSERT_DISC = 25,
    TEXT_VIRUS_SCANNER = 26,
    MESSAGE_CHARS = 520,
    PROGRESS_MS = 500,
    ASK_POLL_MS = 10,
};

namespace {

HArchive s_archive;
// Taken from s_archive's handle, so the two are set and cleared together.
ExeFileSystem* s_fs;
u32 s_openCount;
wchar s_testFolder[ARCHIVE_PATH_CHARS];

}  // namespace

// The folder is read while the path is built for an open, so a change has no effect on an archive
// that is already open.
void DnArchiveTestSetFolder(const wchar* folder) { StrCopyW(s_testFolder, folder ? folder : u"", ARCHIVE_PATH_CHARS); }

namespace {

// Joins the folder, the product's short name and the .dat extension; a test folder takes the place
// of the program's own.
void ArchivePath(wchar* path) {
    wchar folder[ARCHIVE_PATH_CHARS];
    if (s_testFolder[0]) StrCopyW(folder, s_testFolder, ARCHIVE_PATH_CHARS);
    else PathGetExeDir(folder, ARCHIVE_PATH_CHARS);
    wchar joined[ARCHIVE_PATH_CHARS];
    PathJoin(joined, folder, ProductShortName(), ARCHIVE_PATH_CHARS);
    PathSetExt(path, joined, u".dat", ARCHIVE_PATH_CHARS);
}

}  // namespace

namespace {

const u32 kArchiveGrey70 = DnRgb(70, 70, 70);
const u32 kArchiveLight = DnRgb(224, 224, 224);

void AddBackground(CDnDialog* d) {
    DnPictureDesc logo = DnLogoPicture();
    d->AddControls({new CDnPattern(0, {0, 0, 512, 360}, DnStripeColors, 4),
                    new CDnPicture(0, DnCenterPicture({28, 50, 488, 186}, logo, 512, 360), logo)});
}

// The bar has id 1 because ShowRepair addresses it by that number.
class CDnRepairWindow : public CDnDialog {
public:
    CDnRepairWindow() : CDnDialog("Duskmere", 512, 360, 0) {
        AddBackground(this);
        AddControls({new CDnLabel(0, {80, 298, 404, 326}, kArchiveGrey70, 0x100, ConstTxtEmbGet(TEXT_REPAIRING)),
                     new CDnBar(1, {80, 330, 404, 334}, kArchiveGrey70)});
    }
};

CDnRepairWindow* s_repair;

// The bar counts in 4096ths: 300 of 1200 gives 1024, a quarter. The product is taken in 64 bits
// because it passes 32 bits once done reaches 1048576, and a total of 0 shows a full bar.
void ShowRepair(u32 done, u32 total) {
    u32 bar = total ? (u32)((u64)done * 4096 / total) : 4096;
    if (bar > 4096) bar = 4096;
    s_repair->SetControlData(1, &bar, 4);
    OsWindowRepaint(s_repair);
    // The open blocks this thread while it repairs, so the messages are pumped here to keep the
    // window alive.
    OsWindowPump(0);
}

// Called by the archive engine while it repairs the archive.
void RepairProgress(u32 done, u32 total) {
    if (done != total) {
        if (!s_repair) {
            LogPrintf(1, "DnArchive: repairing the archive");
            s_repair = new CDnRepairWindow();
        }
        ShowRepair(done, total);
        return;
    }
    if (!s_repair) return;
    ShowRepair(done, total);
    delete s_repair;
    s_repair = nullptr;
}

}  // namespace

u32 DnArchiveOpen(u32 create) {
    // Counted before anything can fail, and also when create is 0, so that closes stay balanced on
    // every path.
    s_openCount++;
    if (s_archive || !create) return 1;
    wchar path[ARCHIVE_PATH_CHARS];
    ArchivePath(path);
    HArchive archive = nullptr;
    for (u32 attempt = 0; attempt < OPEN_TRIES; attempt++) {
        u32 error = 0;
        archive = FileArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, RepairProgress);
        if (archive) break;
        // Asked after the first failure only. A zero answer ends the open at once, without the
        // remaining tries.
        if (attempt == 0 && !InRequireAdmin()) {
            ExeSetExitFailure(EXE_EXIT_ARCHIVE, "administrator rights are needed to open the data archive");
            return 0;
        }
        ExeSleep(RETRY_MS);
    }
    if (!archive) {
        wchar shown[ARCHIVE_PATH_CHARS];
        OsPathShowW(shown, path, ARCHIVE_PATH_CHARS);
        char text[MESSAGE_CHARS];
        StrPrintfA(text, MESSAGE_CHARS, ConstTxtEmbGet(TEXT_CANNOT_OPEN), shown);
        // The exit failure takes narrow text, so the path is converted a second time beside the
        // wide form used for the dialog.
        char named[ARCHIVE_PATH_CHARS];
        OsPathShowA(named, path, sizeof named);
        ExeSetExitFailure(EXE_EXIT_ARCHIVE, "the data archive %s cannot be opened", named);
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
    ED_ASSERT(s_openCount, kArchiveSrc, __LINE__);
    // Other users still hold the archive while the count is above 0.
    if (--s_openCount) return;
    // Nothing was opened if the calls only counted or the open failed.
    if (!s_archive) return;
    FileArchiveSetAutoFlush(s_archive, 1);
    HandleClose(s_archive);
    s_archive = nullptr;
    s_fs = nullptr;
}

void DnArchiveSetAutoFlush(u32 on) {
    ED_ASSERT(s_archive && s_openCount, kArchiveSrc, __LINE__);
    FileArchiveSetAutoFlush(nullptr, on);
}

u32 DnArchiveIsOpen() { return s_archive && s_openCount ? 1 : 0; }

ExeFileSystem* DnArchiveGetFileSystem() {
    ED_ASSERT(s_archive && s_openCount, kArchiveSrc, __LINE__);
    return s_fs;
}

// ---- the disc install ----

namespace {

class CDnDiscWindow : public CDnDialog {
public:
    // Backdating by one interval makes the bar due almost at once instead of half a second into
    // the copy.
    CDnDiscWindow() : CDnDialog("Duskmere", 512, 360, 1) { lastUpdate = ExeTimeGetMs() - PROGRESS_MS; }
    // Called through the window's messages, so this and OnCommand only leave a flag for the loop
    // in Ask to find.
    void OnDeviceArrival() override { arrived = 1; }
    void OnCommand(u32 id) override {
        if (id == 1) okPressed = 1;
    }
    void Layout() {
        AddBackground(this);
        AddControls({new CDnLabel(0, {28, 234, 484, 254}, kArchiveLight, 0x20, ConstTxtEmbGet(TEXT_INSTALLING)),
                     new CDnPercentBar(2, {28, 254, 484, 278}, kArchiveGrey70, kArchiveLight),
                     new CDnLabel(0, {56, 310, 484, 350}, kArchiveLight, 0x30, ConstTxtEmbGet(TEXT_VIRUS_SCANNER))});
    }
    // Asks for the disc: 1 to try again (OK, or a device arrived), 0 when the window went.
    u32 Ask(u32 disc) {
        Array<char> text;
        StrAppendf(&text, ConstTxtEmbGet(TEXT_INSERT_DISC), disc);
        AddControls({new CDnPattern(0, {0, 230, 512, 360}, DnStripeColors, 4),
                     new CDnLabel(0, {28, 250, 484, 300}, kArchiveLight, 0x110, text.data),
                     new CDnButton(1, {350, 308, 484, 332}, kArchiveGrey70, kArchiveLight, DN_DLG_DEFAULT_CANDIDATE,
                                   ConstTxtEmbGet(TEXT_OK))});
        // Clears what was set before the question, so an old press or a disc inserted during the
        // copy does not answer it.
        okPressed = 0;
        arrived = 0;
        u32 answer;
        for (;;) {
            if (!OsWindowPump(0)) {
                answer = 0;
                break;
            }
            if (okPressed || arrived) {
                arrived = 0;
                answer = 1;
                break;
            }
            ExeSleep(ASK_POLL_MS);
        }
        // The question's controls go and the progress layout is built again, ready for the copy.
        ClearControls();
        Layout();
        text.FreeStorage();
        return answer;
    }
    // The bar at the share of the discs copied so far.
    u32 Progress(u64 copied, u64 toCopy) {
        u32 now = ExeTimeGetMs();
        // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFF00 to
        // 100 it gives 356.
        if (now - lastUpdate > PROGRESS_MS) {
            u32 percent = DnDiscPercent(copied, toCopy, discBytes, done, total);
            SetControlData(2, &percent, 4);
            lastUpdate = now;
            OsWindowRepaint(this);
        }
        // The result is 0 once the window has gone, as in Ask, and CopyProgress hands it back to
        // the copy.
        return OsWindowPump(0);
    }

    u32 lastUpdate;
    u64 done = 0, discBytes = 0, total = 0;
    u32 okPressed = 0, arrived = 0;
};

}  // namespace

// Adds this disc's share to that of the finished ones. With total 800, done 400, discBytes 400 and
// half of the disc copied, that is 0.25 plus 0.5, so 75. Nothing to copy counts as the whole disc,
// and the fraction is cut, so 100 appears only at the end.
u32 DnDiscPercent(u64 copied, u64 toCopy, u64 discBytes, u64 done, u64 total) {
    if (!total) return 0;
    double part = toCopy ? (double)copied / (double)toCopy : 1.0;
    double share = (part * (double)discBytes / (double)total + (double)done / (double)total) * 100.0;
    return share > 100.0 ? 100u : share < 0.0 ? 0u : (u32)share;
}

namespace {

u32 CopyProgress(uintptr_t user, u64 copied, u64 toCopy) { return ((CDnDiscWindow*)user)->Progress(copied, toCopy); }

// The last argument of the reads below tells the pairs apart: 0 gives this disc's figure and 1 the
// one for the whole set.
struct DnDiscInfo {
    u32 bytes, allBytes, disc, lastDisc, chapter;
};

DnDiscInfo ReadDiscInfo(HProfile p) {
    DnDiscInfo i;
    i.bytes = ProfileGetUInt(p, u"CDROM", u"Bytes", 1, 0);
    i.allBytes = ProfileGetUInt(p, u"CDROM", u"Bytes", 1, 1);
    i.disc = ProfileGetUInt(p, u"CDROM", u"Disc", 1, 0);
    i.lastDisc = ProfileGetUInt(p, u"CDROM", u"Disc", 1, 1);
    i.chapter = ProfileGetUInt(p, u"CDROM", u"Chapter", 0, 0);
    return i;
}

}  // namespace

// Returns 1 when the install is complete or there is no disc folder, and 0 when it was cancelled
// or the copy failed.
u32 DnArchiveInstallFromDisc() {
    wchar folder[ARCHIVE_PATH_CHARS];
    InGetCdPath(folder, ARCHIVE_PATH_CHARS);
    if (!folder[0]) return 1;
    CDnDiscWindow window;
    window.Layout();
    u32 d = 1, cancelled = 0, lastDisc = 0, chapter = 0;
    u64 done = 0, total = 0;
    for (;;) {
        wchar ini[ARCHIVE_PATH_CHARS];
        PathJoin(ini, folder, u"..\\CDROM.ini", ARCHIVE_PATH_CHARS);
        HProfile profile = ProfileCreate();
        // Asks again until the description can be read or the window goes.
        while (!ProfileAddFile(profile, ini)) {
            if (!window.Ask(d)) {
                cancelled = 1;
                break;
            }
        }
        u64 discBytes = 0;
        while (!cancelled) {
            // The set's figures come from the first disc taken (a later one only fills those
            // still 0); a wrong disc's figures are not kept.
            DnDiscInfo info = ReadDiscInfo(profile);
            u64 setTotal = total ? total : info.allBytes;
            u32 setLast = lastDisc ? lastDisc : info.lastDisc;
            u32 setChapter = chapter ? chapter : info.chapter;
            discBytes = info.bytes;
            // A description whose totals cannot hold this disc's share is as wrong as the
            // wrong disc: the bar's share would divide by zero or pass its end.
            u32 fits = setTotal != 0 && done < setTotal && discBytes <= setTotal - done && setLast >= d;
            if (info.disc == d && info.chapter == setChapter && fits) {
                total = setTotal;
                lastDisc = setLast;
                chapter = setChapter;
                break;
            }
            if (!fits)
                LogPrintf(1, "DnArchive: disc %u says %u of %u bytes, last disc %u", d, info.bytes, info.allBytes,
                          info.lastDisc);
            if (!window.Ask(d)) {
                cancelled = 1;
                break;
            }
            // A fresh profile keeps the rejected disc's values from mixing with those of the next
            // one.
            HandleClose(profile);
            profile = ProfileCreate();
            if (!ProfileAddFile(profile, ini)) LogPrintf(1, "DnArchive: disc %u has no description", d);
        }
        HandleClose(profile);
        if (cancelled) break;

        wchar name[ARCHIVE_PATH_CHARS], joined[ARCHIVE_PATH_CHARS], path[ARCHIVE_PATH_CHARS];
        // The first disc's archive has the plain product name; later ones add their number, so the
        // second ends in 2.dat.
        if (d > 1) StrPrintfW(name, ARCHIVE_PATH_CHARS, u"%s%u", ProductShortName(), d);
        else StrCopyW(name, ProductShortName(), ARCHIVE_PATH_CHARS);
        PathJoin(joined, folder, name, ARCHIVE_PATH_CHARS);
        PathSetExt(path, joined, u".dat", ARCHIVE_PATH_CHARS);
        ED_ASSERT(s_archive, kArchiveSrc, __LINE__);
        HArchive disc = nullptr;
        for (;;) {
            u32 error = 0;
            disc = FileArchiveOpen(path, FILE_OPEN_READ, &error, nullptr);
            if (disc) break;
            if (!window.Ask(d)) {
                cancelled = 1;
                break;
            }
        }
        if (cancelled) break;
        // Progress works from these three figures, so they are set before the copy starts calling
        // it.
        window.done = done;
        window.discBytes = discBytes;
        window.total = total;
        Array<ExeArchiveListing> listing;
        ExeFileSystem* source = (ExeFileSystem*)FileGetObject(disc);
        ExeFileListEntries(source, &listing);
        u32 stopped = 0;
        // An archive that refuses the copy has not got the disc's content: the chapter must
        // not be recorded as installed.
        if (!ExeFileCopyMissing(source, s_fs, &listing, CopyProgress, (uintptr_t)&window, &stopped)) {
            LogPrintf(2, "DnArchive: the archive refused the copy from disc %u", d);
            stopped = 1;
        }
        if (stopped) cancelled = 1;
        HandleClose(disc);
        listing.FreeStorage();
        // The chapter is recorded only when the last disc was copied in full; an earlier disc adds
        // its bytes to done and moves on to the next number.
        if (d == lastDisc || cancelled) {
            if (!cancelled) InSetChapter(chapter);
            break;
        }
        done += discBytes;
        d++;
    }
    return cancelled ? 0 : 1;
}
