#ifndef SCRIPTS_ARCHIVE_CHECK_H
#define SCRIPTS_ARCHIVE_CHECK_H

// What `mohawk check` finds in an archive: it reads the whole of it (the directory and the bytes of
// every resource) and decodes every CARD, HSPT and NAME resource, and reports every problem it finds.
// The command prints the problems; the front header returns them.
//
// Each problem is found by the code that the other commands use on the same data: the directory's
// extent as opening reports a cut archive, the bytes the file holds of a resource as list marks them,
// the script reader with the rule of the JSON form, the name-list reader of the dump. The work stays
// in proportion to the file however its directory is damaged: every byte of data is read once, and
// a tag and id is decoded once.

#include "common/types.h"
#include "engines/mohawk/archive.h"

#include <string>
#include <vector>

// The largest position a window can reach in the file: data beyond it cannot be read.
constexpr uint64 kReachableBytes = 0x7FFFFFFF;

// What the directory shows of a file cut short, as the messages word it, or "" when it shows nothing:
// the header states more bytes than the file holds ("cut short: 332 of the 632 bytes its header
// states are missing"); a directory table or a name runs past the end of the file ("the resource
// directory runs past the end of the file (300 bytes)"); resources whose data runs past its end
// ("cut short: 2 resources run past the end of the file").
std::string statedLengthShortfall(const MohawkArchive::Extent &extent);
std::string directoryShortfall(const MohawkArchive::Extent &extent);
std::string resourcesPastEnd(uint32 count);

// A resource a problem is about.
struct CheckedResource {
    uint32 tag;
    uint16 id;
};

struct CheckProblem {
    const char *kind; // the JSON's name for it: "cut_short", "script", "names", "overlap"...
    std::string message;
    std::vector<CheckedResource> resources; // the resources it is about, none for the archive's own
    bool aboutCard = false;                 // a script problem, of card `resources[0].id`
};

// Where the problems go as they are found, and the totals of the archive.
class CheckReport {
public:
    virtual ~CheckReport() = default;
    virtual void add(const CheckProblem &problem) = 0;

    uint64 resources = 0;
    uint64 bytes = 0; // the sizes the directory states, added up
};

// Checks the archive that `archive` has just opened (its walk not begun) on `stream`: the shortfalls
// of its extent, then every resource of the walk, then the data they share.
void checkArchive(MohawkArchive &archive, Common::SeekableReadStream *stream, CheckReport &report);

#endif
