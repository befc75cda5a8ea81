#ifndef MOHAWK_MOHAWK_H
#define MOHAWK_MOHAWK_H

// The library for programs that embed it: open a Mohawk resource archive of any layout from a path
// or from bytes, list and read its resources, and get its scripts as the text mohawk-scripts prints,
// as decoded values and as the cross-reference that mohawk xref prints; and write a new archive of
// any layout from a list of resources.
//
// Everything is in the namespace `mohawk`; this header brings no other names, and includes only the
// standard library and the scripts model beside it (model/scripts.h), which includes only the
// standard library. Errors come back to the caller as a mohawk::Error, whose what() is the message
// the commands print after "ERROR: " (a damaged archive: "Resource directory is damaged"); they never
// end the process and never write to standard error. Warnings go to the archive's warning callback,
// or else into its warnings() list. The directory trace is off unless a FILE is given for it.
//
// An Archive may be used from several threads: its calls take turns. Separate archives work in
// parallel.

#include "model/scripts.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mohawk {

// A condition the library cannot go on from: an archive that cannot be opened or read, a resource
// that is not there, a script that nests too deep. what() is the message as the commands print it.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string &message) : std::runtime_error(message) {}
};

// The layouts, numbered as the library's table of layouts numbers them (a new layout takes the next
// number, so these never change): a layout of the table that has no enumerator here is
// Layout(its number), which the functions below take and give as well.
enum class Layout {
    Mohawk,             // MHWK/RSRC
    OldMohawkMacintosh, // Old Mohawk, big-endian
    OldMohawkWindows,   // Old Mohawk, little-endian
    CSWorldDeluxe,
};

// "Mohawk (MHWK/RSRC)", "Old Mohawk (Macintosh)", "Old Mohawk (Windows)", "CSWorld Deluxe".
std::string layoutName(Layout layout);

// One resource of the directory.
struct Resource {
    std::string tag; // its four characters, as stored (see tagText for display)
    uint16_t id = 0;
    std::string name; // empty when the layout or the row has none
    uint8_t flags = 0;
    uint32_t size = 0; // bytes of data
};

// The four characters of a tag with every byte outside 0x20 to 0x7E shown as a full stop.
std::string tagText(const std::string &tag);

// The decoded scripts of a CARD or HSPT resource (CardScripts, HotspotScripts, with their lists,
// commands and cases) are the types of model/scripts.h, included above.

// The name the script text gives an opcode ("drawBitmap"), or "opcode_<n>" for one without a name.
std::string opcodeName(uint16_t opcode);

// The cross-reference of all scripts of an archive, as mohawk xref builds it. A place is where a
// command stands: the card, the hotspot's number (from 0; none for the card's own scripts), the
// script's type, and the branch cases taken from the script down to the command, outermost first.
struct CaseStep {
    uint16_t variable = 0;
    uint16_t value = 0; // Case::kDefault for the default case
};
struct Place {
    uint16_t card = 0;
    std::optional<uint16_t> hotspot;
    uint16_t scriptType = 0;
    std::vector<CaseStep> cases;
};
struct VariableUse {
    enum class Kind { Assignment, Increment, Switch };
    Kind kind = Kind::Assignment;
    uint16_t variable = 0;
    uint16_t value = 0;               // Assignment, Increment
    std::vector<uint16_t> caseValues; // Switch, in stored order
    Place place;
};
struct ExternalCall {
    uint16_t command = 0;
    std::vector<uint16_t> arguments;
    Place place;
};
struct OpcodeUse {
    uint16_t opcode = 0;
    uint32_t uses = 0;
    uint32_t cards = 0; // distinct cards whose CARD or HSPT scripts use it
};
// A switchCard (2) or changeStack (27) command.
struct CardLink {
    uint16_t opcode = 0;
    std::vector<uint16_t> arguments;
    std::optional<uint16_t> targetCard; // switchCard's first argument
    Place place;
};
struct Card {
    uint16_t id = 0;
    std::string name; // of its CARD resource, empty without one
    bool hasCard = false;
    bool hasHotspots = false;
};
// A resource whose decoding stopped (nesting too deep): it adds nothing, the others are still read.
struct CardFailure {
    uint16_t card = 0;
    std::string message;
};
struct CrossReference {
    std::vector<std::string> variableNames;        // NAME 4, entry i naming variable i
    std::vector<std::string> externalCommandNames; // NAME 3
    std::vector<Card> cards;                       // ascending id
    std::vector<VariableUse> variableUses;         // by variable, then in script order
    std::vector<ExternalCall> externalCalls;       // by command, then in script order
    std::vector<OpcodeUse> opcodes;                // ascending opcode, every opcode used
    std::vector<CardLink> links;                   // in script order
    std::vector<CardFailure> failures;             // ascending card
    std::string text;                              // the text that mohawk xref prints
};

// What the scripts of a title leave broken, unreachable or unused, as `mohawk lint` finds it: the
// README lists every code with what it finds and what it assumes.
struct Finding {
    std::string code;              // "missing-card", "unset-variable", ...
    std::string severity;          // "error", "warning" or "note"
    size_t archive = 0;            // the index of its archive among those given to lint()
    std::optional<uint16_t> card;  // none for a finding about an archive as a whole
    std::optional<Place> place;    // where the command stands, for a finding about one
    uint32_t line = 0;             // and its line among its card's lines (the first "Stream Type" line is 1)
    std::string message;           // as the command prints it after the code
    std::vector<uint32_t> numbers; // the numbers involved: the card, the variable and value, the opcode
};
struct LintOptions {
    std::vector<uint16_t> startCards; // the cards a player starts from (--start)
    std::vector<std::string> ignore;  // codes left out (--ignore); an unknown one throws Error
};

// A problem that `mohawk check` reports: a cut archive, a directory row that locates no data, a
// resource that stands twice, ends early or lies out of reach, data that two resources share or
// overlap in, scripts or names that cannot be decoded.
struct ResourceKey {
    std::string tag; // its four characters, as stored
    uint16_t id = 0;
};
struct Problem {
    std::string kind;                   // as `mohawk check --json` names it: "cut_short", "script"...
    std::string message;                // as the command prints it after "ARCHIVE: "
    std::optional<uint16_t> card;       // the card, for a problem of a card's scripts
    std::vector<ResourceKey> resources; // the resources it is about, none for the archive's own
};

struct Options {
    // Called with each warning's message (as the commands print it after "WARNING: "). Without one,
    // the messages are kept in Archive::warnings().
    std::function<void(const std::string &message)> onWarning;
    // Where the directory trace ("DEBUG: ...!" lines) goes; null (the default) leaves it out.
    FILE *trace = nullptr;
};

// The MD5 digest of the first `length` bytes of the file at `path` (of the whole file when 0), as
// 32 lowercase hex digits. Throws Error ("md5_file couldn't open 'x'", "md5_file couldn't read
// 'x'") when the file cannot be opened or read.
std::string md5File(const std::string &path, uint64_t length = 0);

class Archive {
public:
    // The file at `path`, its layout detected from its first bytes. Throws Error when the file cannot
    // be opened ("cannot open 'x': <reason>"), is of no known layout ("'x' is not a Mohawk archive of
    // any known layout") or its directory is damaged. The file stays open while the Archive lives.
    // An archive cut short (its header or directory states more bytes than the file holds) opens
    // with what it holds, and a warning says what is missing as the commands word it ("cut short:
    // 532 of the 632 bytes its header states are missing"); lint() then reports it as damaged.
    static Archive open(const std::string &path, const Options &options = Options());
    // The same for an archive in memory; the bytes are copied. `name` stands for the path in messages.
    static Archive fromBytes(const void *data, size_t size, const Options &options = Options(),
                             const std::string &name = "the bytes");

    Archive(Archive &&other) noexcept;
    Archive &operator=(Archive &&other) noexcept;
    ~Archive();

    Layout layout() const;
    // Every resource of the directory, in its order, read once when the archive was opened.
    const std::vector<Resource> &resources() const;
    // The first resource with this tag and id, or null.
    const Resource *find(const std::string &tag, uint16_t id) const;
    // The data of that resource, read whole; each call reads afresh, whatever was read before.
    // Throws Error ("No 'CARD' resource with id 5") when there is none.
    std::vector<uint8_t> read(const std::string &tag, uint16_t id) const;

    // What `mohawk-scripts ARCHIVE TAG ID` writes on standard output: for CARD and HSPT the banner
    // and the scripts, for any other tag its one line. Throws Error where that command stops with
    // "ERROR: ...!" (no such resource, nesting too deep, damaged name lists).
    std::string scriptText(const std::string &tag, uint16_t id) const;

    // The decoded scripts of CARD or HSPT resource `id`. Throws Error when there is none or its
    // branches nest too deep (so the `error` of what they return is always empty).
    CardScripts cardScripts(uint16_t id) const;
    HotspotScripts hotspotScripts(uint16_t id) const;

    // The cross-reference of every card's scripts. Throws Error when the name lists are damaged.
    CrossReference crossReference() const;

    // The names the scripts refer to by number: NAME resource 4 (variables) and 3 (external
    // commands), entry i naming number i; empty, with a warning, when the archive has no such
    // resource. Throws Error when it is damaged.
    std::vector<std::string> variableNames() const;
    std::vector<std::string> externalCommandNames() const;

    // The MD5 digest of the whole archive, as 32 lowercase hex digits.
    std::string md5() const;

    // What `mohawk check ARCHIVE` reports, in its order: it reads the whole archive (the directory
    // and the bytes of every resource) and decodes every CARD, HSPT and NAME resource. Empty for an
    // archive without a problem.
    std::vector<Problem> check() const;

    // The warnings kept since the archive was opened, when Options::onWarning is not set.
    std::vector<std::string> warnings() const;

private:
    friend std::vector<Finding> lint(const std::vector<const Archive *> &title, const LintOptions &options);
    struct State;
    explicit Archive(std::unique_ptr<State> state);
    std::unique_ptr<State> _state;
};

// The findings of `mohawk lint` over the archives of one title (its stacks), which are read together:
// variables and external commands are matched across them by name. In archive order, then by card,
// then in script order. Throws Error when a name list is damaged or a code of `options.ignore` is
// unknown. An archive's cards whose scripts cannot be read in full are findings (damaged-resource).
std::vector<Finding> lint(const std::vector<const Archive *> &title,
                          const LintOptions &options = LintOptions());

// One resource of an archive to write.
struct NewResource {
    std::string tag; // its four characters, as stored
    uint16_t id = 0;
    std::string name; // none when empty; only the MHWK layout holds names
    // The MHWK flags byte; its low three bits are size bits there and come from the size (a tMOV
    // keeps the byte whole). The other layouts hold no flags.
    uint8_t flags = 0;
    std::vector<uint8_t> data;
};

struct WriteOptions {
    // In a layout without names (or flags), leave them out instead of refusing the resource.
    bool dropNames = false;
    bool dropFlags = false;
};

// The bytes of an archive of `layout` holding the resources: one type per tag, in the order the tags
// are first used, each with its resources in the order given. The archive is read back with the
// reader of its layout and compared resource by resource before it is returned. Throws Error with
// the reason when the layout cannot hold them ("resource 'CARD' 1 has a name, and the Old Mohawk
// (Windows) layout holds none", "resource 'CARD' 1 is given twice; ...", a size past the layout's
// size field, directory tables past the 16-bit offsets that reach them).
std::vector<uint8_t> writeArchive(Layout layout, const std::vector<NewResource> &resources,
                                  const WriteOptions &options = WriteOptions());

} // namespace mohawk

#endif
