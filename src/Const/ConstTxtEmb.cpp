// Embedded texts and the choice of their language variant.
#include "Const/ConstTxtEmb.h"

#include "Const/ConstInternal.h"
#include "Exe/OsSysInfo.h"

namespace {

const char kConstTxtEmbSrc[] = "ConstTxtEmb";

// English texts in code page 1252. The other languages' texts are game content that this
// build does not carry: their variants show the English text.
const char* const s_english[TXT_EMB_COUNT] = {
    /*  0 */ "Duskmere is currently installed at this location:",
    /*  1 */ "What would you like to do?",
    /*  2 */ "Internet Cafe Setup",
    /*  3 */ "> Run Duskmere from its current location",
    /*  4 */ "> Reinstall Duskmere to its current location",
    /*  5 */ "> Uninstall Duskmere",
    /*  6 */ "> Patch Duskmere",
    /*  7 */ "Repairing data archive...",
    /*  8 */ "Unable To Connect\n\nDuskmere is unable to connect to the Quillfen network. Please verify that your Internet connection is working, or try again in a few minutes.",
    /*  9 */ "Unable To Install\n\nThe installer could not write Duskmere to the specified directory. Please check that you have administrative access, that you have permission to install programs in the specified directory, and that there is sufficient space available on the drive.",
    /* 10 */ "Unable To Open Archive File\n\nDuskmere is unable to access its archive file %S. Please verify that this file is accessible and writeable, and that no other program is currently using it.",
    /* 11 */ "Already Running\n\nDuskmere is unable to start because another copy is already running on this computer, or because the application has insufficient rights to successfully detect whether another copy is already running on this computer.",
    /* 12 */ "Change...",
    /* 13 */ "OK",
    /* 14 */ "Connecting to Quillfen",
    /* 15 */ "Connecting to Quillfen...",
    /* 16 */ "Downloading...",
    /* 17 */ "Downloading %u.%uMB (%uKB/sec)",
    /* 18 */ "Downloading %uKB (%uKB/sec)",
    /* 19 */ "Decompressing",
    /* 20 */ "Loading",
    /* 21 */ "Download failed!",
    /* 22 */ "%u file remaining",
    /* 23 */ "%u files remaining",
    /* 24 */ "Installing data archive...",
    /* 25 */ "Please insert disc %u.",
    /* 26 */ "Disable virus scanner if you experience installation issues.",
    /* 27 */ "Duskmere",
    /* 28 */ "&Location",
    /* 29 */ "&Folders",
    /* 30 */ "Select installation folder",
    /* 31 */ "Invalid folder name",
    /* 32 */ "Error: unable to create folder.",
    /* 33 */ "OK",
    /* 34 */ "Cancel",
    /* 35 */ "C:\\Program Files",
    /* 36 */ "Duskmere Web Site",
    /* 37 */ "Duskmere Support Web Site",
    /* 38 */ "https://www.duskmere.com",
    /* 39 */ "https://www.duskmere.com/support",
    /* 40 */ "The location you've chosen to install Duskmere is on a disk that doesn't have enough free space.\n    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free additional disk space to proceed with installation.",
    /* 41 */ "Uninstall Successful",
    /* 42 */ "&Send report to Quillfen",
    /* 43 */ "Don't send",
    /* 44 */ "A serious error has occurred that prevents the program from continuing to run; however, your help can help prevent this error from occurring in the future by reporting the error to Quillfen. Please press the send button to report this error.",
    /* 45 */ "Your assistance in tracking this error is greatly appreciated, and your email address will not be used for any purpose other than in relation to this error report.",
    /* 46 */ "&Please enter any notes you think might be helpful to solving this problem.",
    /* 47 */ "&Include email reply address",
    /* 48 */ "Your error log has been sent to Quillfen. Your help is appreciated!",
    /* 49 */ "An error prevented your email from being sent to Quillfen!",
    /* 50 */ "Cancel send:%u",
    /* 51 */ "Sho&w details >>",
    /* 52 */ "Duskmere",
    /* 53 */ "Yes",
    /* 54 */ "No",
    /* 55 */ "OK",
    /* 56 */ "Do you want to continue?",
    /* 57 */ "Duskmere has detected that your System\x92s Video Card is an unsupported hardware device. Please be certain that your Video Card meets the minimum system requirements to play Duskmere as intended.",
    /* 58 */ "Duskmere has encountered an unrecoverable graphics driver error and must terminate.\n\nClicking on the URL below will open a web page with more information.",
    /* 59 */ "Unable to initialize 3D output. Please verify that you have installed DirectX 8 and an updated video driver.\n\nClick the URL below to open a web page with more information.",
    /* 60 */ "Unable to revert to previous video settings. Please verify that you have installed DirectX 8 and an updated video driver.\n\nClick the URL below to open a web page with more information.",
    /* 61 */ "Gathering adapter settings",
    /* 62 */ "Detecting network connections",
    /* 63 */ "Discovering external address",
    /* 64 */ "Checking server connectivity",
    /* 65 */ "Tracing network routes",
    /* 66 */ "Running DirectX diagnostic",
    /* 67 */ "Testing",
    /* 68 */ "Complete",
    /* 69 */ "&Cancel",
    /* 70 */ "Canceling",
    /* 71 */ "&View results",
};

struct TxtEmbTable {
    ConstTxtEmbRec recs[TXT_EMB_COUNT];
    TxtEmbTable() {
        for (u32 i = 0; i < TXT_EMB_COUNT; ++i) {
            recs[i].id = i;
            for (u32 v = 0; v < TXT_EMB_VARIANTS; ++v) recs[i].variants[v] = s_english[i];
        }
    }
};

const TxtEmbTable s_txtEmb;

}  // namespace

u32 ConstTxtEmbChooseVariant(u32 codePageKind, u32 language) {
    switch (codePageKind) {
    case 1: return (language >= 2 && language <= 5) ? language : 0;
    case 2: return language == 1 ? 1 : 0;
    case 3: return language == 6 ? 6 : 0;
    case 4: return language == 7 ? 7 : 0;
    case 5: return language == 8 ? 8 : 0;
    case 6: return language == 9 ? 9 : 0;
    case 7: return language == 10 ? 10 : 0;
    default: return 0;
    }
}

const char* ConstTxtEmbGetVariant(u32 id, u32 variant) {
    CONST_CHECK(id < TXT_EMB_COUNT, kConstTxtEmbSrc);
    CONST_CHECK(variant < TXT_EMB_VARIANTS, kConstTxtEmbSrc);
    return s_txtEmb.recs[id].variants[variant];
}

const char* ConstTxtEmbGet(u32 id) {
    CONST_CHECK(id < TXT_EMB_COUNT, kConstTxtEmbSrc);
    return ConstTxtEmbGetVariant(id, ConstTxtEmbChooseVariant(OsGetCodePageGroup(), OsGetDefaultLanguage()));
}
