// The item client's context: its life in property slot 16 and its clear at the session's end.
#include <stddef.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Fr/Fr.h"
#include "ItCli/ItCliInt.h"

namespace {

const char kSrc[] = "ItCliCtx";

void* CreateSlot() { return ItCliCtxCreate(); }
void DestroySlot(void* object) { ItCliCtxDestroy((ItCliCtx*)object); }

// The context factory of slot 16 and the formats of the game channel, both before start-up.
struct ItCliStatic {
    ItCliStatic() {
        ItCliRegisterContext();
        ItCliMsgRegister();
    }
} s_static;

}  // namespace

void ItCliRegisterContext() {
    PropSetCreator(PROP_SLOT_ITEMS, CreateSlot);
    PropSetDestroyer(PROP_SLOT_ITEMS, DestroySlot);
}

ItCliCtx* ItCliGetCtx() {
    ItCliCtx* c = (ItCliCtx*)PropGet(PROP_SLOT_ITEMS);
    ED_ASSERT(c != nullptr, kSrc, __LINE__);
    return c;
}

void ItCliPost(u32 code, const u32* words) { FrPostNotice(code, (void*)words, nullptr); }

ItCliCtx* ItCliCtxCreate() {
    void* block = MemAlloc(sizeof(ItCliCtx), MEM_FLAG_ZERO, kSrc, __LINE__);
    ItCliCtx* c = new (block) ItCliCtx();
    c->timers.Init((i32)offsetof(ItemTimerNode, links), 8);
    ItCliBagTableInit(&c->bags);
    c->text.InitGrow16();
    ItCliFileTableInit(&c->files);
    c->items.Construct();
    c->inventories.Init((i32)offsetof(ItCliInventory, links), 8);
    c->markets.pending.InitGrow16();
    ItemNameBuilderInit(&c->builder);
    ItCliAgentRegister();
    ItCliCtxClear(c);
    return c;
}

void ItCliCtxDestroy(ItCliCtx* c) {
    ItCliCtxClear(c);
    ItemNameBuilderFree(&c->builder);
    c->~ItCliCtx();
    MemFree(c);
}

void ItCliCtxClear(ItCliCtx* c) {
    ItCliInvTableClear(c);
    ItCliBagTableClear(&c->bags);
    ItCliItemTableClear(c);
    ItCliFileTableClear(&c->files);
    ItCliMarketClear(&c->markets);
    // Text cells are what the server sent for this session too.
    ItCliTextTableClear(c);
}

void ItCliReset() { ItCliCtxClear(ItCliGetCtx()); }

void ItCliEnableFileNotices() { ItCliGetCtx()->files.notify = 1; }
