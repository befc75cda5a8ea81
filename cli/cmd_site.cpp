// mohawk site: the scripts of an archive as a folder of linked HTML pages (see scripts/site.h).

#include "cli/command.h"
#include "cli/graphviz.h"
#include "cli/output_file.h"
#include "cli/scripts.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "scripts/card_list.h"
#include "scripts/site.h"
#include "scripts/xref.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <utility>

namespace cli {

const char kSiteUsage[] = "Usage: mohawk site [-v] ARCHIVE -o DIR\n"
                          "\n"
                          "Writes the scripts of every card as a folder of linked HTML pages: an index of\n"
                          "the archive and its cards, a page per card with its scripts in the lines of\n"
                          "'mohawk scripts', and cross-reference pages for variables, external commands\n"
                          "and opcodes. With Graphviz's dot on the PATH, the index shows the card map.\n"
                          "ARCHIVE '-' is standard input.\n"
                          "\n"
                          "  -o, --output DIR   the folder to write, which must not exist yet\n"
                          "  -v, --verbose      show the archive's directory trace on standard error\n"
                          "  -h, --help         show this help and exit\n";

namespace {

const OptionSpec kFolderOption = {'o', true, "output", "DIR"};

// The whole window, as far as the archive holds it.
std::vector<byte> windowBytes(Common::SeekableSubReadStream &window) {
    const uint32 kChunk = 64 * 1024;
    std::vector<byte> bytes;
    for (;;) {
        size_t used = bytes.size();
        bytes.resize(used + kChunk);
        uint32 n = window.read(bytes.data() + used, kChunk);
        bytes.resize(used + n);
        if (n < kChunk)
            return bytes;
    }
}

// Decodes one of the card's resources from its bytes.
void decodeResource(SiteCard &card, uint32 tag) {
    if (tag == kTagCARD) {
        Common::MemoryReadStream stream(card.cardBytes.data(), (uint32)card.cardBytes.size());
        CardScripts decoded = decodeCardScripts(&stream);
        if (!decoded.error.empty()) // nesting too deep: the page shows the message alone
            error("%s", decoded.error.c_str());
        card.card = std::move(decoded);
    } else {
        Common::MemoryReadStream stream(card.hotspotBytes.data(), (uint32)card.hotspotBytes.size());
        HotspotScripts decoded = decodeHotspotScripts(&stream);
        if (!decoded.error.empty())
            error("%s", decoded.error.c_str());
        card.hotspots = std::move(decoded);
    }
}

// Decodes again the resources that were decoded once without an error, for the card's page.
void decodeCard(SiteCard &card) {
    if (card.entry.hasCard && card.cardError.empty())
        decodeResource(card, kTagCARD);
    if (card.entry.hasHotspots && card.hotspotError.empty())
        decodeResource(card, kTagHSPT);
}

// Reads a card's resources and decodes each under a trap: a resource that error() stops keeps its
// message (its line has been written, naming the card) and the other one is still decoded. The card
// keeps its bytes and summary, not its decoded scripts: those are decoded again for its page, so that
// memory holds one card's at a time.
SiteCard readCard(MohawkArchive &archive, const CardEntry &entry) {
    SiteCard card;
    card.entry = entry;
    const std::string prefix = std::string(kCommandName) + ": card " + std::to_string(entry.id) + ": ";
    const std::string commandPrefix = std::string(kCommandName) + ": ";
    setDiagnosticPrefix(prefix.c_str());
    const struct {
        bool present;
        uint32 tag;
        std::vector<byte> &bytes;
        std::string &error;
    } resources[] = {{entry.hasCard, kTagCARD, card.cardBytes, card.cardError},
                     {entry.hasHotspots, kTagHSPT, card.hotspotBytes, card.hotspotError}};
    for (const auto &resource : resources) {
        if (!resource.present)
            continue;
        ErrorTrap::run(
            [&] {
                ResourceHolder held(archive.getResource(resource.tag, entry.id));
                if (!held)
                    error("No '%s' resource with id %d", tagToString(resource.tag).c_str(), entry.id);
                resource.bytes = windowBytes(*held.stream());
                decodeResource(card, resource.tag);
            },
            &resource.error);
    }
    setDiagnosticPrefix(commandPrefix.c_str());
    summarizeCard(card);
    return card;
}

// The file in the site's folder, written whole under a temporary name and then renamed. Returns 0,
// or kExitFailure after a message.
int writePage(OutputTree &tree, const std::string &folder, const std::string &name,
              const std::string &content) {
    OutputFile out;
    if (int status = out.open(folder + name, false, &tree))
        return status;
    if (fwrite(content.data(), 1, content.size(), out.file()) != content.size())
        return out.fail(errno);
    return out.commit();
}

// The card map as dot draws it, or "" after a message when dot failed.
std::string drawMap(const std::string &dotProgram, const std::string &dot) {
    FILE *svg = tmpfile();
    if (!svg) {
        failure(std::string("cannot make a temporary file for the card map: ") + strerror(errno));
        return "";
    }
    std::string message;
    std::string drawn;
    int writeErrno = 0;
    if (!renderSvg(
            dotProgram, [&dot](FILE *in) { fwrite(dot.data(), 1, dot.size(), in); }, svg, message,
            writeErrno)) {
        failure(message + "; the index has no card map");
    } else if (writeErrno != 0) {
        failure(std::string("cannot write the card map to a temporary file: ") + strerror(writeErrno) +
                "; the index has no card map");
    } else {
        rewind(svg);
        char block[64 * 1024];
        size_t n;
        while ((n = fread(block, 1, sizeof(block), svg)) > 0)
            drawn.append(block, n);
    }
    fclose(svg);
    return drawn;
}

} // namespace

int cmd_site(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(argc, argv, {kVerboseOption, kFolderOption}, kSiteUsage, options);
    if (status != kGoOn)
        return status;
    if (options.operands.size() != 1)
        return usageError(argv[0], "site takes one ARCHIVE");
    const char *folderArgument = options.value('o');
    if (!folderArgument)
        return usageError(argv[0], "site needs -o DIR, the folder to write");
    if (*folderArgument == '\0')
        return usageError(argv[0], "DIR must not be empty");
    // Checked before anything is read, so that a second run leaves the first site as it was.
    if (pathExists(folderArgument))
        return fileFailure(folderArgument, "already exists; the site goes into a new folder");
    showTrace(options.isSet('v'));

    OpenArchive open;
    if (int opened = open.open(options.operands[0]))
        return opened;
    MohawkArchive &archive = open.archive();
    ScriptNames names;
    if (!loadScriptNames(archive, names))
        return archiveFailure("no site written: the scripts of every card refer to the name lists");

    SiteArchive about;
    about.path = options.operands[0];
    about.layout = layoutName(archive.layout());
    std::vector<CardEntry> entries = listCards(&archive);
    std::vector<SiteCard> cards;
    cards.reserve(entries.size());
    std::vector<CardEntry> decoded; // the cards the cross-reference walks: every one that did not fail
    for (const CardEntry &entry : entries) {
        cards.push_back(readCard(archive, entry));
        cards.back().card.reset();
        cards.back().hotspots.reset();
        if (!cards.back().failed())
            decoded.push_back(entry);
    }
    // Each failed card has been reported already; the cross-reference leaves them out, so that it does
    // not stop on them a second time.
    CrossReference xref = collectCrossReference(&archive, decoded, names.variables, names.externalCommands);
    struct stat info;
    if (strcmp(options.operands[0], "-") != 0 && stat(options.operands[0], &info) == 0 &&
        S_ISREG(info.st_mode))
        about.size = (uint64)info.st_size;

    SiteRenderer site(about, cards, xref);
    std::string dotProgram = findDotProgram();
    const std::string dot = site.mapDot();
    const bool mapTooLarge = !SiteRenderer::mapFits(dot);
    std::string mapSvg = dotProgram.empty() || mapTooLarge ? std::string() : drawMap(dotProgram, dot);

    // A run stopped by a write that fails or by a signal leaves no folder behind.
    OutputTree tree;
    if (int made = tree.makeDirectory(folderArgument))
        return made;
    std::string folder = folderArgument;
    if (folder.back() != '/')
        folder += '/';
    // Each page is made just before it is written, so that only one is held at a time.
    const std::pair<const char *, std::function<std::string()>> files[] = {
        {"style.css", [] { return std::string(SiteRenderer::kStylesheet); }},
        {"site.js", [] { return std::string(SiteRenderer::kScript); }},
        {"index.html", [&] { return site.indexPage(mapSvg, mapTooLarge); }},
        {"variables.html", [&] { return site.variablesPage(); }},
        {"commands.html", [&] { return site.commandsPage(); }},
        {"opcodes.html", [&] { return site.opcodesPage(); }}};
    for (const auto &file : files)
        if (int written = writePage(tree, folder, file.first, file.second()))
            return written;
    for (SiteCard &card : cards) {
        decodeCard(card);
        std::string page = site.cardPage(card);
        card.card.reset();
        card.hotspots.reset();
        if (int written = writePage(tree, folder, SiteRenderer::cardPageName(card.entry.id), page))
            return written;
    }
    tree.keep();
    for (const SiteCard &card : cards)
        if (card.failed())
            return kExitFailure;
    // A cut archive was reported when it was opened; its site is what its bytes give.
    return open.damaged() ? kExitFailure : kExitSuccess;
}

} // namespace cli
