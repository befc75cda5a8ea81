// mohawk site: the scripts of an archive as a folder of linked HTML pages (see scripts/site.h).

#include "cli/card_errors.h"
#include "cli/command.h"
#include "cli/graphviz.h"
#include "cli/output_file.h"
#include "cli/output_workers.h"
#include "cli/scripts.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "scripts/card_list.h"
#include "scripts/html.h"
#include "scripts/site.h"
#include "scripts/xref.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <utility>

namespace cli {

const char kSiteUsage[] = "Usage: mohawk site [-v] [--no-maps] ARCHIVE -o DIR\n"
                          "\n"
                          "Writes the scripts of every card as a folder of linked HTML pages: an index of\n"
                          "the archive and its cards, a page per card with its scripts in the lines of\n"
                          "'mohawk scripts', and cross-reference pages for variables, external commands\n"
                          "and opcodes. Each card's page shows the map of the card and its neighbours,\n"
                          "drawn by mohawk itself; the index shows the card map when Graphviz's dot is\n"
                          "on the PATH.\n"
                          "ARCHIVE '-' is standard input.\n"
                          "\n"
                          "  -o, --output DIR   the folder to write, which must not exist yet\n"
                          "  --no-maps          draw no map, not even with Graphviz on the PATH\n"
                          "  -v, --verbose      show the archive's directory trace on standard error\n"
                          "  -h, --help         show this help and exit\n";

namespace {

const AcceptedOption kFolderOption = {'o', true, "output", "DIR"};
const AcceptedOption kNoMapsOption = {'M', false, "no-maps", nullptr};
const unsigned long kMaxSiteThreads = 64;

// The whole window, as far as the archive holds it: read in blocks of at most a MiB, as the size that
// a damaged archive states can be more than its file holds.
std::vector<byte> windowBytes(Common::SeekableSubReadStream &window) {
    const uint32 kMaxBlock = 1 << 20;
    std::vector<byte> bytes;
    for (;;) {
        size_t used = bytes.size();
        uint32 block = (uint32)std::min<uint64>(std::max<int64>(window.size() - window.pos(), 1), kMaxBlock);
        bytes.resize(used + block);
        uint32 n = window.read(bytes.data() + used, block);
        bytes.resize(used + n);
        if (n < block)
            return bytes;
    }
}

// Reads the bytes of a card's resources for its page, each under a trap: one that error() stops keeps
// the message and the other one is still read. The cross-reference has reported every error
// already, so the messages go nowhere here.
void readCard(MohawkArchive &archive, SiteCard &card) {
    const CardEntry &entry = card.entry;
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
                ResourceHolder held(archive.getIndexedResource(resource.tag, entry.id));
                if (!held)
                    error("No '%s' resource with id %d", tagToString(resource.tag).c_str(), entry.id);
                resource.bytes = windowBytes(*held.stream());
            },
            &resource.error);
    }
}

// Writes one file of the site's folder through `write`, on a worker; the tree removes it with the
// folder unless the whole site is written. Returns 0, or kExitFailure after a message.
int writePage(OutputWorkers &workers, const std::string &folder, const std::string &name,
              std::function<void(Html &)> write) {
    return workers.write(folder + name, [write = std::move(write)](FILE *file) {
        // Html writes in blocks of its own: the stream passes them on as they come, with no buffer
        // of its own to allocate (nor the look at the file that sizes it).
        setvbuf(file, nullptr, _IONBF, 0);
        Html html(file);
        write(html);
        return html.finish();
    });
}

// The first SVG document that dot draws from the DOT that `writeDot` writes, up to its line
// "</svg>", into `svg`. The picture is kept in memory, as the index takes it whole (the map's size
// is bounded); no temporary file of ours stands where a full disk could cut it. Returns 0, or
// kExitFailure after a message: a site whose map could not be drawn is not written.
int drawSvg(const std::string &dotProgram, const std::function<void(FILE *)> &writeDot, std::string &svg) {
    char *drawn = nullptr;
    size_t size = 0;
    FILE *picture = open_memstream(&drawn, &size);
    if (!picture)
        return failure(std::string("no site written: cannot draw the card map: ") + strerror(errno));
    std::string message;
    int writeErrno = 0;
    const bool ran = renderSvg(dotProgram, writeDot, picture, message, writeErrno);
    if (ran && writeErrno == 0 && fflush(picture) != 0)
        writeErrno = errno;
    fclose(picture);
    std::string whole(drawn ? drawn : "", drawn ? size : 0);
    free(drawn);
    if (!ran)
        return failure(message + "; no site written");
    if (writeErrno != 0)
        return failure(std::string("no site written: cannot keep the card map: ") + strerror(writeErrno));
    // What follows the document's last line (a second graph's picture) is not the index's.
    size_t close = whole.compare(0, 6, "</svg>") == 0 ? 0 : whole.find("\n</svg>");
    if (close != std::string::npos) {
        size_t lineEnd = whole.find('\n', close + 1);
        if (lineEnd != std::string::npos)
            whole.resize(lineEnd + 1);
    }
    svg = std::move(whole);
    return 0;
}

// The number of threads that write the pages: MOHAWK_SITE_THREADS when it is set, else 0 (the
// workers' default). The pages are the same whatever the number. Returns 0, or kExitFailure after a
// message.
int siteThreads(unsigned &threads) {
    const char *text = getenv("MOHAWK_SITE_THREADS");
    if (!text || !*text)
        return 0;
    char *end;
    errno = 0;
    unsigned long value = strtoul(text, &end, 10);
    if (*end != '\0' || errno != 0 || !isdigit((unsigned char)*text) || value < 1 || value > kMaxSiteThreads)
        return failure(std::string("MOHAWK_SITE_THREADS must be a number from 1 to ") +
                       std::to_string(kMaxSiteThreads) + ", not '" + text + "'");
    threads = (unsigned)value;
    return 0;
}

} // namespace

int cmd_site(int argc, char **argv) {
    ParsedOptions options;
    int status =
        parseOptions(argc, argv, {kVerboseOption, kFolderOption, kNoMapsOption}, kSiteUsage, options);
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
    unsigned threads = 0;
    if (int chosen = siteThreads(threads))
        return chosen;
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
    struct stat info;
    if (strcmp(options.operands[0], "-") != 0 && stat(options.operands[0], &info) == 0 &&
        S_ISREG(info.st_mode))
        about.size = (uint64)info.st_size;
    std::vector<CardEntry> entries = listCards(&archive);
    // The cross-reference reads every card first: the card pages link to its entries and show the
    // cards that lead to them. It reports each card that cannot be decoded and leaves it out.
    std::string cardPrefix; // the diagnostics keep the pointer, not a copy
    CrossReference xref =
        collectCrossReference(&archive, entries, names.variables, names.externalCommands, [&](uint16 card) {
            cardPrefix = archivePrefix() + "card " + std::to_string(card) + ": ";
            setDiagnosticPrefix(cardPrefix.c_str());
        });
    setDiagnosticPrefix(archivePrefix().c_str());
    std::vector<SiteCard> cards(entries.size());
    for (size_t i = 0; i < entries.size(); i++)
        cards[i].entry = entries[i];
    SiteRenderer site(about, cards, xref);

    typedef SiteRenderer::MapState MapState;
    const bool maps = !options.isSet('M');
    const std::string dotProgram = maps ? findDotProgram() : std::string();
    // The index's map: with more cards than the map may have nodes, its DOT is not made at all.
    MapState indexMap = !maps ? MapState::kLeftOut : MapState::kNoGraphviz;
    std::string mapSvg;
    if (maps && (cards.size() > SiteRenderer::kMaxMapNodes || !SiteRenderer::mapFits(site.mapDot()))) {
        indexMap = MapState::kTooLarge;
    } else if (!dotProgram.empty()) {
        const std::string dot = site.mapDot();
        if (int drawn = drawSvg(
                dotProgram, [&dot](FILE *in) { fwrite(dot.data(), 1, dot.size(), in); }, mapSvg))
            return drawn;
        indexMap = MapState::kDrawn;
    }
    // A run stopped by a write that fails or by a signal leaves no folder behind.
    OutputTree tree;
    if (int made = tree.makeDirectory(folderArgument))
        return made;
    std::string folder = folderArgument;
    if (folder.back() != '/')
        folder += '/';
    // Each card is read again for its page and let go after it, so that memory holds the few whose
    // pages are in flight; what its reading says was said the first time. The pages are made and
    // written by the workers, each card's by one of them.
    OutputWorkers workers(tree, threads);
    {
        const MessagesSilenced quiet;
        for (SiteCard &card : cards) {
            readCard(archive, card);
            int written = writePage(workers, folder, SiteRenderer::cardPageName(card.entry.id),
                                    [&site, &card, maps](Html &html) {
                                        site.cardPage(html, card, maps);
                                        card.cardBytes = std::vector<byte>();
                                        card.hotspotBytes = std::vector<byte>();
                                    });
            if (written)
                return written;
        }
    }
    // The index and the opcode page read the summaries that the card pages filled in.
    if (int written = workers.finish())
        return written;
    const bool failed =
        std::any_of(cards.begin(), cards.end(), [](const SiteCard &card) { return card.failed(); });

    const std::pair<std::string, std::function<void(Html &)>> files[] = {
        {"style.css", [](Html &html) { html.raw(SiteRenderer::kStylesheet); }},
        {"site.js", [](Html &html) { html.raw(SiteRenderer::kScript); }},
        {"search.js", [&](Html &html) { site.searchIndex(html); }},
        {"index.html", [&](Html &html) { site.indexPage(html, indexMap, mapSvg); }},
        {"variables.html", [&](Html &html) { site.variablesPage(html); }},
        {"commands.html", [&](Html &html) { site.commandsPage(html); }},
        {"opcodes.html", [&](Html &html) { site.opcodesPage(html); }},
        {"findings.html", [&](Html &html) { site.findingsPage(html); }}};
    for (const auto &file : files)
        if (int written = writePage(workers, folder, file.first, file.second))
            return written;
    for (uint16 variable : site.variableEntries())
        if (int written = writePage(workers, folder, SiteRenderer::variablePageName(variable),
                                    [&site, variable](Html &html) { site.variablePage(html, variable); }))
            return written;
    for (uint16 command : site.commandEntries())
        if (int written = writePage(workers, folder, SiteRenderer::commandPageName(command),
                                    [&site, command](Html &html) { site.commandPage(html, command); }))
            return written;
    for (const auto &opcode : xref.opcodes)
        if (int written = writePage(workers, folder, SiteRenderer::opcodePageName(opcode.first),
                                    [&site, &opcode](Html &html) { site.opcodePage(html, opcode.first); }))
            return written;
    if (int written = workers.finish())
        return written;
    tree.keep();
    // A cut archive was reported when it was opened; its site is what its bytes give.
    return failed || !xref.failures.empty() || open.damaged() ? kExitFailure : kExitSuccess;
}

extern const Subcommand kSiteCommand = {"site", cmd_site, kSiteUsage,
                                        "write the scripts as a folder of linked HTML pages"};

} // namespace cli
