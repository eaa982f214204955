// Clipboard wrappers.
#include "Exe/OsClipboard.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "Host/Clipboard/HostClipboard.h"

// Moves Unicode text between the clipboard and the program, opening the clipboard for one transfer
// and closing it again before returning. Reading yields a terminated array even when there is
// nothing to read.
u32 OsClipboardGetText(u32 maxChars, Array<wchar>* out) {
    ED_ASSERT(maxChars != 0, "OsClipboard", ED_LINE(19));
    ED_ASSERT(out != nullptr, "OsClipboard", ED_LINE(20));
    ED_ASSERT(out->count == 0, "OsClipboard", ED_LINE(21));
    if (HostClipboardIsFormatAvailable(CF_UNICODETEXT) && HostClipboardOpen()) {
        u32 bytes = 0;
        const wchar* text = (const wchar*)HostClipboardGetData(CF_UNICODETEXT, &bytes);
        if (text) {
            // The block may lack a terminator: never read past its size.
            u32 n = 0;
            // Whole characters only: a block of 7 bytes gives a limit of 3, and the odd byte is
            // ignored.
            u32 limit = bytes / sizeof(wchar);
            while (n < limit && n + 1 < maxChars && text[n]) n++;
            if (n) {
                out->Reserve(n + 1, 0);
                for (u32 i = 0; i < n; i++) out->Add(text[i]);
            }
        }
        HostClipboardClose();
    }
    // Added outside the branches, so the count is 1 when no text was found.
    out->Add(0);
    return out->count;
}

u32 OsClipboardSetText(const wchar* text) {
    ED_ASSERT(text != nullptr, "OsClipboard", ED_LINE(54));
    if (!HostClipboardOpen()) return 0;
    HostClipboardEmpty();
    // The size is in bytes and includes the terminator: "ab" passes 6.
    HostClipboardSetData(CF_UNICODETEXT, text, (StrLenW(text) + 1) * sizeof(wchar));
    return HostClipboardClose();
}

u32 ClipboardGetText(u32 maxChars, Array<wchar>* text) { return OsClipboardGetText(maxChars, text); }

u32 ClipboardSetText(const wchar* text) { return OsClipboardSetText(text); }
