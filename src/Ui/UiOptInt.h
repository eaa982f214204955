// Helpers shared by the option pages.
#pragma once
#include "Base/Rtl/Types.h"
#include "Engine/Controls/Ctl.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

// A row of an option page: a label and its control (second = UI_OPT_NONE: one child across
// the whole width), `height` units high.
enum : u32 { UI_OPT_NONE = 0xFFFFFFFFu };
struct UiOptRow {
    u32 first, second;
    float height;
};
// Lays the rows out from the top of the page; the labels take `labelWidth` (0: half the
// width). Missing and hidden children leave no room.
void UiOptArrangeRows(HFrame page, const float* arrange, const UiOptRow* rows, u32 count, float labelWidth);
// The height the rows take as UiOptArrangeRows lays them out (the gaps between them included).
float UiOptRowsHeight(HFrame page, const UiOptRow* rows, u32 count);
// The widest of the children's preferred widths.
float UiOptWidest(HFrame page, const u32* ids, u32 count);

// Controls of the pages.
HFrame UiOptText(HFrame page, u32 id, u32 style, const CodedString* text);
// A page's header: its words in the headers' text style.
HFrame UiOptHeader(HFrame page, u32 id, const CodedString* text);
HFrame UiOptDrop(HFrame page, u32 id);
HFrame UiOptCheck(HFrame page, u32 id, u32 style, u32 textId);
HFrame UiOptSlider(HFrame page, u32 id, i32 minimum, i32 maximum);
void UiOptDropAdd(HFrame list, const CodedString* text, u32 value);
void UiOptDropClear(HFrame list);
u32 UiOptDropCount(HFrame list);
i32 UiOptDropSelected(HFrame list);
// Selects the row (without telling the page); a row that does not exist changes nothing.
void UiOptDropSelect(HFrame list, i32 index);
// Selects the first row holding the value; false when none does.
bool UiOptDropSelectValue(HFrame list, u32 value);
void UiOptCheckSet(HFrame box, u32 checked);
u32 UiOptCheckGet(HFrame box);
void UiOptSliderSet(HFrame slider, i32 value);
i32 UiOptSliderGet(HFrame slider);
