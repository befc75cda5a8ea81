#ifndef ENGINES_MOHAWK_LAYOUTS_H
#define ENGINES_MOHAWK_LAYOUTS_H

// The table of the archive layouts: one row per layout, which everything that tells layouts apart
// reads: the enumeration ArchiveLayout, the detection (createArchive), the writer's checks and its
// dispatch, the names shown to people (layoutName) and typed by them (`mohawk pack --layout`), and
// the front header's mohawk::Layout.
//
// A row gives, in this order:
//   enumerator   the layout's ArchiveLayout
//   option       its name on the command line, as `--layout` takes it
//   name         its name for people, as `mohawk list` shows it and messages name it
//   names        whether it holds resource names
//   flags        whether it holds the flags byte (MHWK's: size bits in the low three bits)
//   told         how detection tells it: by a signature, or by plausibility alone (DetectedBy)
//   detect       its test of a stream's first bytes (Detection), in its reader's file
//   reader       a new, unopened reader of it, in its reader's file
//   place        its writer's placing of a directory, in its writer's file
//   write        its writer's writing of a placed directory, in its writer's file
// Detection tries the rows told by a signature first and those told by plausibility after them,
// each group in the order of the rows. A new row goes last: a row's place is its number, which the
// front header's mohawk::Layout gives to programs built against it.
//
// The two Old Mohawk variants are two rows with one reader, which tells them apart again.

#include "common/types.h"

#include <cstddef>
#include <initializer_list>
#include <string>

namespace Common {
class SeekableReadStream;
}
class MohawkArchive;
struct ArchiveDirectory;
struct ArchivePlacement;
struct WriteProblem;
class ArchiveOutput;

#define MOHAWK_LAYOUT_ROWS(ROW)                                                                              \
    ROW(kMohawk, "mhwk", "Mohawk (MHWK/RSRC)", true, true, kSignature, detectMohawkArchive,                  \
        newMohawkArchive, placeMohawkArchive, writeMohawkArchive)                                            \
    ROW(kOldMohawkMacintosh, "old-mac", "Old Mohawk (Macintosh)", false, false, kSignature,                  \
        detectOldMohawkMacintoshArchive, newOldMohawkArchive, placeOldMohawkMacintoshArchive,                \
        writeOldMohawkMacintoshArchive)                                                                      \
    ROW(kOldMohawkWindows, "old-win", "Old Mohawk (Windows)", false, false, kSignature,                      \
        detectOldMohawkWindowsArchive, newOldMohawkArchive, placeOldMohawkWindowsArchive,                    \
        writeOldMohawkWindowsArchive)                                                                        \
    ROW(kCSWorldDeluxe, "csworld", "CSWorld Deluxe", false, false, kPlausibility,                            \
        detectCSWorldDeluxeArchive, newCSWorldDeluxeArchive, placeCSWorldDeluxeArchive,                      \
        writeCSWorldDeluxeArchive)

// The layouts of the family; a reader names the one it reads.
enum class ArchiveLayout {
#define MOHAWK_LAYOUT_ENUMERATOR(enumerator, ...) enumerator,
    MOHAWK_LAYOUT_ROWS(MOHAWK_LAYOUT_ENUMERATOR)
#undef MOHAWK_LAYOUT_ENUMERATOR
};

// How detection tells a layout: by a signature (tried first), or by the plausibility of its tables
// alone (tried when no signature matched).
enum class DetectedBy { kSignature, kPlausibility };

// What a layout's test makes of the first bytes of a stream, read from where the stream stands.
enum class Detection {
    kNotThis, // not this layout: the next row is tried
    kThis,    // this layout
    // The stream opens with this layout's signature and yet is not of it: it is of no known layout,
    // and no later row is tried (an MHWK tag without RSRC behind it).
    kNone,
};

// Each row's functions.
#define MOHAWK_LAYOUT_FUNCTIONS(enumerator, option, name, names, flags, told, detect, reader, place, write)  \
    Detection detect(Common::SeekableReadStream &stream);                                                    \
    MohawkArchive *reader();                                                                                 \
    bool place(const ArchiveDirectory &directory, ArchivePlacement &placement, WriteProblem &problem);       \
    void write(const ArchiveDirectory &directory, const ArchivePlacement &placement, ArchiveOutput &out);
MOHAWK_LAYOUT_ROWS(MOHAWK_LAYOUT_FUNCTIONS)
#undef MOHAWK_LAYOUT_FUNCTIONS

struct LayoutRow {
    ArchiveLayout layout;
    const char *option;
    const char *name;
    bool holdsNames;
    bool holdsFlags;
    DetectedBy detectedBy;
    Detection (*detect)(Common::SeekableReadStream &stream);
    MohawkArchive *(*newReader)();
    bool (*place)(const ArchiveDirectory &directory, ArchivePlacement &placement, WriteProblem &problem);
    void (*write)(const ArchiveDirectory &directory, const ArchivePlacement &placement, ArchiveOutput &out);
};

#define MOHAWK_LAYOUT_ENUMERATOR(enumerator, ...) ArchiveLayout::enumerator,
const size_t kLayoutCount =
    std::initializer_list<ArchiveLayout>{MOHAWK_LAYOUT_ROWS(MOHAWK_LAYOUT_ENUMERATOR)}.size();
#undef MOHAWK_LAYOUT_ENUMERATOR

// The rows, in the order of ArchiveLayout.
extern const LayoutRow kLayoutRows[kLayoutCount];

const LayoutRow &layoutRow(ArchiveLayout layout);
// The row whose option is `option`, or null.
const LayoutRow *findLayoutOption(const std::string &option);

#endif
