// The test service's command line.
#include <arpa/inet.h>

#include <cstdlib>

#include "Service/Service.h"

namespace dmservice {

namespace {

bool IsIp(const std::string& text) {
    in_addr a;
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// Reads a decimal port and writes *port only on success, so a refused text leaves the caller's
// default in place. 0 passes; the program test uses it and then reads the real port from the ready
// file.
bool ParsePort(const std::string& text, uint16_t* port) {
    char* end = nullptr;
    unsigned long v = strtoul(text.c_str(), &end, 10);
    // *end is nonzero when something follows the digits, so 6112x is refused. An empty text would
    // otherwise read as 0 and has to be caught by itself. A number too large for strtoul comes
    // back as its maximum, which the range check also refuses.
    if (text.empty() || *end || v > 65535) return false;
    *port = (uint16_t)v;
    return true;
}

// The options that take none or served, and the switch each sets.
const struct {
    // The option as typed, dashes included, since ServedOption compares it with the whole
    // argument.
    const char* name;
    // A pointer to the bool member, not to a bool: it names the switch within whichever Options it
    // is applied to, so one constant table serves every command line parsed.
    bool Options::*served;
} kServedOptions[] = {
    {"--matches", &Options::matches},     {"--party", &Options::party},     {"--items", &Options::items},
    {"--inventory", &Options::inventory}, {"--vendor", &Options::vendor},   {"--books", &Options::books},
    {"--guild", &Options::guild},         {"--hud", &Options::hud},         {"--looks", &Options::looks},
    {"--skills", &Options::skills},       {"--unlocks", &Options::unlocks}, {"--notices", &Options::notices},
    {"--store", &Options::store},         {"--pvp", &Options::pvp},
};

// Finds the switch of a served option by its full name. A null member pointer means the name is
// not in the table, which lets the parser's chain of conditions go on to the options after it.
bool Options::*ServedOption(const std::string& name) {
    for (const auto& option : kServedOptions)
        if (name == option.name) return option.served;
    return nullptr;
}

}  // namespace

// Reads args as pairs of name and value into a local CommandLine that is copied out at the end. A
// refusal therefore leaves *out as it was and puts the reason in *why; a success leaves *why
// alone. Pairs apply in the order given, so a repeated option acts on what the earlier one left.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* why) {
    CommandLine line;
    // The default file addresses are taken out first, so that --files replaces them instead of
    // adding to them. They come back after the loop if no --files was given.
    line.options.fileIps.clear();
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& name = args[i];
        // Every option takes a value, so a name in last place is refused here, before it is known
        // whether the option exists.
        if (i + 1 >= args.size()) {
            *why = name + " needs a value";
            return false;
        }
        // Moves i on to the value; the loop's own step then reaches the next name. The value is
        // not examined for being an option name itself.
        const std::string& value = args[++i];
        if (name == "--auth") {
            // Without a colon, find gives npos and substr takes the whole text as the address,
            // leaving the default port. With a colon a port must follow: an address ending in a
            // bare colon fails in ParsePort.
            size_t colon = value.find(':');
            line.options.authIp = value.substr(0, colon);
            if (!IsIp(line.options.authIp) ||
                (colon != std::string::npos && !ParsePort(value.substr(colon + 1), &line.options.authPort))) {
                *why = "--auth takes an IPv4 address and an optional port, not " + value;
                return false;
            }
        } else if (name == "--game" || name == "--files") {
            if (!IsIp(value)) {
                *why = name + " takes an IPv4 address, not " + value;
                return false;
            }
            // A second --game replaces the first address, while each --files adds one more to the
            // list in the order given.
            if (name == "--game") line.options.gameIp = value;
            else line.options.fileIps.push_back(value);
        } else if (name == "--port") {
            if (!ParsePort(value, &line.options.filePort)) {
                *why = "--port takes a port number, not " + value;
                return false;
            }
        } else if (name == "--portal") {
            line.options.portalLibrary = value;
        } else if (name == "--drop-game") {
            // One field holds the moment of the drop, so the last --drop-game wins. No value leads
            // back to the default.
            if (value == "in-game") line.options.dropGame = Options::Drop::InGame;
            else if (value == "map-load") line.options.dropGame = Options::Drop::AfterMapLoad;
            else if (value == "walk") line.options.dropGame = Options::Drop::AtWalk;
            else {
                *why = "--drop-game takes in-game, map-load or walk, not " + value;
                return false;
            }
        } else if (name == "--drop-auth") {
            if (value != "play") {
                *why = "--drop-auth takes play, not " + value;
                return false;
            }
            line.options.dropAuthAtPlay = true;
        } else if (name == "--corrupt-map") {
            if (value != "yes" && value != "no") {
                *why = "--corrupt-map takes yes or no, not " + value;
                return false;
            }
            line.options.corruptMap = value == "yes";
        } else if (name == "--free-slot") {
            if (value != "yes" && value != "no") {
                *why = "--free-slot takes yes or no, not " + value;
                return false;
            }
            line.options.freeSlot = value == "yes";
        } else if (name == "--mute") {
            // Each value sets a flag of its own and clears none, so --mute can be repeated: auth,
            // then game, then play mutes all three.
            if (value == "auth") line.options.muteAuth = true;
            else if (value == "game") line.options.muteGame = true;
            else if (value == "play") line.options.muteAuthFromPlay = true;
            else {
                *why = "--mute takes auth, game or play, not " + value;
                return false;
            }
        } else if (name == "--merchant") {
            // As with --mute, repeated values add up here, since each has its own flag.
            if (value == "refuses") line.options.merchantRefuses = true;
            else if (value == "silent") line.options.merchantFallsSilent = true;
            else if (value == "every-page") line.options.merchantEveryPage = true;
            else {
                *why = "--merchant takes refuses, silent or every-page, not " + value;
                return false;
            }
        } else if (name == "--trade-partner") {
            if (value == "leaves") line.options.tradePartner.leaves = true;
            else if (value == "refuses") line.options.tradePartner.refuses = true;
            else if (value == "changes") line.options.tradePartner.changes = true;
            else {
                *why = "--trade-partner takes leaves, refuses or changes, not " + value;
                return false;
            }
        } else if (name == "--developer") {
            if (value != "on") {
                *why = "--developer takes on, not " + value;
                return false;
            }
            line.options.developer = true;
        } else if (name == "--play") {
            if (value != "town" && value != "explorable") {
                *why = "--play takes town or explorable, not " + value;
                return false;
            }
            // Assigned, not just set, so a later town undoes an earlier explorable.
            line.options.explorable = value == "explorable";
        } else if (name == "--townsperson") {
            if (value != "stands" && value != "attacks" && value != "talks") {
                *why = "--townsperson takes stands, attacks or talks, not " + value;
                return false;
            }
            // Given twice (attacks and talks), the townsperson does both.
            if (value == "stands") line.options.townspersonAttacks = line.options.townspersonTalks = false;
            // Or-ing keeps what an earlier --townsperson set. For stands both comparisons are
            // false, so the flags stay as the line above cleared them: attacks, then stands, ends
            // with neither.
            line.options.townspersonAttacks |= value == "attacks";
            line.options.townspersonTalks |= value == "talks";
        } else if (bool Options::*served = ServedOption(name)) {
            // served is non-null here and names the switch to set. A new family needs a row in
            // kServedOptions and no branch of its own.
            if (value != "none" && value != "served") {
                *why = name + " takes none or served, not " + value;
                return false;
            }
            // Plain assignment lets none switch a family off again: --looks served, then --looks
            // none, ends with looks off.
            line.options.*served = value == "served";
        } else if (name == "--heroes" || name == "--titles") {
            // Two options share this branch, each with one accepted word. The word is chosen by
            // name first because both the check and the message use it: stray is refused for
            // --titles, malformed for --heroes.
            const char* fault = name == "--heroes" ? "stray" : "malformed";
            if (value != fault) {
                *why = name + " takes " + fault + ", not " + value;
                return false;
            }
            (name == "--heroes" ? line.options.heroesStray : line.options.titlesMalformed) = true;
        } else if (name == "--party-heroes") {
            if (value != "unowned") {
                *why = "--party-heroes takes unowned, not " + value;
                return false;
            }
            line.options.partyHeroesUnowned = true;
        } else if (name == "--hud-faults") {
            if (value != "sent") {
                *why = "--hud-faults takes sent, not " + value;
                return false;
            }
            line.options.hudFaults = true;
        } else if (name == "--party-invite" || name == "--quest") {
            // The same pattern as --heroes and --titles: the name picks the accepted word, then
            // the flag.
            const char* fault = name == "--quest" ? "removed" : "gone";
            if (value != fault) {
                *why = name + " takes " + fault + ", not " + value;
                return false;
            }
            (name == "--quest" ? line.options.questRemoved : line.options.partyInviteGone) = true;
        } else if (name == "--dialogue-link" || name == "--dye-colours") {
            if (value != "unknown") {
                *why = name + " takes unknown, not " + value;
                return false;
            }
            (name == "--dialogue-link" ? line.options.dialogueLinkUnknown : line.options.dyeUnknownColours) = true;
        } else if (name == "--book-bind") {
            if (value != "removes") {
                *why = "--book-bind takes removes, not " + value;
                return false;
            }
            line.options.bookBindRemoves = true;
        } else if (name == "--attributes") {
            if (value != "late" && value != "reset") {
                *why = "--attributes takes late or reset, not " + value;
                return false;
            }
            (value == "late" ? line.options.attributesLate : line.options.attributesReset) = true;
        } else if (name == "--map-faults") {
            if (value != "sent") {
                *why = "--map-faults takes sent, not " + value;
                return false;
            }
            line.options.mapFaults = true;
        } else if (name == "--key") {
            // The four file options take their value as it stands; nothing here checks that the
            // path can be opened.
            line.keyFile = value;
        } else if (name == "--hosts") {
            line.hostsFile = value;
        } else if (name == "--ready") {
            line.readyFile = value;
        } else if (name == "--tables") {
            line.tablesFile = value;
        } else {
            *why = "unknown option " + name;
            return false;
        }
    }
    // An empty list means no --files was accepted, so the addresses of a default-built Options are
    // used.
    if (line.options.fileIps.empty()) line.options.fileIps = Options().fileIps;
    *out = line;
    // Reached only when every pair was accepted, so the caller gets a complete command line or
    // none.
    return true;
}

}  // namespace dmservice
