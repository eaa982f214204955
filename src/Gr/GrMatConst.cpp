/*
 * Looks names up in a hash and ids in an array, both pointing at the same records, and adds a
 * record to both when a name is new.
 */
#include "Gr/GrMatConst.h"

#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

struct Constant {
    u32 id;
    u32 registers;
    char* name;
    HashLinks node;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct Registry {
    Hash<Constant> names;
    Array<Constant*> byId;
    Registry() { names.Init((i32)offsetof(Constant, node), 8); }
};
#pragma GCC diagnostic pop

// Never destroyed: the records live for the whole run.
Registry& R() {
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

u32 GrMatConstRegister(const char* name, u32 registers) {
    Registry& r = R();
    u32 hash = StrHashA(name);
    Constant* c = r.names.FindHashed(hash, [&](const Constant* k) { return StrCmpA(k->name, name) == 0; });
    if (c) {
        if (c->registers != registers) {
            LogPrintf(2, "Constant %s already specified as %u registers not %u.", name, c->registers, registers);
            // GrMatConstGet asks for 1 register, so calling it for a name known with 4 lowers the
            // count to 1.
            if (registers < c->registers) c->registers = registers;
        }
        return c->id;
    }
    c = new (MemAlloc(sizeof(Constant), 0, "GrMatConst", __LINE__)) Constant();
    HashLinks::Init(&c->node);
    // The id is the index in byId, so it must be taken before the record is added there.
    c->id = r.byId.count;
    c->registers = registers;
    // The record keeps its own copy, as the caller's string may not outlive the call.
    c->name = StrDupA(name);
    r.byId.Add(c);
    r.names.Add(c, hash);
    return c->id;
}

u32 GrMatConstGet(const char* name) { return GrMatConstRegister(name, 1); }

const char* GrMatConstGetName(u32 id) { return id < R().byId.count ? R().byId.data[id]->name : ""; }
