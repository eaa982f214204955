// The downloader's own window toolkit: a dialog that owns a native dialog window and a list
// of controls drawn into its 24-bit bitmap, with keyboard and mouse handling and the focus
// rules; the controls (DnCtl.cpp) and the embedded pictures (DnPicture.cpp).
#pragma once
#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Exe/OsWindow.h"

// A colour: bytes blue, green, red, alpha (0xAARRGGBB as a number).
constexpr u32 DnRgb(u32 r, u32 g, u32 b, u32 a = 255) { return a << 24 | r << 16 | g << 8 | b; }

// Control flags.
enum : u32 {
    DN_DLG_CLICKABLE = 0x01,
    DN_DLG_DEFAULT_CANDIDATE = 0x04,
    DN_DLG_HOVER_FOCUS = 0x08,
    DN_DLG_TAB_STOP = 0x10,
    DN_DLG_DEFAULT = 0x20,
    DN_DLG_PRESSED = 0x40,
    DN_DLG_FOCUSED = 0x80,
    DN_DLG_HOVERED = 0x100,
};

// Text flags: the low five bits are the text output's alignment and wrap flags.
enum : u32 {
    DN_TEXT_BOLD = 0x20,
    DN_TEXT_UNDERLINE = 0x40,
    DN_TEXT_MEDIUM = 0x80,
    DN_TEXT_LARGE = 0x100,
};

// Key codes of the input records the toolkit reacts to.
enum : u32 {
    DN_KEY_RETURN = 20,
    DN_KEY_SPACE = 21,
    DN_KEY_TAB = 22,
    DN_KEY_DOWN = 28,
    DN_KEY_LEFT = 29,
    DN_KEY_RIGHT = 30,
    DN_KEY_UP = 31,
};

// An embedded picture: DXT1 blocks packed by the compression codec.
struct DnPictureDesc {
    u32 width;
    u32 height;
    u32 packedSize;
    const u8* packed;
    u32 unpackedSize;  // width * height / 2
};

DnPictureDesc DnLogoPicture();
DnPictureDesc DnBandPicture();
DnPictureDesc DnFolderIcon();
DnPictureDesc DnCornerPicture();
// The picture's rectangle centred in box and kept inside a window of the given size.
OsWindowRect DnCenterPicture(const OsWindowRect& box, const DnPictureDesc& picture, u32 windowWidth,
                             u32 windowHeight);
// The background stripes of every downloader window.
extern const u32 DnStripeColors[4];

class CDnDialog;

// The drawing surface of a dialog while it paints.
struct CDnSurface {
    u8* pixels = nullptr;
    u32 width = 0;   // pixels per row
    u32 height = 0;  // rows
    u32 fonts[9] = {};
    CDnDialog* dialog = nullptr;

    u8* At(i32 x, i32 y) { return pixels + ((size_t)y * width + (size_t)x) * 3; }
    // The rectangle cut to the surface.
    OsWindowRect Clip(const OsWindowRect& r) const;
    void Blend(const OsWindowRect& r, u32 colour);
    void Frame(const OsWindowRect& r, u32 colour, i32 thickness);
    // A dotted black rectangle: every second pixel along the edges of r.
    void Dotted(const OsWindowRect& r);
    // Text in the font the text flags select; 0x10 breaks it into lines.
    void Text(const OsWindowRect& r, u32 colour, u32 textFlags, const char* text);
    u32 FontFor(u32 textFlags) const;
};

class CDnControl {
public:
    CDnControl(u32 id, const OsWindowRect& rect, u32 flags);
    virtual ~CDnControl();
    virtual void Draw(CDnSurface* surface) = 0;

    // Replaces the data (reallocated only when the size changes; size 0 frees it).
    void SetData(const void* bytes, u32 size);
    void SetText(const char* text);
    const char* Text() const { return size ? (const char*)data : nullptr; }
    u32 Value() const;  // the 32-bit value kept as data (0 without one)
    i32 Width() const { return rect.right - rect.left; }
    i32 Height() const { return rect.bottom - rect.top; }

    u8* data = nullptr;
    u32 size = 0;
    u32 flags;
    u32 id;
    OsWindowRect rect;
};

class CDnButton : public CDnControl {
public:
    CDnButton(u32 id, const OsWindowRect& r, u32 face, u32 textColour, u32 flags, const char* text);
    void Draw(CDnSurface* s) override;
    u32 face, textColour;
};

class CDnFill : public CDnControl {
public:
    CDnFill(u32 controlId, const OsWindowRect& r, u32 fill) : CDnControl(controlId, r, 0), colour(fill) {}
    void Draw(CDnSurface* s) override;
    u32 colour;
};

class CDnFrame : public CDnControl {
public:
    CDnFrame(u32 controlId, const OsWindowRect& r, u32 line) : CDnControl(controlId, r, 0), colour(line) {}
    void Draw(CDnSurface* s) override;
    u32 colour;
};

class CDnGlint : public CDnControl {
public:
    CDnGlint(u32 controlId, const OsWindowRect& r, u32 peakColour, u32 lowBound, u32 highBound)
        : CDnControl(controlId, r, 0), peak(peakColour), low(lowBound), high(highBound) {}
    void Draw(CDnSurface* s) override;
    u32 peak, low, high;
};

class CDnPicture : public CDnControl {
public:
    CDnPicture(u32 id, const OsWindowRect& r, const DnPictureDesc& picture);
    void Draw(CDnSurface* s) override;
    u32 pictureWidth, pictureHeight;

protected:
    // Calls texel(x, y, colour) for every opaque texel the rectangle shows.
    template <class F>
    void EachTexel(CDnSurface* s, F texel);
};

class CDnShadePicture : public CDnPicture {
public:
    CDnShadePicture(u32 controlId, const OsWindowRect& r, const DnPictureDesc& picture)
        : CDnPicture(controlId, r, picture) {}
    void Draw(CDnSurface* s) override;
};

class CDnPattern : public CDnControl {
public:
    CDnPattern(u32 id, const OsWindowRect& r, const u32* colours, u32 count);
    void Draw(CDnSurface* s) override;
};

class CDnBar : public CDnControl {
public:
    CDnBar(u32 controlId, const OsWindowRect& r, u32 bar) : CDnControl(controlId, r, 0), colour(bar) {}
    void Draw(CDnSurface* s) override;
    u32 colour;
};

class CDnPercentBar : public CDnControl {
public:
    CDnPercentBar(u32 controlId, const OsWindowRect& r, u32 frame, u32 colourOfText)
        : CDnControl(controlId, r, 0), frameColour(frame), textColour(colourOfText) {}
    void Draw(CDnSurface* s) override;
    u32 frameColour, textColour;
};

class CDnLabel : public CDnControl {
public:
    CDnLabel(u32 id, const OsWindowRect& r, u32 colour, u32 textFlags, const char* text);
    void Draw(CDnSurface* s) override;
    u32 colour, textFlags;
};

class CDnMenuItem : public CDnControl {
public:
    CDnMenuItem(u32 id, const OsWindowRect& r, u32 normal, u32 focused, u32 textFlags, u32 extraFlags,
                const char* text);
    void Draw(CDnSurface* s) override;
    u32 normal, focused, textFlags;
};

// Draws a button: bevelled face, text, outline when default, focus rectangle when focused.
void DnDrawButton(CDnSurface* s, const CDnControl* c, u32 face, u32 textColour, const char* text);

class CDnDialog : public OsWindowOwner {
public:
    // The window's extended style (exStyle) holds from its first showing (OsWindowCreate).
    CDnDialog(const char* title, u32 width, u32 height, u32 closable, u32 exStyle = 0);
    virtual ~CDnDialog();

    void OnIdle() override;
    void OnInput(const OsInputRecord* record) override;
    void OnDraw(u8* pixels, u32 width) override;
    virtual void OnDeviceArrival() {}
    virtual void OnCommand(u32 id) {}

    // Appends the controls in the order given, sets the initial focus, marks dirty.
    void AddControls(std::initializer_list<CDnControl*> controls);
    // Destroys every control, last first (the window stays).
    void ClearControls();
    CDnControl* FindControl(u32 mask, u32 value);
    CDnControl* FindControlById(u32 id);
    void SetControlData(u32 id, const void* bytes, u32 size);
    void SetControlText(u32 id, const char* text);
    // Moves the focus: direction 0 none, 1 forwards, -1 backwards.
    void MoveFocus(i32 direction);
    void MarkDirty() { dirty = 1; }

    CDnSurface surface;
    Array<CDnControl*> controls;
    u32 dirty = 1;
    i32 state = 0;
    u32 height;

private:
    CDnControl* HitTest(i32 x, i32 y);
    void Press(CDnControl* c);
    void Click(CDnControl* c);
    CDnControl* hovered = nullptr;
};
