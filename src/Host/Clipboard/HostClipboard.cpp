// The in-process clipboard.
#include "Host/Clipboard/HostClipboard.h"

#include <pthread.h>
#include <string.h>

#include "Base/Rtl/Mem.h"

namespace {

// A non-null data pointer marks a slot as used; the format number plays no part in that.
struct ClipFormat {
    u32 format;
    u32 bytes;
    void* data;
};

enum { kMaxFormats = 16 };

pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
bool s_open;
pthread_t s_owner;
ClipFormat s_formats[kMaxFormats];

// Call with s_lock held. s_open is tested first because s_owner keeps the last owner's id after a
// close.
bool OwnedByCaller() { return s_open && pthread_equal(s_owner, pthread_self()); }

ClipFormat* Find(u32 format) {
    for (ClipFormat& f : s_formats)
        if (f.data && f.format == format) return &f;
    return nullptr;
}

void DropAll() {
    for (ClipFormat& f : s_formats) {
        MemFree(f.data);
        f = ClipFormat{};
    }
}

// Frees the store when the process ends.
struct ClipboardRelease {
    ~ClipboardRelease() { DropAll(); }
} s_release;

}  // namespace

u32 HostClipboardOpen() {
    pthread_mutex_lock(&s_lock);
    u32 ok = 0;
    // Opening again from the same thread is not counted, so a single close ends any number of
    // opens.
    if (!s_open || pthread_equal(s_owner, pthread_self())) {
        s_open = true;
        s_owner = pthread_self();
        ok = 1;
    }
    pthread_mutex_unlock(&s_lock);
    return ok;
}

u32 HostClipboardClose() {
    pthread_mutex_lock(&s_lock);
    u32 ok = OwnedByCaller() ? 1 : 0;
    // Only the ownership ends here; the stored formats stay for the next thread that opens.
    if (ok) s_open = false;
    pthread_mutex_unlock(&s_lock);
    return ok;
}

u32 HostClipboardEmpty() {
    pthread_mutex_lock(&s_lock);
    u32 ok = OwnedByCaller() ? 1 : 0;
    if (ok) DropAll();
    pthread_mutex_unlock(&s_lock);
    return ok;
}

u32 HostClipboardSetData(u32 format, const void* data, u32 bytes) {
    if (!data && bytes) return 0;
    pthread_mutex_lock(&s_lock);
    u32 ok = 0;
    if (OwnedByCaller()) {
        ClipFormat* slot = Find(format);
        if (!slot)
            for (ClipFormat& f : s_formats)
                if (!f.data) {
                    slot = &f;
                    break;
                }
        if (slot) {
            // An empty block still gets one byte, so that its data is non-null and Find sees the
            // format as present with size 0.
            void* copy = MemAlloc(bytes ? bytes : 1, 0, "HostClipboard", __LINE__);
            if (bytes) memcpy(copy, data, bytes);
            MemFree(slot->data);
            slot->format = format;
            slot->bytes = bytes;
            slot->data = copy;
            ok = 1;
        }
    }
    pthread_mutex_unlock(&s_lock);
    return ok;
}

// The result points into the store and is no copy: emptying the clipboard, or setting the same
// format again, frees it even before the close.
const void* HostClipboardGetData(u32 format, u32* bytes) {
    pthread_mutex_lock(&s_lock);
    const void* data = nullptr;
    if (OwnedByCaller()) {
        ClipFormat* f = Find(format);
        if (f) {
            data = f->data;
            if (bytes) *bytes = f->bytes;
        }
    }
    pthread_mutex_unlock(&s_lock);
    return data;
}

u32 HostClipboardIsFormatAvailable(u32 format) {
    pthread_mutex_lock(&s_lock);
    u32 present = Find(format) ? 1 : 0;
    pthread_mutex_unlock(&s_lock);
    return present;
}
