// The clipboard on the POSIX host: one store inside the process, holding one data block per
// format. A thread opens it before reading or changing it; while one thread has it open,
// others cannot open it.
#pragma once
#include "Host/Os/OsTypes.h"

enum : u32 {
    CF_TEXT = 1,
    CF_UNICODETEXT = 13,
};

// 1 when the calling thread now has the clipboard open (also when it already had); 0 when
// another thread has it open.
u32 HostClipboardOpen();
// 1 when the calling thread had it open; 0 otherwise.
u32 HostClipboardClose();
// Drops every format; 1/0 (the calling thread must have it open).
u32 HostClipboardEmpty();
// Stores a copy of the block under the format, replacing an earlier one; 1/0 (open by the
// calling thread).
u32 HostClipboardSetData(u32 format, const void* data, u32 bytes);
// The block of a format and its size, valid until the clipboard is closed; null when the
// format is absent or the calling thread does not have the clipboard open.
const void* HostClipboardGetData(u32 format, u32* bytes);
// 1 when the format is present (no need to open the clipboard).
u32 HostClipboardIsFormatAvailable(u32 format);
