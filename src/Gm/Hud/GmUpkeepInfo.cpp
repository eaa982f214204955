// The upkeep icon's tooltip: the skill the player maintains, the agent that carries the buff,
// and a fixed line of explanation.
#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmHud.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "GmUpkeepInfo";

// SKILL_MAX is the highest id accepted, not a count: 3421 is looked up and 3422 is not.
enum : u32 {
    LINES = 3,
    KIND_CHARACTER = 219,
    TEXT_UNKNOWN = 3,
    TEXT_NO_NAME = 704,
    TEXT_EXPLANATION = 1114,
    PLACE_FLAGS = 276,
    SKILL_MAX = 3421,
};

// As the text control takes colours: 0xAARRGGBB.
const u32 kSkillColour = 0xFF80FFFF, kWhite = 0xFFFFFFFF;

// An id beyond the table gives text 3, so the first line of the tooltip is never left without a
// text.
const CodedString* SkillName(u32 skill) {
    if (skill > SKILL_MAX) {
        LogPrintf(2, "GmUpkeepInfo: unknown skill %u", skill);
        return TextFromId(TEXT_UNKNOWN);
    }
    return TextFromId(ConstSkillGet(skill)->nameId);
}

// The tests run from cheap to specific, and the kind is asked only of an agent known to be valid.
// A missing agent, one of another kind and one with an empty name all end at text 704.
const CodedString* TargetName(u32 agent) {
    if (agent && AvIsAgentValid(agent) && AvGetKind(agent) == KIND_CHARACTER)
        if (const wchar* name = ChCliAgentGetName(agent); name && name[0])
            // Players' names are plain text; the others' are coded.
            return TextIsValidCoded(name) ? name : TextFormat(8, 7u, name, 0u);
    return TextFromId(TEXT_NO_NAME);
}

void Create(HFrame frame, const GmUpkeepInfoRecord* r) {
    if (!r) EdAssertFail("record", kSrc, ED_LINE(44));
    const CodedString* texts[LINES] = {SkillName(r->skill), TargetName(r->target), TextFromId(TEXT_EXPLANATION)};
    // The index is also the child id, by which the arrange and measure messages find the lines
    // again. A line that could not be made is skipped here and there.
    for (u32 i = 0; i < LINES; i++) {
        HFrame line = FrCreate(frame, 0x300, i, CtlTextProc, (uintptr_t)texts[i], nullptr);
        if (!line) continue;
        FrSetTextStyle(line, 0);
        u32 colour = i == 0 ? kSkillColour : kWhite;
        FrSendMsg(line, 74, &colour, nullptr);
    }
    FrSetMouseFlags(frame, 0, 0xFFFFFFFF);
}

}  // namespace

u32 GmUpkeepInfoProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY:
        if (FrClassInfo* info = (FrClassInfo*)in) {
            // The shared tooltip settings go first and the style bit is added to whatever they
            // left, so neither undoes the other.
            if (GmShell().tipClassBase) GmShell().tipClassBase(info);
            if (info->style) *info->style |= 0x20;
        }
        break;
    case FR_MSG_CREATE: Create(frame, in ? *(const GmUpkeepInfoRecord* const*)in : nullptr); break;
    case FR_MSG_ARRANGE:
        if (const float* size = (const float*)in) {
            // All lines are placed in child order against this one rectangle, with the same flags
            // as in the measure message. If the two differed, the measured size would no longer
            // match the arrangement.
            FrRect area{0, 0, size[0], size[1]};
            for (u32 i = 0; i < LINES; i++)
                if (HFrame line = FrGetChild(frame, i)) FrLayoutPlace(line, PLACE_FLAGS, &area, nullptr);
        }
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (!m || !m->wanted) return 0;
        FrRect area{0, 0, m->w, m->h};
        // Each step gets the same running size by address, and its value after the last line is
        // the size wanted.
        FrSize running{0, 0};
        for (u32 i = 0; i < LINES; i++)
            if (HFrame line = FrGetChild(frame, i)) FrLayoutFlowStep(line, PLACE_FLAGS, &area, &running, nullptr);
        *m->wanted = running;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
