// The input-method back end in use and the null back end.
#include "Host/Ime/HostIme.h"

namespace {

// The language in the low word is 0x0409, and the whole value lies below 0x20000000, so it does
// not count as a classic input method.
u32 NullLayout() { return 0x04090409; }
u32 Zero() { return 0; }
u32 NoComposition(u32, void*, u32) { return 0; }
u32 NoCandidates(HostImeCandidateList*) { return 0; }
u32 NoNotify(u32, u32, u32) { return 0; }
void NoAssociate(u32) {}
u32 NoFileName(char* out, u32 size) {
    if (size) out[0] = 0;
    return 0;
}
u32 NoVersion(u32*, u32*) { return 0; }
u32 NoKey(u32) { return 0; }
// All ones, because 0 would read as a reading string of no characters.
u32 NoReading(wchar*, u32, u32*, u32*) { return 0xFFFFFFFFu; }
u32 NoKeystroke(u32, u32, u32) { return 0; }

// Entries are matched by position. Several share a signature, so two swapped ones would still
// compile.
const HostImeBackEnd kNull = {NullLayout,  Zero,       Zero,      Zero, NoComposition, NoCandidates, NoNotify,
                              NoAssociate, NoFileName, NoVersion, NoReading, Zero,  NoKey,         NoKeystroke,  NoKeystroke};

const HostImeBackEnd* g_backEnd = &kNull;

}  // namespace

const HostImeBackEnd* HostIme() { return g_backEnd; }

const HostImeBackEnd* HostImeSetBackEnd(const HostImeBackEnd* backEnd) {
    const HostImeBackEnd* old = g_backEnd;
    // Only the pointer is kept, so an installed table must outlive its use.
    g_backEnd = backEnd ? backEnd : &kNull;
    return old;
}

const HostImeBackEnd* HostImeNullBackEnd() { return &kNull; }
