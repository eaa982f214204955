// What the test service gives the compass and the quest log: the town's quest with its target
// and texts, and the journal line of a stroke the client draws on the compass.
#include <cstdio>
#include <cstring>

#include "Service/Service.h"

namespace dmservice {

namespace {

uint32_t FloatBits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// A coded text that shows its literal: text 8 ("%str1%") with the literal as parameter 1. The
// quest's short texts hold at most 7 words with the terminator: literals of up to 4 characters.
std::u16string Literal(const std::u16string& text) { return u"\u0108\u0107" + text + u"\u0001"; }

}  // namespace

void SendTownQuest(gctest::Peer& p, float x, float y) {
    // The quest (the current map's group), its target north-east of the start, then its texts.
    p.Send(0x49, {kTownQuestId, (uint64_t)FloatBits(y) << 32 | FloatBits(x), 0u, kTownMapId, 0x10u, Literal(u"Gate"),
                  Literal(u"Ward"), Literal(u""), 0u});
    p.Send(0x4C, {kTownQuestId, Literal(u"Keep watch over the town gate."),
                  Literal(u"{sc}Reach the town{s}Stand by the gate")});
}

std::string StrokeJournalLine(const gctest::Message& m) {
    // {stroke id, count, points}: each point x in its low half, y in its high half, in map units.
    const std::string& b = m.bytes;
    auto word = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 0; k < 4 && at + k < b.size(); k++) v |= (uint32_t)(uint8_t)b[at + k] << (8 * k);
        return v;
    };
    const uint32_t id = word(2), count = word(6) & 0xFFFF;
    std::string line = "game: stroke request 0x31 (stroke " + std::to_string(id) + ", " + std::to_string(count) +
                       (count == 1 ? " point" : " points");
    for (uint32_t i = 0; i < count && i < 16; i++) {
        const uint32_t w = word(8 + 4 * i);
        char point[48];
        snprintf(point, sizeof point, "%s%d,%d", i ? " " : ": ", (int)(int16_t)(w & 0xFFFF), (int)(int16_t)(w >> 16));
        line += point;
    }
    return line + ")";
}

}  // namespace dmservice
