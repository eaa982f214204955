// The test service's --guild option: served or none, and the key map it gives the account; the
// party and guild faults (--heroes stray, --titles malformed) that take their one value.
#include <gtest/gtest.h>

#include "Service/Service.h"

namespace {

TEST(ServiceGuild, TheGuildOptionTakesServedOrNone) {
    const struct {
        std::vector<std::string> args;
        std::string error;
        bool guild;
    } cases[] = {
        {{"--guild", "served"}, "", true},
        {{"--guild", "served", "--guild", "none"}, "", false},
        {{"--guild", "yes"}, "--guild takes none or served, not yes", false},
    };
    for (const auto& c : cases) {
        dmservice::CommandLine line;
        std::string why;
        const bool taken = dmservice::ParseCommandLine(c.args, &line, &why);
        EXPECT_EQ(c.error.empty(), taken) << why;
        EXPECT_EQ(c.error, why);
        if (taken) EXPECT_EQ(c.guild, line.options.guild);
    }
    // The key map record binds N and G to the attributes and guild windows' commands.
    dmservice::Options guild;
    guild.guild = true;
    const std::string prefs = dmservice::AccountPreferences(guild);
    ASSERT_EQ(15u, prefs.size());
    EXPECT_EQ('K', prefs[2]);
    EXPECT_EQ(std::string("N\0\x8a\0G\0\xba\0", 8), prefs.substr(7));
}

TEST(ServiceGuild, TheHeroAndTitleFaultsTakeTheirOneValue) {
    const struct {
        std::vector<std::string> args;
        std::string error;
        bool stray, malformed;
    } cases[] = {
        {{"--heroes", "stray", "--titles", "malformed"}, "", true, true},
        {{"--titles", "malformed"}, "", false, true},
        {{"--heroes", "served"}, "--heroes takes stray, not served", false, false},
        {{"--titles", "plain"}, "--titles takes malformed, not plain", false, false},
    };
    for (const auto& c : cases) {
        dmservice::CommandLine line;
        std::string why;
        const bool taken = dmservice::ParseCommandLine(c.args, &line, &why);
        EXPECT_EQ(c.error.empty(), taken) << why;
        EXPECT_EQ(c.error, why);
        if (!taken) continue;
        EXPECT_EQ(c.stray, line.options.heroesStray);
        EXPECT_EQ(c.malformed, line.options.titlesMalformed);
    }
}

}  // namespace
