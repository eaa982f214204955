// The test service's merchant and trade faults: the options that ask for them, alone and
// together, and the values refused.
#include <gtest/gtest.h>

#include "Service/Service.h"

namespace {

TEST(ServiceTradeFaults, TheMerchantAndTradePartnerOptionsTakeTheirFaults) {
    // The error text also decides the expected outcome: an empty one means the arguments must be
    // taken. Refused rows leave out the five flags, which then start as false and are never
    // compared. A repeated option must add to the earlier one: "--merchant refuses --merchant
    // silent" expects both refuses and silent to be true.
    const struct {
        std::vector<std::string> args;
        std::string error;  // "" when taken
        bool refuses, silent, leaves, partnerRefuses, partnerChanges;
    } cases[] = {
        {{}, "", false, false, false, false, false},
        {{"--merchant", "refuses"}, "", true, false, false, false, false},
        {{"--merchant", "silent"}, "", false, true, false, false, false},
        {{"--merchant", "refuses", "--merchant", "silent", "--trade-partner", "leaves"},
         "",
         true,
         true,
         true,
         false,
         false},
        {{"--trade-partner", "refuses", "--trade-partner", "changes"}, "", false, false, false, true, true},
        {{"--merchant", "sulks"}, "--merchant takes refuses, silent or every-page, not sulks"},
        {{"--trade-partner", "stays"}, "--trade-partner takes leaves, refuses or changes, not stays"},
        {{"--trade-partner"}, "--trade-partner needs a value"},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so a fault set by one row can't show up in the next.
        dmservice::CommandLine line;
        std::string why;
        const bool taken = dmservice::ParseCommandLine(c.args, &line, &why);
        EXPECT_EQ(c.error.empty(), taken) << why;
        // Checked for taken rows too: success must leave the message empty.
        EXPECT_EQ(c.error, why);
        // After a refusal only the message counts, so the options are not looked at.
        if (!taken) continue;
        // The argument count narrows a failure to its row: 6 is the merchant and partner mix,
        // while 2 fits several rows.
        EXPECT_EQ(c.refuses, line.options.merchantRefuses) << c.args.size() << " arguments";
        EXPECT_EQ(c.silent, line.options.merchantFallsSilent) << c.args.size() << " arguments";
        EXPECT_EQ(c.leaves, line.options.tradePartner.leaves) << c.args.size() << " arguments";
        EXPECT_EQ(c.partnerRefuses, line.options.tradePartner.refuses) << c.args.size() << " arguments";
        EXPECT_EQ(c.partnerChanges, line.options.tradePartner.changes) << c.args.size() << " arguments";
    }
}

}  // namespace
