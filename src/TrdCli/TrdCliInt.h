// The trade client's parts as they call each other.
#pragma once
#include "Base/Rtl/Array.h"
#include "TrdCli/TrdCli.h"

struct TrdCliOffer {
    u32 gold;
    Array<TrdCliItem> items;
};

struct TrdCliCtx {
    u32 flags;
    u32 pending;
    u32 argA;
    u32 argB;
    TrdCliOffer own;
    TrdCliOffer partner;
    wchar* partnerName;
};

TrdCliCtx* TrdCliGetCtx();

// Bodies of the server messages.
void TrdCliOnResult(u32 result);
void TrdCliOnCompleted();
void TrdCliOnPartnerGold(u32 gold);
void TrdCliOnPartnerItem(u32 itemId, u32 quantity);
void TrdCliOnOffered(u32 partner);
void TrdCliOnOpened(u32 partner);
void TrdCliOnPartnerMove();
void TrdCliOnPartnerChanged(bool clearAccept);
void TrdCliOnValue(u32 value);

// Senders: false (nothing sent) without a game connection.
bool TrdCliSendEmpty(u32 code);
bool TrdCliSendWord(u32 code, u32 value);
bool TrdCliSendItem(u32 code, u32 itemId, u32 quantity);
