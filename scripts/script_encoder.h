#ifndef SCRIPTS_SCRIPT_ENCODER_H
#define SCRIPTS_SCRIPT_ENCODER_H

// The bytes of a CARD or HSPT resource written back from its decoded scripts (scripts/script_model.h):
// every word the model holds, in the order the resource stores them, big-endian, then the trailing
// bytes. A field or list that the model leaves out (the data ended before it) writes nothing, so a
// resource decoded from any bytes is written back as exactly those bytes.

#include "common/types.h"
#include "scripts/script_model.h"

#include <vector>

std::vector<byte> encodeCardScripts(const CardScripts &card);
std::vector<byte> encodeHotspotScripts(const HotspotScripts &hotspots);

#endif
