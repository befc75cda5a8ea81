// mohawk scripts: the scripts of every card of an archive in one run, as the text of mohawk-scripts
// (on standard output or as one file per card) or as one JSON document.

#include "cli/card_errors.h"
#include "cli/command.h"
#include "cli/scripts.h"
#include "common/json.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "scripts/card_list.h"
#include "scripts/script_json.h"
#include "scripts/script_model.h"
#include "tool/name_list.h"
#include "tool/script_dumper.h"
#include "tool/text_output.h"

#include <cstring>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cli {

const char kScriptsUsage[] = "Usage: mohawk scripts [-vf] [--json [--compact]] [-o DIR] ARCHIVE [ID...]\n"
                             "\n"
                             "Prints the scripts of every card of ARCHIVE (of the cards ID... only) as\n"
                             "mohawk-scripts prints them: for each card id in ascending order its CARD\n"
                             "scripts, then its HSPT scripts; then the HSPT resources that have no CARD.\n"
                             "ARCHIVE '-' is standard input.\n"
                             "\n"
                             "  -o, --output DIR  write each card's text to DIR/card-<ID>.txt ('-':\n"
                             "                    standard output)\n"
                             "  -f, --force       replace files that exist\n"
                             "      --json        print one JSON document with every word of the scripts\n"
                             "      --compact     with --json: no indentation, one card object a line\n"
                             "  -v, --verbose     show the archive's directory trace on standard error\n"
                             "  -h, --help        show this help and exit\n"
                             "\n"
                             "A card that cannot be dumped is reported as 'mohawk: ARCHIVE: card <ID>: ...'\n"
                             "and the others are still dumped; the exit status is then 1.\n";

namespace {

const AcceptedOption kCompactOption = {'c', false, "compact", nullptr};
const AcceptedOption kFolderOption = {'o', true, "output", "DIR"};

// The banners of mohawk-scripts; each rule line is followed by an empty line.
const char kBannerStart[] = "\n\nDumping scripts for card ";
const char kCardBannerEnd[] = "!\n==================================\n\n";
const char kHotspotBannerEnd[] = " hotspots!\n===========================================\n\n";

// One card to dump: its id and which of its two resources the archive holds.
struct Card {
    uint16 id;
    bool hasCard;
    bool hasHotspots;
};

// The cards in the order they are dumped (see cli/scripts.h).
std::vector<Card> dumpOrder(const std::vector<CardEntry> &list) {
    std::vector<Card> order;
    order.reserve(list.size());
    for (const CardEntry &card : list)
        if (card.hasCard)
            order.push_back({card.id, true, card.hasHotspots});
    for (const CardEntry &card : list)
        if (!card.hasCard)
            order.push_back({card.id, false, true});
    return order;
}

// Keeps the cards asked for, in the same order. An id that has neither resource is reported.
int selectCards(std::vector<Card> &cards, const ScriptsRequest &request) {
    const std::set<uint16> wanted(request.ids.begin(), request.ids.end());
    std::set<uint16> found;
    std::vector<Card> selected;
    for (const Card &card : cards) {
        if (wanted.count(card.id) > 0) {
            selected.push_back(card);
            found.insert(card.id);
        }
    }
    cards = selected;
    int status = kExitSuccess;
    for (uint16 id : wanted)
        if (found.count(id) == 0)
            status = archiveFailure("no 'CARD' or 'HSPT' resource with id " + std::to_string(id));
    return status;
}

bool hasNameResource(MohawkArchive &archive, uint16 id) {
    return (bool)ResourceHolder(archive.getResource(kTagNAME, id));
}

// What mohawk-scripts says when the archive lacks the resource (the walk can show a row that the lookup
// by id does not find: past row 32,767 of its tag, or when an earlier row of the same id is absent).
std::string missingResource(uint32 tag, uint16 id) {
    return "No '" + std::string(tagToString(tag).c_str()) + "' resource with id " + std::to_string(id);
}

// The resource, or the end of the card's dump as mohawk-scripts ends when it lacks it.
ResourceHolder scriptResource(MohawkArchive &archive, uint32 tag, uint16 id) {
    ResourceHolder resource(archive.getIndexedResource(tag, id));
    if (!resource)
        error("%s", missingResource(tag, id).c_str());
    return resource;
}

// --- text ---

// The banner and the scripts of the card's CARD or HSPT resource, as mohawk-scripts prints them,
// handed to the file at once when `flushed`.
void writeResourceText(MohawkArchive &archive, uint32 tag, uint16 id, const ScriptNames &names,
                       TextOutput &output, bool flushed) {
    output.text(kBannerStart);
    output.decimal(id);
    output.text(tag == kTagCARD ? kCardBannerEnd : kHotspotBannerEnd);
    ResourceHolder resource = scriptResource(archive, tag, id);
    if (tag == kTagCARD)
        dumpCardScripts(resource.stream(), names.variables, names.externalCommands, output);
    else
        dumpHotspotScripts(resource.stream(), names.variables, names.externalCommands, output);
    if (flushed)
        output.flush();
}

// The text of one card; with `flushed`, handed to `file` before it returns (a file of its own per
// card). Without, the text goes on in the output's 64 KiB blocks, so that the text of many cards takes
// a write of the file, not two or three a card; a write that fails is then reported under the card
// being written, as the warnings and errors, which write out the text before them, keep their place.
// Returns false when the card was not dumped in full.
bool dumpCardText(MohawkArchive &archive, const Card &card, const ScriptNames &names, TextOutput &output,
                  FILE *file, bool flushed) {
    bool dumped = true;
    if (card.hasCard)
        dumped = runForCard(card.id,
                            [&] { writeResourceText(archive, kTagCARD, card.id, names, output, flushed); });
    // The hotspots are dumped even when the card's own scripts were not, as mohawk-scripts dumps them.
    if (card.hasHotspots && !ferror(file))
        dumped = runForCard(card.id,
                            [&] { writeResourceText(archive, kTagHSPT, card.id, names, output, flushed); }) &&
                 dumped;
    return dumped;
}

int dumpText(MohawkArchive &archive, const std::vector<Card> &cards, const ScriptNames &names, FILE *out,
             const char *outName) {
    TextOutput output(out, outName);
    int status = kExitSuccess;
    for (const Card &card : cards) {
        if (!dumpCardText(archive, card, names, output, out, false)) {
            status = kExitFailure;
            if (ferror(out))
                return status; // nothing more would reach it
        }
    }
    if (!runCatchingErrors([&] { output.flush(); }))
        status = kExitFailure;
    return status;
}

// One file per card. Nothing is written when any of the files is there already (unless they may be
// replaced). A write that fails ends the run and takes the files it wrote with it; a card that stopped
// on damaged data keeps the text printed up to there, as the text on standard output does.
int dumpFolder(MohawkArchive &archive, const std::vector<Card> &cards, const ScriptNames &names,
               const char *folderArgument, bool replace) {
    std::string folder = folderArgument;
    if (folder.back() != '/')
        folder += '/';
    std::vector<std::string> files;
    std::vector<std::string> paths;
    files.reserve(cards.size());
    paths.reserve(cards.size());
    for (const Card &card : cards) {
        files.push_back("card-" + std::to_string(card.id) + ".txt");
        paths.push_back(folder + files.back());
    }
    if (int refused = OutputTree::refuseTargets(folder, files, replace))
        return refused;
    OutputTree tree;
    if (int made = tree.makeDirectory(folderArgument))
        return made;

    int status = kExitSuccess;
    for (size_t i = 0; i < cards.size(); i++) {
        OutputFile file;
        if (file.open(paths[i], replace, &tree) != 0)
            return kExitFailure;
        bool dumped;
        {
            TextOutput output(file.file(), paths[i].c_str());
            dumped = dumpCardText(archive, cards[i], names, output, file.file(), true);
        }
        // The text output has said why its write failed.
        if (ferror(file.file()))
            return kExitFailure;
        if (file.commit() != 0)
            return kExitFailure;
        if (!dumped)
            status = kExitFailure;
    }
    tree.keep();
    return status;
}

// --- JSON ---

void writeNameList(JsonWriter &json, bool present, const NameList &names) {
    if (!present) {
        json.null();
        return;
    }
    json.beginArray();
    for (const String &name : names)
        json.value(name);
    json.endArray();
}

void writeArchiveJson(JsonWriter &json, MohawkArchive &archive, const std::string &path,
                      const ScriptNames &names) {
    json.beginObject();
    json.key("path");
    json.value(path.data(), path.size());
    json.key("layout");
    json.value(layoutName(archive.layout()));
    json.key("external_command_names");
    writeNameList(json, names.hasExternalCommands, names.externalCommands);
    json.key("variable_names");
    writeNameList(json, names.hasVariables, names.variables);
    json.endObject();
}

// Writes the card's object, each resource decoded as it is written. A resource that the lookup does
// not find stands as null with the message beside it; one whose decoding stopped stands as what was
// decoded, with its message and the rest of its bytes. Returns those messages, CARD's first, for the
// caller to report once the object is delivered.
std::vector<std::string> writeCardObject(CardJsonWriter &json, MohawkArchive &archive, const Card &card) {
    String name;
    std::optional<ResourceHolder> cardResource, hotspotResource;
    std::string cardMissing, hotspotsMissing;
    if (card.hasCard) {
        cardResource.emplace(archive.getIndexedResource(kTagCARD, card.id));
        if (*cardResource)
            name = cardResource->entry().name;
        else
            cardMissing = missingResource(kTagCARD, card.id);
    }
    if (card.hasHotspots) {
        hotspotResource.emplace(archive.getIndexedResource(kTagHSPT, card.id));
        if (*hotspotResource) {
            if (!cardResource || !*cardResource)
                name = hotspotResource->entry().name;
        } else {
            hotspotsMissing = missingResource(kTagHSPT, card.id);
        }
    }
    std::string cardStop, hotspotsStop;
    json.write(card.id, name, cardResource && *cardResource ? cardResource->stream() : nullptr,
               hotspotResource && *hotspotResource ? hotspotResource->stream() : nullptr,
               cardMissing.empty() ? nullptr : cardMissing.c_str(),
               hotspotsMissing.empty() ? nullptr : hotspotsMissing.c_str(), cardStop, hotspotsStop);
    std::vector<std::string> failures;
    for (const std::string *message : {&cardMissing, &cardStop, &hotspotsMissing, &hotspotsStop})
        if (!message->empty())
            failures.push_back(*message);
    return failures;
}

// The document goes to the checked output in blocks as it is written, and each card's object is
// handed over in full before the next card is decoded, so that a write that fails is reported under
// the card whose text it was, and a document owed to an output that fails stops there.
int dumpJson(MohawkArchive &archive, const ScriptsRequest &request, const std::vector<Card> &cards,
             const ScriptNames &names, FILE *out, const char *outName) {
    TextOutput output(out, outName);
    // A write that fails ends in error(), which unwinds out of the writer.
    JsonWriter json([&output](const char *data, size_t length) {
        output.write(data, length);
        return true;
    });
    if (request.compact)
        json.compact();
    auto deliver = [&] {
        json.flush();
        output.flush();
    };

    if (!runCatchingErrors([&] {
            json.beginObject();
            json.key("archive");
            writeArchiveJson(json, archive, request.path, names);
            json.key("cards");
            json.beginArray();
            deliver();
        }))
        return kExitFailure;
    int status = kExitSuccess;
    CardJsonWriter cardWriter(json, names.variables, names.externalCommands);
    for (const Card &card : cards) {
        std::vector<std::string> failures;
        bool written = runForCard(card.id, [&] {
            failures = writeCardObject(cardWriter, archive, card);
            deliver();
        });
        // Each resource that could not be read in full is reported as the text dump reports it.
        for (const std::string &message : failures)
            runForCard(card.id, [&] { error("%s", message.c_str()); });
        if (!written || !failures.empty()) {
            status = kExitFailure;
            if (ferror(out))
                return status;
        }
    }
    if (!runCatchingErrors([&] {
            json.endArray();
            json.endObject();
            json.finish();
            output.flush();
        }))
        status = kExitFailure;
    return status;
}

} // namespace

bool loadScriptNames(MohawkArchive &archive, ScriptNames &names) {
    names.hasExternalCommands = hasNameResource(archive, kExternalCommandNamesId);
    names.hasVariables = hasNameResource(archive, kVariableNamesId);
    return runCatchingErrors([&] {
        names.externalCommands = loadNameList(&archive, kExternalCommandNamesId);
        names.variables = loadNameList(&archive, kVariableNamesId);
    });
}

int dumpScripts(MohawkArchive &archive, const ScriptsRequest &request, const ScriptNames &names,
                const std::vector<CardEntry> &cards, FILE *out, const char *outName) {
    std::vector<Card> order = dumpOrder(cards);
    int status = request.selected ? selectCards(order, request) : kExitSuccess;
    int dumped;
    if (request.folder)
        dumped = dumpFolder(archive, order, names, request.folder, request.replace);
    else if (request.json)
        dumped = dumpJson(archive, request, order, names, out, outName);
    else
        dumped = dumpText(archive, order, names, out, outName);
    return dumped != kExitSuccess ? dumped : status;
}

int dumpScripts(MohawkArchive &archive, const ScriptsRequest &request, FILE *out, const char *outName) {
    // The name lists serve every card: a damaged one stops the whole run, reported once.
    ScriptNames names;
    if (!loadScriptNames(archive, names))
        return archiveFailure("no card dumped: the scripts of every card refer to the name lists");
    return dumpScripts(archive, request, names, listCards(&archive), out, outName);
}

int cmd_scripts(int argc, char **argv) {
    ParsedOptions options;
    int status =
        parseOptions(argc, argv, {kVerboseOption, kJsonOption, kCompactOption, kFolderOption, kForceOption},
                     kScriptsUsage, options);
    if (status != kGoOn)
        return status;
    if (options.operands.empty())
        return usageError(argv[0], "scripts takes ARCHIVE [ID...]");

    ScriptsRequest request;
    request.path = options.operands[0];
    for (size_t i = 1; i < options.operands.size(); i++) {
        uint16 id = 0;
        if (!parseId(options.operands[i], id))
            return usageError(argv[0], "ID must be a number from 0 to 65535, not", options.operands[i]);
        request.ids.push_back(id);
    }
    request.selected = !request.ids.empty();
    request.json = options.isSet('j');
    request.compact = options.isSet('c');
    if (request.compact && !request.json)
        return usageError(argv[0], "--compact is a layout of --json");
    request.replace = options.isSet('f');
    const char *folder = options.value('o');
    if (folder && strcmp(folder, "-") != 0) {
        if (*folder == '\0')
            return usageError(argv[0], "DIR must not be empty");
        if (request.json)
            return usageError(argv[0], "--json writes one document to standard output, not to -o DIR");
        request.folder = folder;
    }

    showTrace(options.isSet('v'));
    OpenArchive open;
    if (int opened = open.open(request.path.c_str()))
        return opened;
    status = dumpScripts(open.archive(), request, stdout, TextOutput::kStandardOutputName);
    return status == kExitSuccess && open.damaged() ? kExitFailure : status;
}

extern const Subcommand kScriptsCommand = {"scripts", cmd_scripts, kScriptsUsage,
                                           "print the scripts of every card, as text or JSON"};

} // namespace cli
