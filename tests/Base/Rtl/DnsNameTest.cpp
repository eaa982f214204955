/*
 * Builds service host names from a prefix, a number, an optional second number and a domain, and
 * compares them after narrowing to plain chars. The tests cover the normal layouts, a buffer too
 * small for the name and a domain index that is refused with an assertion.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Rtl/DnsName.h"
#include "Support/TestAssert.h"
#include "Support/TestText.h"

TEST(DnsNameTest, BuildsServiceNames) {
    struct Case {
        const wchar* prefix;
        u32 number;
        // A value of 1 leaves this part out of the name; the other values here, 0 and -7 included,
        // follow a dot.
        i32 second;
        u32 flags;
        const char* name;
    } cases[] = {
        {u"File", 12, 1, 0, "File12.quillfen.com"},
        {u"File", 12, 1, DNS_NAME_FQDN, "File12.quillfen.com."},
        {u"Auth", 1, 1, 0, "Auth1.quillfen.com"},
        {u"File", 12, 3, 0, "File12.3.quillfen.com"},
        {u"File", 12, 123, 0, "File12.12.quillfen.com"},  // at most a dot and two digits
        {u"File", 12, -7, 0, "File12.-7.quillfen.com"},
        {u"File", 12, 0, DNS_NAME_FQDN, "File12.0.quillfen.com."},
        {u"File", 4000000000u, 1, 0, "File4000000000.quillfen.com"},  // unsigned
    };
    for (const Case& c : cases) {
        wchar buf[64];
        DnsNameBuild(0, c.prefix, c.number, c.second, 64, buf, c.flags);
        EXPECT_EQ(c.name, TestNarrow(buf));
    }
}

TEST(DnsNameTest, SmallBufferGetsATruncatedTerminatedName) {
    wchar buf[16];
    for (wchar& ch : buf) ch = u'#';
    // The size counts the terminator: seven characters of "File12." and the null fill indexes 0 to
    // 7.
    DnsNameBuild(0, u"File", 12, 1, 8, buf, 0);
    EXPECT_EQ("File12.", TestNarrow(buf));
    EXPECT_EQ(u'#', buf[8]);  // nothing written past the given size
}

TEST(DnsNameTest, OnlyTheFirstDomainExists) {
    wchar buf[64];
    EXPECT_ED_ASSERT(DnsNameBuild(1, u"File", 1, 1, 64, buf, 0), "DnsName", 30);
}
