// Two small developer dialogs of the game view: the text-style dialog lists the interface's
// fifteen text styles and the markup colours; the sound dialog edits the three-dimensional
// sound settings live and shows a slider for each of 23 sound categories.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Const/Const.h"
#include "Fr/Fr.h"

u32 DlgDevTextProc(const FrMsgRecord* record, void* in, void* out);
u32 DlgDevSoundProc(const FrMsgRecord* record, void* in, void* out);

// The description of a text style: name, font, effects, colour and line height.
void DlgDevTextDescribe(u32 style, const ConstTxtStyleRec* row, float lineHeight, Array<wchar>* out);

// The sound settings the dialog keeps: fall-off in hundredths, the minimum and maximum
// distance in percent of the default distance, the default distance in feet.
struct DlgDevSoundSettings {
    u32 falloff;
    u32 minimum;
    u32 maximum;
    u32 defaultDistance;
};
DlgDevSoundSettings DlgDevSoundGetSettings();
void DlgDevSoundResetSettings();

// The slider of the game's windows (base: the slider control).
u32 UiSliderProc(const FrMsgRecord* record, void* in, void* out);
