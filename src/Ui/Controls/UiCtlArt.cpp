// Art shared by the game's controls and screens.
#include "Engine/Controls/CtlDraw.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

// Clears out first, so it stays null when both flags are clear; otherwise the rect grows by 2 on
// each side, {10, 10, 50, 30} becoming {8, 8, 52, 32}, before the border is laid on it.
u32 UiArtAddHighlightBorder(HFrame frame, const float rect[4], u32 layer, u32 selected, u32 hovered, HGrModel* out) {
    if (out) *out = nullptr;
    if (!selected && !hovered) return 0;
    const float grown[4] = {rect[0] - 2, rect[1] - 2, rect[2] + 2, rect[3] + 2};
    u32 id = (selected && hovered) ? 122683 : selected ? 122681 : 122679;
    const u32 size[2] = {16, 16};
    CtlDraw().addNineSliceThirds(frame, grown, UiCtlArtName(id), size, 7, 0, layer, out);
    return 1;
}
