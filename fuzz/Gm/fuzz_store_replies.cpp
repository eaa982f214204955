// The in-game store under whatever its session's replies hold, in whatever order they come, and
// whatever the player does in it. The interface is started once (FuzzGm.h); each input opens
// the store on the game screen as the character selection opens it, with the products on
// offer and the account's campaign masks that the input gives, then runs its steps:
//   header      u8 the store's offer flags, 13 bytes: the products on offer (bit p of byte p / 8)
//   0x00-0x7F   a reply of the store's session (FuzzGmStoreReply in FuzzGm.h)
//   0x80-0xB7   the player's mouse, typing, drags, the window's size and the frame's steps
//               (FuzzGmPlayerStep)
//   0xB8        the account's masks: two words each of the two masks' halves, u8 n feature
//               words (at most 8)
//   0xB9        the store asked to close; 0xBA the store opened again if it closed
//   0xBB-0xFF   a reply, as 0x00-0x7F
// Every fourth step a frame's update, tick and content pass follows, every sixteenth a drawn
// frame. At the end the store and every frame the input made go. Nothing may end the process.
#include <stddef.h>
#include <stdint.h>

#include "FuzzGm.h"
#include "FuzzGmSeeds.h"
#include "Gm/Store/Store.h"
#include "Gm/Store/StoreInt.h"
#include "Net/Gc/GcInternal.h"

namespace {

constexpr size_t kMaxInput = 4096;
constexpr u32 kMaxSteps = 300;
constexpr u32 kNoticeStoreClose = 0x1000009A;

u8 s_offered[13];
u32 s_flags;

u32 Offered(u32 product) { return product < 104 && (s_offered[product / 8] >> (product % 8) & 1); }

void Open() {
    if (FrGetChild(g_fuzzGmGame, 4)) return;
    StoreOpenParams params{7, s_flags, s_flags & 1};
    FrCreate(g_fuzzGmGame, 64, 4, StoreProc, (uintptr_t)&params, u"Store");
}

void Masks(FuzzSvcBytes& in) {
    const u64 mask1 = (u64)in.Word() | (u64)in.Word() << 32;
    const u64 mask2 = (u64)in.Word() | (u64)in.Word() << 32;
    u32 features[8];
    const u32 n = in.Byte() % 9;
    for (u32 k = 0; k < n; k++) features[k] = in.Word();
    GcSetMasks(mask1, mask2, n, features);
}

void Step(FuzzSvcBytes& in) {
    const u32 op = in.Byte();
    if (op >= 0x80 && op < 0xB8) return FuzzGmPlayerStep(op, in);
    switch (op) {
    case 0xB8: return Masks(in);
    case 0xB9: return FrPostNotice(kNoticeStoreClose, nullptr, nullptr);
    case 0xBA: return Open();
    default: return FuzzGmStoreReply(in);
    }
}

// Every frame the input made goes, the store with them; the account's masks are cleared and
// the window's size comes back.
void Tidy() {
    FuzzGmLetGo();
    std::vector<HFrame> now;
    FuzzGmChildren(FrResolve(g_fuzzGmGame), &now);
    for (HFrame h : now)
        if (FrIsValid(h)) FrDestroy(h);
    now.clear();
    FuzzGmChildren(FrGetRoot(), &now);
    FuzzGmChildren(FrResolve(g_fuzzGmUiRoot), &now);
    for (HFrame h : now)
        if (FrIsValid(h) && h != g_fuzzGmGame &&
            std::find(g_fuzzGmKeep.begin(), g_fuzzGmKeep.end(), h) == g_fuzzGmKeep.end())
            FrDestroy(h);
    GcSetMasks(0, 0, 0, nullptr);
    if (g_fuzzGmResized) FuzzGmRestoreSize();
    FuzzGmDraw(16);
}

// ---- the seeds: the store's tests' roads ----

u32 Bits(float f) {
    u32 b;
    memcpy(&b, &f, 4);
    return b;
}

// The account linked (55: result 0), then the catalogue (56: currency 1, offer state 0) with
// the prices of products 0-5.
void Catalogue(FuzzSeed& s, u32 currency = 1) {
    s.StoreReply(0, 0, {{0, 0}});
    std::vector<std::pair<u32, u32>> w = {{0, 0}, {1, currency}, {2, 0}, {3, 6}};
    for (u32 e = 0; e < 6; e++) {
        w.push_back({4 + e, StoreProductCode(e)});
        for (u32 t = 0; t < 3; t++)
            for (u32 c = 0; c < 4; c++) w.push_back({132 + (t * 4 + c) * 128 + e, Bits(4.99f + (float)e + (float)c)});
    }
    s.StoreReply(0, 1, w);
}

std::vector<std::pair<std::string, FuzzSeed>> Seeds() {
    std::vector<std::pair<std::string, FuzzSeed>> out;
    auto add = [&](const char* name, u32 flags, auto build) {
        FuzzSeed s;
        s.B(flags);
        for (u32 k = 0; k < 13; k++) s.B(0xFF);
        build(s);
        out.emplace_back(name, s);
    };
    add("browse", 0, [](FuzzSeed& s) {
        Catalogue(s);
        s.Explore(12, 6);
        s.Mouse(0, 0, 40);
        s.Mouse(2, 0, 41);
        s.Explore(6, 3);
    });
    add("promotion", 1, [](FuzzSeed& s) {
        Catalogue(s);
        s.Explore(8, 2);
    });
    add("checkout", 0, [](FuzzSeed& s) {
        Catalogue(s);
        for (u32 k = 0; k < 12; k++) s.Mouse(0, 1, k);
        s.Type(0, "Wren Ashwood");
        s.Type(1, "4111111111111111");
        s.StoreReply(0, 3, {{0, 0}, {2, 1}, {9, 2}, {10, 1}, {11, 2}});
        s.Explore(12, 4);
        s.StoreReply(0, 2, {{0, 0}, {1, 1234}, {2, 1}, {6, Bits(9.99f)}});
        s.Explore(6, 2);
    });
    add("phone", 0, [](FuzzSeed& s) {
        Catalogue(s, 2);
        for (u32 k = 0; k < 10; k++) s.Mouse(0, 1, 2 * k + 1);
        s.StoreReply(0, 4, {{0, 0}, {1, 1}, {2, 3}, {3, 'G' | 'B' << 16}});
        s.Explore(8, 3);
    });
    add("refusals", 0, [](FuzzSeed& s) {
        s.StoreReply(0, 0, {{0, 11}});
        s.Explore(4, 1);
        s.StoreReply(0, 0, {{0, 176}});
        s.StoreReply(0, 1, {{0, 34}});
        s.Explore(4, 1);
        s.B(0xB8);
        for (u32 k = 0; k < 4; k++) s.Word(0xFFFFFFFF);
        s.B(2);
        s.Word(1);
        s.Word(5);
        Catalogue(s, 3);
        s.StoreReply(0, 5, {{0, 7}, {1, 9}});
        s.Explore(6, 2);
    });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzGmStart("dm_fuzz_store_replies");
    // The game screen as the store opens over it: the world is not entered.
    PropSetThreadContext(g_fuzzSvcContext->prop);
    StoreSetOfferSwitch(Offered);
    FuzzSeedsWrite("store_replies", Seeds());
    PropSetThreadContext(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    PropSetThreadContext(g_fuzzSvcContext->prop);
    FuzzSvcBytes in = {data, size, 0, true};
    s_flags = in.Byte();
    for (u8& b : s_offered) b = (u8)in.Byte();
    Open();
    FuzzGmRunSteps(in, kMaxSteps, 16, Step);
    Tidy();
    PropSetThreadContext(nullptr);
    return 0;
}
