// What the test service gives the chat and social windows: chat lines come back as the
// player's own lines on their channel, as a chat server sends a line to everyone who hears it,
// the sender too; with --townsperson talks the townsperson answers a talk request with a
// dialogue and two options, an announcement greets the player in game, and the answers and
// reports are journalled.
#include <string>

#include "Service/Service.h"

namespace dmservice {

namespace {

// A coded text that shows its literal (text 8 with the literal as parameter 1).
std::u16string Literal(const std::u16string& text) { return u"\u0108\u0107" + text + u"\u0001"; }

// The chat channel of a line's prefix; 15 for a command or no prefix.
uint32_t ChannelOf(char16_t prefix) {
    switch (prefix) {
    case u'!': return 3;
    case u'%': return 0;
    case u'@': return 9;
    case u'#': return 11;
    case u'$': return 12;
    case u'"': return 14;
    default: return 15;
    }
}

}  // namespace

std::string OnChatLine(gctest::Peer& p, const gctest::Message& m) {
    const std::u16string line = m.v.size() > 1 ? m.v[1].text : std::u16string();
    const uint32_t channel = line.empty() ? 15 : ChannelOf(line[0]);
    if (channel != 15) {
        // The line comes back as player 1's (the client's own) on its channel; a whisper
        // drops its recipient.
        std::u16string text = line.substr(1);
        if (channel == 14) text = text.substr(text.find(u',') == std::u16string::npos ? 0 : text.find(u',') + 1);
        p.Send(0x5D, {Literal(text)});
        p.Send(0x61, {1u, channel});
    }
    return "game: chat 0x6A \"" + Narrow(line) + "\"";
}

void SendTownDialogue(gctest::Peer& p, bool looks, bool unknownLink) {
    // The text (0x80), the speaker (0x81) that opens the window, then the options (0x7E):
    // {kind, label, value, extra}.
    p.Send(0x80, {Literal(u"The gate is quiet today.")});
    p.Send(0x81, {kTownspersonAgent});
    p.Send(0x7E, {3u, Literal(u"Tell me more"), kDialogueValue, 0u});
    if (looks) p.Send(0x7E, {3u, Literal(u"A new look"), kLooksDialogueValue, 0u});
    if (unknownLink) p.Send(0x7E, {28u, Literal(kDialogueLinkLabel), kDialogueLinkValue, kUnknownLinkId});
    p.Send(0x7E, {12u, Literal(u"Farewell"), 128u, 0u});
}

void SendAnnouncement(gctest::Peer& p) { p.Send(0x34, {std::u16string(kAnnouncement)}); }

KeyPairs TalkKeys() { return {{89, 128}}; }  // Y: talk to the target

}  // namespace dmservice
