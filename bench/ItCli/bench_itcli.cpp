// The item client's two hot paths: refreshing an inventory of 500 items (each item's base and
// details message, as the server sends them when a character enters an instance; the time is
// per inventory), and building the name, singular name and description of 10,000 items of
// varied modifier lists (the items per second give the microseconds per item).
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "Base/Rtl/Prop.h"
#include "BenchHarness.h"
#include "ItCli/ItCliInt.h"
#include "Net/Msg/MsgChannel.h"
#include "Text/Text.h"

namespace {

u32 W(u32 id, u32 mid, u32 lo, u32 extra = 0) { return id << 20 | mid << 8 | lo | extra; }

// Modifier lists of the kinds a weapon, an armour piece, an upgrade and a consumable carry.
std::vector<std::vector<u32>> Lists() {
    return {
        {W(7, 0, 10), W(0x21E, 5, 3, 1u << 19), W(0x279, 3, 9), W(0x27A, 15, 5), W(0x24B, 2, 0), W(0x22C, 3, 0)},
        {W(0x20F, 5, 0), W(0x210, 0, 4, 1u << 19), W(0x23C, 16, 0), W(3, 0, 0), W(0x21D, 7, 0)},
        {W(0x25B, 38, 0), W(0x23D, 20, 10), W(0x222, 5, 0), W(0x26E, 5, 0)},
        {W(0x262, 0, 0), W(0x25E, 2, 0), W(0x249, 101, 0)},
        {},
    };
}

// The property context the item client lives in (made by main).
PropContext* g_context;

void Ctx() { PropSetThreadContext(g_context); }

// A decoded item record, as the message layer hands 0x165 to its handler.
struct Record165 {
    u32 code;
    u32 base[9];
    u32 reference;
    u32 quantity;
    wchar name[64];
    u32 count;
    u32 words[64];
};

void BM_RefreshInventoryOf500(benchmark::State& state) {
    Ctx();
    MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
    const MsgInFormat* f = MsgChannelGetInFormat(ch, 0x165);
    const MsgInFormat* place = MsgChannelGetInFormat(ch, 0x141);
    std::vector<std::vector<u32>> lists = Lists();
    const u32 items = BenchSize(500u, 40u);
    std::vector<Record165> records(items);
    const CodedString* name = TextFromId(40000);
    for (u32 i = 0; i < items; i++) {
        Record165& r = records[i];
        memset(&r, 0, sizeof r);
        r.code = 0x165;
        u32 base[9] = {100 + i, 0x1000 + i, i % 3 == 0 ? 2u : 5u, 0, 0, 0, 0, 0x1, 25};
        memcpy(r.base, base, sizeof base);
        r.quantity = 1 + i % 5;
        memcpy(r.name, name, 2 * 3);
        const std::vector<u32>& l = lists[i % lists.size()];
        r.count = (u32)l.size();
        for (u32 k = 0; k < r.count; k++) r.words[k] = l[k];
    }
    // The player's inventory: 25 bags of 20 slots, each item in its slot.
    auto deliver = [&](const MsgInFormat* fmt, std::vector<u32> words) {
        words.resize(64, 0);
        fmt->handler(words.data(), nullptr);
    };
    deliver(MsgChannelGetInFormat(ch, 0x147), {0x147, 7, 0});
    for (u32 b = 0; b < 25; b++)
        deliver(MsgChannelGetInFormat(ch, 0x142), {0x142, 7,
                                                   b < 5    ? 1u
                                                   : b < 19 ? 4u
                                                            : 9u,
                                                   b < 5 ? b : b + 2, 1000 + b, 20, 0});
    for (Record165& r : records) f->handler(&r, nullptr);
    for (u32 i = 0; i < items; i++) deliver(place, {0x141, 7, 100 + i, 1000 + i / 20, i % 20});
    TextBufferRecycle();
    for (auto _ : state) {
        for (Record165& r : records) f->handler(&r, nullptr);
        TextBufferRecycle();
    }
    MsgChannelRelease(ch);
    ItCliReset();
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_RefreshInventoryOf500)->Unit(benchmark::kMicrosecond);

void BM_ItemNameBuild10000(benchmark::State& state) {
    Ctx();
    ItemNameBuilder builder;
    ItemNameBuilderInit(&builder);
    std::vector<std::vector<u32>> lists = Lists();
    for (auto& l : lists) l.push_back(ITEM_MODIFIER_END);
    const CodedString* base = TextFromId(40000);
    std::vector<wchar> baseCopy(base, base + 4);
    const u32 count = BenchSize(10000u, 100u);
    for (auto _ : state) {
        for (u32 i = 0; i < count; i++) {
            const std::vector<u32>& l = lists[i % lists.size()];
            const CodedString *name, *singular, *description;
            ItemNameBuild(&builder, baseCopy.data(), 1 + i % 3,
                          i % 3 == 0   ? 2
                          : i % 3 == 1 ? 8
                                       : 5,
                          0, 0xFF, 0x1, 25, 0, (u32)l.size(), l.data(), &name, &singular, &description);
            benchmark::DoNotOptimize(description);
            TextBufferRecycle();
        }
    }
    ItemNameBuilderFree(&builder);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ItemNameBuild10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    BenchStart();
    g_context = PropContextCreate(PROP_CREATE_INTERACTIVE);
    int rc = BenchMain(argc, argv);
    PropSetThreadContext(g_context);
    AgRemoveAllAgents(true);
    PropSetThreadContext(nullptr);
    PropContextDestroy(g_context);
    return rc;
}
