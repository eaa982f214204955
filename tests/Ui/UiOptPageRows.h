// A check shared by the option pages' tests: a page laid out at the height it asks for holds
// its rows within it, from its top to its bottom, none of them left without height.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Fr/Fr.h"

namespace uitest {

// On the interface's thread, after the page was laid out at `height`: every shown child of ids
// 0 up to `lastId` has a height of its own, and the children laid out (a hidden one the page
// still places among them) lie within the page, the highest one ending at its top and the
// lowest one starting at its bottom.
// With `fromTop` false the page may keep room above its first row (a header's place).
inline void ExpectRowsFillThePage(HFrame page, float height, u32 lastId, bool fromTop = true) {
    float top = 0, bottom = height;
    std::string rows;
    for (u32 id = 0; id <= lastId; id++) {
        const HFrame c = FrGetChild(page, id);
        if (!c) continue;
        FrPoint at{};
        FrSize size{}, parent{};
        FrGetGeometry(c, &at, &size, &parent, nullptr);
        if (FrIsShown(c)) EXPECT_GT(size.h, 0.0f) << "child " << id;
        if (size.h <= 0) continue;  // a hidden row the page leaves out
        EXPECT_GE(at.y, -0.5f) << "child " << id;
        EXPECT_LE(at.y + size.h, height + 0.5f) << "child " << id;
        rows += " " + std::to_string(id) + "@" + std::to_string((int)at.y) + "+" + std::to_string((int)size.h);
        top = std::max(top, at.y + size.h);
        bottom = std::min(bottom, at.y);
    }
    if (fromTop) EXPECT_NEAR(height, top, 0.5f) << "the first row at the top:" << rows;
    EXPECT_NEAR(0.0f, bottom, 0.5f) << "the last row at the bottom:" << rows;
}

}  // namespace uitest
