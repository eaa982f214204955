// The registry of specialised conversion routines, filled at static initialisation.
#include <cstddef>

#include "Base/Rtl/EdError.h"
#include "Gr/GrFvfConvert.h"

namespace {

// Keeps conversion routines compiled for fixed format pairs and finds them by destination, source
// and transform. Constructing the static entries registers each one in both a hash table, used for
// lookup, and an array, used for counting and indexed access. The registry is a function-local
// static first reached, at the latest, from inside an entry's constructor, so it is complete
// before the entry array is and outlives the entries, whose destructors still unlink from it. Both
// containers hold pointers, so an entry must stay at its address while registered.
struct FastRegistry {
    Hash<GrFvfFastPath> table;
    Array<GrFvfFastPath*> order;
    FastRegistry() { table.Init((i32)offsetof(GrFvfFastPath, node), 8); }
};

FastRegistry& Reg() {
    static FastRegistry s_registry;
    return s_registry;
}

template <GrFvf D, GrFvf S, u32 T>
u8* Routine(u8* out, u8* end, const u8* src, u32 count, const GrMatrix* palette) {
    return GrFvfImpl::Run(GrFvfImpl::Fixed<D, S, T>(), out, src, count, palette);
}

// A static registration object per routine; it unlinks itself at exit.
struct FastEntry {
    GrFvfFastPath path;
    FastEntry(GrFvfRoutine routine, GrFvf dest, GrFvf src, u32 t) {
        path.routine = routine;
        path.dest = dest;
        path.src = src;
        path.transform = t;
        // The node must be initialised before registration, which links the entry into the table
        // through it.
        HashLinks::Init(&path.node);
        GrFvfRegister(&path);
    }
    ~FastEntry() { GrFvfUnregister(&path); }
};

// The same three values pick the template instance and fill the key, so the two cannot drift
// apart. The array element is built in place; a copied temporary would leave its own dead address
// registered.
#define GR_FAST(d, s, t) FastEntry(Routine<d, s, t>, d, s, t)

// In registration order.
FastEntry s_fastEntries[] = {
    GR_FAST(0x001, 0x005, 0), GR_FAST(0x005, 0x001, 0), GR_FAST(0x005, 0x007, 1), GR_FAST(0x101, 0x105, 0),
    GR_FAST(0x105, 0x101, 0), GR_FAST(0x105, 0x105, 1), GR_FAST(0x101, 0x103, 1), GR_FAST(0x105, 0x107, 1),
    GR_FAST(0x301, 0x305, 0), GR_FAST(0x305, 0x301, 0), GR_FAST(0x305, 0x305, 1), GR_FAST(0x305, 0x307, 1),
    GR_FAST(0x701, 0x705, 0), GR_FAST(0x705, 0x701, 0), GR_FAST(0x705, 0x705, 1), GR_FAST(0x705, 0x707, 1),
    GR_FAST(0xF01, 0xF05, 0), GR_FAST(0xF05, 0xF01, 0), GR_FAST(0xF05, 0xF05, 1), GR_FAST(0xF05, 0xF07, 1),
    GR_FAST(0x005, 0x105, 0), GR_FAST(0x005, 0x305, 0), GR_FAST(0x005, 0x705, 0), GR_FAST(0x005, 0xF05, 0),
    GR_FAST(0x005, 0x107, 1), GR_FAST(0x005, 0x307, 1), GR_FAST(0x005, 0x707, 1), GR_FAST(0x005, 0xF07, 1),
    GR_FAST(0x705, 0x105, 0), GR_FAST(0x705, 0x305, 0), GR_FAST(0x105, 0x305, 0), GR_FAST(0x705, 0x105, 1),
    GR_FAST(0x705, 0x305, 1), GR_FAST(0x105, 0x305, 1), GR_FAST(0x141, 0x135, 0), GR_FAST(0x341, 0x335, 0),
    GR_FAST(0x341, 0x337, 1), GR_FAST(0x343, 0x337, 0), GR_FAST(0x741, 0x735, 0), GR_FAST(0x741, 0x737, 1),
    GR_FAST(0x743, 0x737, 0), GR_FAST(0xF41, 0xF37, 1), GR_FAST(0xF43, 0xF37, 0), GR_FAST(0xF41, 0xF35, 0),
};

}  // namespace

u32 GrFvfKeyEquals(const GrFvfKey* a, const GrFvfKey* b) {
    return a->dest == b->dest && a->src == b->src && a->transform == b->transform;
}

// Shifting the source keeps a swapped pair apart: 0x105 from 0x101 gives 0x317, 0x101 from 0x105
// gives 0x31B.
u32 GrFvfKeyHash(const GrFvfKey* key) { return key->dest ^ (key->src << 1) ^ (key->dest >> 4) ^ key->transform; }

void GrFvfRegister(GrFvfFastPath* entry) {
    // Palette indices may be dropped on the way to the destination only by a routine that has a
    // transform.
    if (!entry->transform && (entry->src & GR_FVF_PALETTE) && !(entry->dest & GR_FVF_PALETTE))
        EdAssertFail("", "GrFvf", __LINE__);
    GrFvfKey key = {entry->dest, entry->src, entry->transform};
    Reg().table.Add(entry, GrFvfKeyHash(&key));
    Reg().order.Add(entry);
}

void GrFvfUnregister(GrFvfFastPath* entry) {
    Reg().table.Remove(entry);
    Array<GrFvfFastPath*>& order = Reg().order;
    for (u32 i = 0; i < order.count; i++)
        if (order.data[i] == entry) {
            order.RemoveAt(i);
            break;
        }
}

const GrFvfFastPath* GrFvfFindFastPath(const GrFvfKey* key) {
    // Different keys can share a hash, so the lambda compares all three fields.
    return Reg().table.FindHashed(GrFvfKeyHash(key), [key](const GrFvfFastPath* e) {
        GrFvfKey k = {e->dest, e->src, e->transform};
        return GrFvfKeyEquals(&k, key) != 0;
    });
}

u32 GrFvfFastPathCount() { return Reg().order.count; }
const GrFvfFastPath* GrFvfFastPathAt(u32 index) { return *Reg().order.At(index); }
