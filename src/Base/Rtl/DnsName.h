// Host names of the services the client looks up by name (authentication, file servers):
// prefix, server number, optional second number, service domain and top-level label.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    DNS_NAME_FQDN = 1,  // flags bit 0: end the name with a dot
};

// Writes e.g. "File12.quillfen.com" (second number 1) or "File12.3.quillfen.com" into buf,
// bounded by bufChars and always terminated. The table index must be 0.
void DnsNameBuild(u32 tableIndex, const wchar* prefix, u32 serverNumber, i32 secondNumber,
                  u32 bufChars, wchar* buf, u32 flags);
