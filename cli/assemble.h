#ifndef CLI_ASSEMBLE_H
#define CLI_ASSEMBLE_H

// The work of `mohawk assemble`, for the subcommand and for `mohawk replace --scripts`: the bytes of
// the CARD and HSPT resources that a JSON document of `mohawk scripts --json` holds (see
// scripts/script_document.h for what the document may say).

#include "common/types.h"

#include <vector>

namespace cli {

struct AssembledResource {
    uint32 tag; // kTagCARD or kTagHSPT
    uint16 id;
    std::vector<byte> bytes;
};

// Reads the whole document at `path` ("-": standard input) and encodes its resources, in the order
// of the document. Returns 0, or kExitFailure after a message naming the document (and, in a build
// without the JSON reader, saying what it needs).
int assembleScripts(const char *path, std::vector<AssembledResource> &resources);

} // namespace cli

#endif
