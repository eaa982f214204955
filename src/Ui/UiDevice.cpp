// The graphics device of the interface: its display mode from the preferences with the
// fall-back chain, and the check of the video card.
#include <stddef.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Param.h"
#include "Const/ConstTxtEmb.h"
#include "Exe/OsWindow.h"
#include "Gr/GrDev.h"
#include "Net/Dn/Alert.h"
#include "Pr/Pr.h"
#include "Ui/Ui.h"
#include "Ui/UiInt.h"

namespace {

// One display size and depth with the refresh rates the adapter offers for it, sorted and
// each listed once; the modes are grouped by the key {width, height, depth}.
struct UiModeEntry {
    // The table links entries through this member, and its offset is given to modes.Init.
    HashLinks node;
    // Width, height and depth, in that order; Find builds its key the same way.
    u32 words[3];
    // Points into this entry's own words, so an entry must not be copied or moved once it is in
    // the table.
    HashKeyBytes::Arg key;
    Array<u32> rates;
};

// Collects the modes the adapter lists and owns its entries: Add allocates them, the destructor
// deletes them. Pointers returned by Find are good only while the table lives.
struct UiModeTable {
    Hash<UiModeEntry, HashKeyBytes> modes;
    UiModeTable() { modes.Init((i32)offsetof(UiModeEntry, node), 8); }
    ~UiModeTable() {
        UiModeEntry* e = modes.First();
        while (e) {
            // The successor is fetched first, because e is unlinked and deleted before the loop
            // goes on.
            UiModeEntry* next = modes.Next(e);
            modes.Remove(e);
            delete e;
            e = next;
        }
    }
    UiModeEntry* Find(u32 width, u32 height, u32 depth) const {
        const u32 words[3] = {width, height, depth};
        return modes.Find(HashKeyBytes::Arg{words, sizeof words});
    }
    void Add(u32 width, u32 height, u32 depth, u32 rate) {
        UiModeEntry* e = Find(width, height, depth);
        if (!e) {
            e = new UiModeEntry{};
            HashLinks::Init(&e->node);
            e->words[0] = width, e->words[1] = height, e->words[2] = depth;
            e->key = HashKeyBytes::Arg{e->words, sizeof e->words};
            modes.Add(e, HashKeyBytes::HashOf(e->key));
        }
        u32 at = 0;
        while (at < e->rates.count && e->rates.data[at] < rate) at++;
        // A rate already listed for this mode is not added twice.
        if (at < e->rates.count && e->rates.data[at] == rate) return;
        // Adding at the end only makes room; the tail then moves up and the rate is written into
        // the gap. Adding 72 to {60, 75, 85} gives at = 1, moves 75 and 85 one place up and leaves
        // {60, 72, 75, 85}.
        e->rates.Add(rate);
        e->rates.MoveRange(at + 1, at, e->rates.count - 1 - at);
        e->rates.data[at] = rate;
    }
};

// Switches the device to the mode and applies the settings stored for it, so these must be set
// beforehand. Nonzero means the mode works.
u32 TryMode(HGrDevice device, u32 mode) {
    GrDeviceSetMode(device, mode, 0);
    return GrDeviceApplySettings(device);
}

// {vendor, first device, last device}
struct UiCardRange {
    // Both ends of the device range are included.
    u16 vendor, first, last;
};

// Cards always warned about.
const UiCardRange kWarnAlways[] = {
    {0x10DE, 0x0020, 0x0020}, {0x10DE, 0x0028, 0x002D}, {0x10DE, 0x002E, 0x002F},
    {0x10DE, 0x00A0, 0x00A0}, {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};
// Cards of the three known vendors that are warned about.
const UiCardRange kWarnKnown[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57}, {0x1002, 0x5159, 0x515A},
    {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157}, {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A},
    {0x8086, 0x1132, 0x1132}, {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x0100, 0x010F}, {0x10DE, 0x0110, 0x011F}, {0x10DE, 0x0150, 0x015F},
};

template <size_t N>
bool InTable(const UiCardRange (&table)[N], u32 vendor, u32 device) {
    for (const UiCardRange& r : table)
        if (r.vendor == vendor && device >= r.first && device <= r.last) return true;
    return false;
}

}  // namespace

// Tries full screen unless windowed mode is asked for, then a window, then a list of plain
// full-screen modes, and returns the device at the first that applies. The result is null when no
// device can be created or every mode fails.
HGrDevice UiCreateDevice(u32 safeDisplay) {
    u32 kind = ParamGetFlag(PARAM_DX8) ? 2 : 0;
    HGrDevice device = GrDeviceCreate(kind, 0, nullptr);
    if (!device) return nullptr;

    UiModeTable modes;
    u32 width, height, depth, rate;
    for (u32 i = 0; GrDeviceEnumMode(GrDeviceGetKind(device), 0, i, &width, &height, &depth, &rate); i++)
        modes.Add(width, height, depth, rate);

    // Used when the saved size is not offered at depth 24 or when safeDisplay is set.
    u32 fullWidth = 800, fullHeight = 600, fullRate = 0;
    const UiModeEntry* wanted =
        modes.Find(PrGetNumber(PR_NUMBER_SCREEN_SIZE_X), PrGetNumber(PR_NUMBER_SCREEN_SIZE_Y), 24);
    if (wanted && !safeDisplay) {
        fullWidth = wanted->words[0];
        fullHeight = wanted->words[1];
        // The saved rate is taken only if this size offers it. With 85 saved and {60, 75} listed,
        // the size is kept and fullRate stays 0.
        u32 refresh = PrGetNumber(PR_NUMBER_REFRESH);
        for (u32 i = 0; i < wanted->rates.count; i++)
            if (wanted->rates.data[i] == refresh) fullRate = refresh;
    }

    GrDeviceSetSetting(device, UI_MODE_WINDOWED, UI_SETTING_POS_X, PrGetNumber(PR_NUMBER_WINDOW_POS_X));
    GrDeviceSetSetting(device, UI_MODE_WINDOWED, UI_SETTING_POS_Y, PrGetNumber(PR_NUMBER_WINDOW_POS_Y));
    GrDeviceSetSetting(device, UI_MODE_WINDOWED, UI_SETTING_WIDTH, PrGetNumber(PR_NUMBER_WINDOW_SIZE_X));
    GrDeviceSetSetting(device, UI_MODE_WINDOWED, UI_SETTING_HEIGHT, PrGetNumber(PR_NUMBER_WINDOW_SIZE_Y));
    GrDeviceSetSetting(device, UI_MODE_FULLSCREEN, UI_SETTING_WIDTH, fullWidth);
    GrDeviceSetSetting(device, UI_MODE_FULLSCREEN, UI_SETTING_HEIGHT, fullHeight);
    GrDeviceSetSetting(device, UI_MODE_FULLSCREEN, UI_SETTING_REFRESH, fullRate);
    GrDeviceSetSetting(device, UI_MODE_FULLSCREEN, UI_SETTING_DEPTH, 24);
    // Both modes get the same picture settings, so falling back from one to the other keeps them.
    for (u32 mode : {UI_MODE_WINDOWED, UI_MODE_FULLSCREEN}) {
        GrDeviceSetSetting(device, mode, UI_SETTING_GAMMA, PrGetNumber(PR_NUMBER_FULLSCREEN_GAMMA));
        GrDeviceSetSetting(device, mode, UI_SETTING_VSYNC, PrGetFlag(PR_FLAG_VERTICAL_SYNC));
        GrDeviceSetSetting(device, mode, UI_SETTING_MULTISAMPLE, PrGetEnum(PR_ENUM_MULTI_SAMPLE));
        GrDeviceSetSetting(device, mode, UI_SETTING_SHADER_QUALITY, PrGetEnum(PR_ENUM_SHADER_QUALITY));
        GrDeviceSetSetting(device, mode, UI_SETTING_TEX_FILTER, PrGetNumber(PR_NUMBER_TEX_FILTER_MODE));
    }
    GrDeviceSetTitle(device, u"Duskmere");

    bool windowed = PrGetFlag(PR_FLAG_WINDOWED) || ParamGetFlag(PARAM_WINDOWED);
    // PARAM_MCE forces a full-screen attempt even when windowed mode is set; if that fails, the
    // window is tried next.
    if ((ParamGetFlag(PARAM_MCE) || !windowed) && TryMode(device, UI_MODE_FULLSCREEN)) return device;

    // Turns the old flag into the borderless setting and clears it, so the conversion happens
    // once. It has to come before the borderless preference is read below.
    if (PrGetFlag(PR_FLAG_WINDOWED_FULLSCREEN)) {
        PrSetNumber(PR_NUMBER_SCREEN_BORDERLESS, 2);
        PrSetFlag(PR_FLAG_WINDOWED_FULLSCREEN, 0);
    }
    GrDeviceSetSetting(device, UI_MODE_WINDOWED, UI_SETTING_BORDERLESS, PrGetNumber(PR_NUMBER_SCREEN_BORDERLESS));
    if (TryMode(device, UI_MODE_WINDOWED)) return device;

    // Fall back to the plainest full-screen modes.
    GrDeviceSetSetting(device, UI_MODE_WINDOWED, UI_SETTING_MULTISAMPLE, 0);
    GrDeviceSetSetting(device, UI_MODE_FULLSCREEN, UI_SETTING_MULTISAMPLE, 0);
    GrDeviceSetSetting(device, UI_MODE_FULLSCREEN, UI_SETTING_REFRESH, 0);
    // Tried from top to bottom, so a larger size comes before a smaller one and 32 bits before 16
    // at the same size.
    static const u32 kFallback[][3] = {
        {1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16}};
    for (const auto& m : kFallback) {
        GrDeviceSetSetting(device, UI_MODE_FULLSCREEN, UI_SETTING_WIDTH, m[0]);
        GrDeviceSetSetting(device, UI_MODE_FULLSCREEN, UI_SETTING_HEIGHT, m[1]);
        GrDeviceSetSetting(device, UI_MODE_FULLSCREEN, UI_SETTING_DEPTH, m[2]);
        if (TryMode(device, UI_MODE_FULLSCREEN)) return device;
    }
    // The caller gets no handle on this path, so the device is closed here.
    HandleClose(device);
    return nullptr;
}

// Returns 1 to carry on and 0 to stop, either because the player declined or because the settings
// could not be applied again.
u32 UiCheckVideoCard(HGrDevice device) {
    u32 deviceId = GrDeviceGetSetting(device, UI_SETTING_DEVICE_ID);
    u32 vendor = GrDeviceGetSetting(device, UI_SETTING_VENDOR_ID);
    bool warn;
    // Checked before the saved device id, so these cards are warned about on every run.
    if (InTable(kWarnAlways, vendor, deviceId)) {
        warn = true;
    } else if (deviceId == PrGetNumber(PR_NUMBER_LAST_DEVICE)) {
        warn = false;
    } else {
        // Saved before the question is asked, so whatever the answer, the next check with this id
        // is silent. Device 0x0112 of vendor 0x10DE falls in 0x0110-0x011F and warns once.
        PrSetNumber(PR_NUMBER_LAST_DEVICE, deviceId);
        // A card from any other vendor is warned about without looking at a table.
        if (vendor != 0x1002 && vendor != 0x10DE && vendor != 0x8086) warn = true;
        else warn = InTable(kWarnKnown, vendor, deviceId);
    }
    if (!warn) return 1;
    HostWindow* window = (HostWindow*)GrDeviceGetWindow(device);
    OsWindowMinimize(window);
    // Declining returns with the window still minimised.
    if (!AlertAsk(ConstTxtEmbGet(57), ConstTxtEmbGet(56), 2)) return 0;
    OsWindowRestore(window);
    return GrDeviceApplySettings(device) ? 1 : 0;
}
