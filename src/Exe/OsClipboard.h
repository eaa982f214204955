// Checked wrappers around the clipboard's Unicode text.
#pragma once
#include "Base/Rtl/Types.h"

template <typename T>
struct Array;

// Copies at most maxChars - 1 characters of the clipboard's text into the empty Array and
// ends it with a terminator (also when there is no text or the clipboard cannot be
// opened). Returns the Array's count, terminator included.
u32 OsClipboardGetText(u32 maxChars, Array<wchar>* out);
// Replaces the clipboard's contents with the text. Returns the result of closing the
// clipboard, or 0 when it could not be opened.
u32 OsClipboardSetText(const wchar* text);

// Clipboard text (forwarders of OsClipboardGetText and OsClipboardSetText).
u32 ClipboardGetText(u32 maxChars, Array<wchar>* text);
u32 ClipboardSetText(const wchar* text);
