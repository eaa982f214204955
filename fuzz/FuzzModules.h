// The game channel as the fuzz targets of the interface deliver on it: every client module's
// formats enrolled (those not there yet, each module known by one of its incoming codes), and
// the ids of the incoming formats the channel then holds.
#pragma once
#include <stdlib.h>

#include <vector>

#include "AcctCli/AcctCli.h"
#include "ChCli/CharMsg.h"
#include "ChCli/GdCli.h"
#include "CiCli/CiCli.h"
#include "CiCli/CiCliScript.h"
#include "CommCli/CommCli.h"
#include "GuCli/GuCli.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "Net/Msg/MsgChannel.h"
#include "PyCli/PyCli.h"
#include "TrdCli/TrdCli.h"

inline void FuzzModulesEnroll(std::vector<u32>* ids) {
    const struct {
        u32 code;
        void (*enroll)();
    } kModules[] = {{0x173, MsCliMsgRegister},     {0x109, CommCliMsgRegister}, {9, TrdCliRegisterFormats},
                    {0x1B4, PyCliRegisterFormats}, {0x119, GuCliRegister},      {0x10, AcctCliRegister},
                    {0x138, ItCliMsgRegister},     {0x31, ChCliMsgRegister},    {0x10A, GdCliMsgRegister},
                    {0x106, CiCliMsgRegister}};
    for (const auto& m : kModules) {
        MsgChannel* known = MsgChannelAcquire(0, 0, nullptr);
        bool there = known && MsgChannelGetInFormat(known, m.code);
        if (known) MsgChannelRelease(known);
        if (!there) m.enroll();
    }
    MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
    if (!ch) abort();
    for (u32 id = 0; id < ch->in.count; id++)
        if (MsgChannelGetInFormat(ch, id)) ids->push_back(id);
    MsgChannelRelease(ch);
}
