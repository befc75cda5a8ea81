#ifndef MOHAWK_MOHAWK_H
#define MOHAWK_MOHAWK_H

// The library for programs that embed it: open a Mohawk resource archive of any layout from a path
// or from bytes, list and read its resources, and get its scripts as the text mohawk-scripts prints,
// as decoded values and as the cross-reference mohawk xref prints.
//
// Everything is in the namespace `mohawk`; this header brings no other names, and includes only the
// standard library. Errors come back to the caller as a mohawk::Error, whose what() is the message
// the commands print after "ERROR: " (a damaged archive: "Resource directory is damaged"); they never
// end the process and never write to standard error. Warnings go to the archive's warning callback,
// or else into its warnings() list. The directory trace is off unless a FILE is given for it.
//
// An Archive may be used from several threads: its calls take turns. Separate archives work in
// parallel.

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

struct Options {
    // Called with each warning's message (as the commands print it after "WARNING: "). Without one,
    // the messages are kept in Archive::warnings().
    std::function<void(const std::string &message)> onWarning;
    // Where the directory trace ("DEBUG: ...!" lines) goes; null (the default) leaves it out.
    FILE *trace = nullptr;
};

class Archive {
public:
    // The file at `path`, its layout detected from its first bytes. Throws Error when the file cannot
    // be opened ("cannot open 'x': <reason>"), is of no known layout ("'x' is not a Mohawk archive of
    // any known layout") or its directory is damaged. The file stays open while the Archive lives.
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

    // The MD5 digest of the whole archive, as 32 lowercase hex digits.
    std::string md5() const;

    // The warnings kept since the archive was opened, when Options::onWarning is not set.
    std::vector<std::string> warnings() const;

private:
    struct State;
    explicit Archive(std::unique_ptr<State> state);
    std::unique_ptr<State> _state;
};

} // namespace mohawk

#endif
