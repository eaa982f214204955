// The account preferences the test service's login gives: one key map record with the keys of
// every family served, a later family's binding of a key replacing an earlier one's.
#include <gtest/gtest.h>

#include "Service/Service.h"

namespace {

// The key map records' pairs {key code, command} (nothing when the bytes are no whole records),
// whether a flags record came and how many key map records.
std::vector<std::pair<unsigned, unsigned>> KeyMap(const std::string& b, bool* flags, int* keyMaps) {
    auto u16 = [&](size_t at) { return (unsigned)(uint8_t)b[at] | (unsigned)(uint8_t)b[at + 1] << 8; };
    std::vector<std::pair<unsigned, unsigned>> out;
    *flags = false;
    *keyMaps = 0;
    size_t at = 2;
    if (b.size() < 2 || u16(0) != 8) return out;
    while (at + 3 <= b.size()) {
        const char kind = b[at];
        const size_t size = u16(at + 1);
        if (at + 3 + size > b.size()) return {};
        if (kind == 'f') *flags = true;
        if (kind == 'K') ++*keyMaps;
        if (kind == 'K')
            for (size_t i = 0; i < u16(at + 3); i++) out.push_back({u16(at + 5 + 4 * i), u16(at + 7 + 4 * i)});
        at += 3 + size;
    }
    return out;
}

TEST(ServicePreferences, OneKeyMapHoldsEveryFamilysKeys) {
    using Pairs = std::vector<std::pair<unsigned, unsigned>>;
    const struct {
        const char* name;
        void (*set)(dmservice::Options&);
        bool flags;
        Pairs keys;
    } cases[] = {
        {"none", [](dmservice::Options&) {}, false, {}},
        {"guild", [](dmservice::Options& o) { o.guild = true; }, false, {{'N', 138}, {'G', 186}}},
        {"notices", [](dmservice::Options& o) { o.notices = true; }, false, {{'F', 149}}},
        {"party and hud",
         [](dmservice::Options& o) { o.party = o.hud = true; },
         false,
         {{'P', 191}, {'H', 220}}},
        // The party's cycle keys come last: next and previous member.
        {"party and its cycle keys",
         [](dmservice::Options& o) { o.party = o.partyHeroesUnowned = o.hud = true; },
         false,
         {{'P', 191}, {'H', 220}, {'B', 202}, {'Z', 203}}},
        {"matches, items and talks",
         [](dmservice::Options& o) { o.matches = o.items = o.townspersonTalks = true; },
         false,
         {{'C', 189}, {'O', 194}, {'J', 130}, {'K', 213}, {'Y', 128}}},
        // Both talk to the townsperson with Y: one binding.
        {"talks and unlocks", [](dmservice::Options& o) { o.townspersonTalks = o.unlocks = true; }, false, {{'Y', 128}}},
        // Y interacts with the merchant, whose dialogue flag turns the command's talk into an
        // interaction: the unlocks talk with a key of their own.
        {"vendor and unlocks",
         [](dmservice::Options& o) { o.vendor = o.unlocks = true; },
         false,
         {{'Y', 128}, {'T', 188}, {'V', 204}}},
        // The hud's commander takes H from the explorable's help guide, in the guide's place.
        {"explorable and hud",
         [](dmservice::Options& o) { o.explorable = o.hud = true; },
         true,
         {{'1', 164}, {'2', 165}, {'3', 166}, {'4', 167}, {'5', 168}, {'6', 169}, {'7', 170}, {'8', 171}, {'H', 220}}},
        {"explorable", [](dmservice::Options& o) { o.explorable = true; }, true,
         {{'1', 164}, {'2', 165}, {'3', 166}, {'4', 167}, {'5', 168}, {'6', 169}, {'7', 170}, {'8', 171}, {'H', 228}}},
    };
    for (const auto& c : cases) {
        dmservice::Options o;
        c.set(o);
        const std::string prefs = dmservice::AccountPreferences(o);
        bool flags = false;
        int keyMaps = 0;
        if (c.keys.empty() && !c.flags) {
            EXPECT_EQ("", prefs) << c.name;
            continue;
        }
        EXPECT_EQ(c.keys, KeyMap(prefs, &flags, &keyMaps)) << c.name;
        EXPECT_EQ(c.flags, flags) << c.name;
        EXPECT_EQ(1, keyMaps) << c.name;
    }
}

}  // namespace
