// Service host names.
#include "Base/Rtl/DnsName.h"

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"

namespace {

// The service domains (one) and the top-level label.
const char* const s_dnsDomains[] = {"quillfen"};
const wchar s_dnsTopLevel[] = u"com";

}  // namespace

void DnsNameBuild(u32 tableIndex, const wchar* prefix, u32 serverNumber, i32 secondNumber,
                  u32 bufChars, wchar* buf, u32 flags) {
    if (tableIndex != 0) EdAssertFail("tableIndex == 0", "DnsName", ED_LINE(30));

    // A second number other than 1 follows the server number; at most a dot and two
    // characters of it are kept.
    wchar middle[4] = {0};
    if (secondNumber != 1) StrPrintfW(middle, 4, u".%d", secondNumber);

    wchar top[8];
    StrPrintfW(top, 8, (flags & DNS_NAME_FQDN) ? u"%s." : u"%s", s_dnsTopLevel);

    StrPrintfW(buf, bufChars, u"%s%u%s.%S.%s", prefix, serverNumber, middle,
               s_dnsDomains[tableIndex], top);
}
