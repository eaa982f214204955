// Tooltips: the tip follows the frame under the mouse.
#include "Fr/FrInt.h"

void FrTipFollow(FrameRecord*) {
    // The tooltip records are not kept yet: nothing shows a tip.
}
