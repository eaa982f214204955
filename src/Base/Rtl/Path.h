// Path manipulations on UTF-16 paths, each with an explicit destination size in
// characters. Paths are split into drive, folder, name and extension and rebuilt; the
// result is cut to the destination size.
#pragma once
#include "Base/Rtl/Types.h"

// The folder of the running executable (empty until the platform is registered).
u32 PathGetExeDir(wchar* dst, u32 dstChars);
// dir + name; dst may be dir or name.
u32 PathJoin(wchar* dst, const wchar* dir, const wchar* name, u32 dstChars);
// Drive and folder of the path.
u32 PathGetDir(wchar* dst, const wchar* path, u32 dstChars);
// The path without its extension.
u32 PathStripExt(wchar* dst, const wchar* path, u32 dstChars);
// The path with ext in place of its extension; dst must not be ext.
u32 PathSetExt(wchar* dst, const wchar* path, const wchar* ext, u32 dstChars);
// The path unchanged when it has an extension, else with ext added; dst must not be ext.
void PathSetDefaultExt(wchar* dst, const wchar* path, const wchar* ext, u32 dstChars);
// Name and extension only.
void PathGetFileName(wchar* dst, const wchar* path, u32 dstChars);

// What the paths need of the platform layer, which sits above this library: the running
// executable's path (OsGetExePath). The platform layer registers it at start-up
// (ExePlatformInstall).
struct PathPlatform {
    u32 (*getExePath)(wchar* out, u32 chars);
};
void PathSetPlatform(const PathPlatform* platform);
