// The download layer: the file cache's face towards the rest of the client. Game code asks it
// for content by base id; it batches requests while the game loads, maps its flags onto the
// cache's priorities, keeps the requests it must be able to cancel, pause and resume, reports
// progress through the download tracker and calls registered functions back once the
// downloads have caught up. It also owns the data archive while the client runs, and the
// bloat step that turns a delivered file into the form its reader loads.
// Everything runs on the game thread unless a comment says otherwise.
#pragma once
#include "Base/Rtl/Types.h"

template <class T>
struct Array;
struct ExeFileSystem;

// Request flags of the layer.
enum : u32 {
    DN_FLAG_TRACK = 0x1,         // keep the request in the track list
    DN_FLAG_CLEAR_IDLE = 0x2,    // clear the tracker's idle flag after queueing
    DN_FLAG_NO_EXPANSION = 0x4,  // only the named bases
    DN_FLAG_BACKGROUND = 0x8,    // lowest priority; only with DN_FLAG_TRACK or DN_FLAG_WAIT
    DN_FLAG_URGENT = 0x10,       // highest priority
    DN_FLAG_ALL = 0x20,          // every file of the dependency table
    DN_FLAG_WAIT = 0x10000,      // keep the request in the wait list
};

// The request id of a request refused while paused.
enum : u32 { DN_REFUSED = 0xFFFFFFFF };

// The two lists of tracked requests, as DnCancelList names them.
enum : u32 {
    DN_LIST_TRACK = 0,
    DN_LIST_WAIT = 1,
};

// Bloat kinds, from the first bytes of a delivered file.
enum : u32 {
    DN_BLOAT_NONE = 0,
    DN_BLOAT_IMAGE = 1,          // "ATEX" texture
    DN_BLOAT_SERVER_MAP = 2,     // chunk file of kind 1: never bloated
    DN_BLOAT_MAP = 3,            // chunk file of kind 3
    DN_BLOAT_MODEL = 4,          // chunk file of kind 2
    DN_BLOAT_MODEL_5 = 5,        // chunk file of kind 5
    DN_BLOAT_TERRAIN = 6,        // "ATTX" terrain texture
    DN_BLOAT_CHUNK_8 = 7,        // chunk file of kind 8: nothing to do
    DN_BLOAT_INVALID_CHUNK = 8,  // chunk file of kind 4, 6 or 7: never bloated
};

// ---- start and end ----
void DnEnable(u32 flag);
// The start-up check (first thread): 0 when this run must end, because it was a patch copy
// that put itself in place, or because another copy of the game runs (or that could not be
// told); the archive is then only counted. Else the result of opening the archive.
u32 DnCheckStart();
// Game thread, interactive context: starts the file cache over the open archive and runs
// the self-update; 1 when the game may start.
u32 DnStart(u32 notInstalled, u32 image, u32 fullInstall, u32 relaunchImage, u32 hostNameFlag);
// First thread, no property context.
void DnShutdown();

// ---- requests ----
void DnApiQueueFiles(u32 count, const u32* ids, u32 flags);
// The file cache's request id, or DN_REFUSED.
u32 DnRequest(u32 count, const u32* ids, u32 flags);
void DnSetMode(u32 mode);  // 0-4
void DnSetPaused(u32 flag);
void DnCancelList(u32 list);
void DnCancelAll();
void DnRestartPreload();
void DnRestartPreloadAll();

// ---- progress and callbacks ----
typedef void (*DnCallback)();
void DnPump();
u32 DnRunGameThread();
void DnGetProgressBytes(u32* bytes);
void DnGetProgress(u32* signature, u32* percent, u32* phase, u32* bytes, u32* rate, i32* filesLeft);
void DnAddIdleCallback(DnCallback function, u32 idle);
void DnRemoveIdleCallback(DnCallback function);
u32 DnWasRequested();
u32 DnInstallMenu(const wchar* installedPath, u32 uninstallOnly);
void DnCloseSplash();
void DnTrackStart(u32 idle, u32 held);
void DnTrackStop();
u32 DnIsHeld();

// ---- bloating (called by the archive store from whichever thread runs its pass) ----
u32 DnBloatKind(u32 bytes, const void* data);
u32 DnBloatFlags(u32 bytes, const void* data);
void DnBloat(u32 fileId, u32 bytes, const void* data, u32* failed, Array<u8>* output, void** state);

// The bloaters of the graphics core, the model library and the map library, registered at
// start-up (a missing one leaves its files as they arrive). Each returns nonzero on success;
// with a state pointer the work may go step by step, the state staying non-null while work
// remains.
struct DnBloaters {
    // GrImageExpandAtex (the job is the image library's AtexBloatJob)
    u32 (*imageBloat)(u32 bytes, const void* data, Array<u8>* output, void** job);
    // MapBloat: writes the bloated map to the archive under the file id; DN_MAP_WAITS when a
    // file the map names is not in the archive yet (nothing is written then)
    u32 (*mapBloat)(u32 fileId, const void* data, u32 bytes, Array<u8>* output, void* progress, uintptr_t user);
    // ModelBloatFile: writes the bloated model streams of the file id
    u32 (*modelBloatFile)(u32 fileId, u32 bytes, const void* data, void** state);
    // MapBloatTerrainTexture
    u32 (*terrainTextureBloat)(const void* data, u32 bytes, Array<u8>* output);
};
void DnSetBloaters(const DnBloaters* bloaters);
enum : u32 { DN_MAP_WAITS = 2 };

// ---- the downloader's archive (first thread) ----
// Adds one to the open count; opens the archive beside the program when asked to create
// and it is not open yet. 1, or 0 when it cannot be opened.
u32 DnArchiveOpen(u32 create);
void DnArchiveClose();
void DnArchiveSetAutoFlush(u32 on);
// 1 while the archive is open (the download tracker works only then).
u32 DnArchiveIsOpen();
ExeFileSystem* DnArchiveGetFileSystem();
// Copies what the local archive lacks from the installation discs when the installation
// recorded a disc folder: 1 when done (or no disc folder), 0 when the user gave up.
u32 DnArchiveInstallFromDisc();
// Test hook: the folder that holds the archive in place of the program's own (null: the
// program's folder).
void DnArchiveTestSetFolder(const wchar* folder);

// ---- the download tracker ----
void DnTrackReset(u32 idle, u32 held);
void DnTrackFinish();
struct FcStats;
// Each output may be null.
void DnTrackGet(u32 status, const FcStats* stats, u32* signature, u32* percent, u32* ticks, u32* phase, u32* bytes,
                u32* rate, i32* filesLeft);
u32 DnTrackGetBytes(u32 status, const FcStats* stats);
u32 DnTrackIsHeld();
void DnTrackClearIdle();

// ---- the download splash and the error window ----
u32 DnSplashRun(u32 install, u32 image, u32 fullInstall, u32 relaunchImage);
void DnSplashClose();
u32 DnSplashInstallMenu(const wchar* installedPath, u32 uninstallOnly);
void DnErrorShow(const char* text);
// When nobody can see the program's windows (no display): logs the text (and the second
// one, when given) as a warning, which the program's standard-error sink shows, and answers
// 1; else answers 0 and the caller shows its window.
u32 DnReportUnattended(const char* text, const char* second);
