// The communication-text client's parts as they call each other.
#pragma once
#include "Base/Rtl/Types.h"

// Sends message 0x6A; false (nothing sent) without a game connection.
bool CommCliSendLine(u32 target, const wchar* text);
