#ifndef TOOL_TAG_TEXT_H
#define TOOL_TAG_TEXT_H

// The resource tag as a person types it on a command line; shared by both commands.

#include "common/types.h"

// The first four bytes of the text, the first one most significant. A shorter text gives zero bytes
// past its end, which no stored tag of the tools has, and no byte past the end of the text is read.
uint32 tagFromText(const char *text);

#endif
