// Tooltip procedures for the tooltip service: a plain tip showing a fixed marked-up text, and
// a live tip whose text comes from a provider object and is refreshed when the notices the
// provider cares about arrive.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

class UiTipProvider {
public:
    virtual ~UiTipProvider() = default;
    // The tip's current text (coded).
    virtual const wchar* GetText() = 0;
    // Any other message of the tip frame; true when the text must be refreshed.
    virtual bool OnMessage(const FrMsgRecord* record, void* in, void* out) = 0;
    // The notice codes the tip must receive.
    virtual void GetNotices(Array<u32>* codes) = 0;
};

// The live tip's data: the factory is called with a pointer to this record.
struct UiTipProviderData {
    UiTipProvider* (*factory)(const UiTipProviderData* data);
    uintptr_t argument;
};

// Data: the coded text with its terminator.
u32 UiTipTextProc(const FrMsgRecord* record, void* in, void* out);
// Data: a UiTipProviderData.
u32 UiTipProviderProc(const FrMsgRecord* record, void* in, void* out);
