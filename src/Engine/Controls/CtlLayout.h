// The layout object: a tree of docking nodes (columns, rows, child frames, spacers) that
// arranges the children of one frame and answers how much room they need.
#pragma once
#include "Base/Rtl/Array.h"
#include "Fr/Fr.h"

namespace Ui {

class CLayout {
public:
    enum : u32 { KIND_COLUMN = 0, KIND_CHILD = 1, KIND_SPACER = 2, KIND_ROW = 3 };
    enum : u32 { MODE_MAXIMUM = 1, MODE_MINIMUM = 2, MODE_FIXED = 4, KEEP_ROOM = 8 };

    class SizeNode {
    public:
        virtual void SetSize(FrSize size, u32 mode);
        virtual void SetMargins(const FrRect& margins);  // {left, bottom, right, top}
        virtual void SetKeepRoom(u32 on);
        virtual ~SizeNode() = default;

        u32 id = 0;  // child id of a child node, amount of a spacer
        FrSize size;
        u8 sizeFlags = 0;
        FrRect margins{0, 0, 0, 0};
        u32 flags = 0;
        u32 kind = 0;
    };

    CLayout();
    virtual ~CLayout();
    CLayout(const CLayout&) = delete;
    CLayout& operator=(const CLayout&) = delete;

    // The placement flags a spacer uses in the current pass.
    virtual u32 FilterSpacerFlags(u32 flags);

    void SetFrame(HFrame frame) { frame_ = frame; }
    HFrame GetFrame() const { return frame_; }

    static u32 MakeFlags(u32 horizontal, u32 vertical, u32 flow);

    SizeNode* BeginColumn(u32 flags, FrSize size = FrSize{0, 0}, u32 mode = 0);
    SizeNode* BeginRow(u32 flags, FrSize size = FrSize{0, 0}, u32 mode = 0);
    SizeNode* BeginColumnAligned(u32 horizontal, u32 vertical, u32 flow);
    SizeNode* BeginRowAligned(u32 horizontal, u32 vertical, u32 flow);
    SizeNode* AddChild(u32 childId, u32 flags, FrSize size = FrSize{0, 0}, u32 mode = 0);
    SizeNode* AddChildAligned(u32 childId, u32 horizontal, u32 vertical, u32 flow);
    SizeNode* AddSpacer(u32 amount, u32 flags);
    SizeNode* AddSpacerAligned(u32 amount, u32 horizontal, u32 vertical);
    void EndGroup();
    void Clear();

    void Arrange(const FrRect& rect);
    void Measure(FrSize* out, FrSize offered);

    u32 NodeCount() const { return nodes_.count; }

private:
    SizeNode* Append(u32 kind, u32 id, u32 flags, FrSize size, u32 mode);
    bool Visible(const SizeNode* node) const;
    FrSize MeasureNode(u32* at, FrSize available, u32 pass);
    void ArrangeNode(u32* at, FrRect* area, u32 pass);

    HFrame frame_ = 0;
    Array<SizeNode*> nodes_;
};

}  // namespace Ui
