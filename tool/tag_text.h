#ifndef TOOL_TAG_TEXT_H
#define TOOL_TAG_TEXT_H

// The resource tag as a person types it on a command line, and tags and names as they are typed back;
// shared by both commands.

#include "common/types.h"

#include <cstddef>
#include <string>

// The first four bytes of the text, the first one most significant. A shorter text gives zero bytes
// past its end, which no stored tag of the tools has, and no byte past the end of the text is read.
uint32 tagFromText(const char *text);

// The bytes of tags and names as they are typed back, one line each: printable bytes (0x20 to 0x7E) as
// themselves except the backslash, `\\` for it, `\xHH` (uppercase hex) for every other byte.
void appendEscaped(std::string &out, byte b);
std::string escapeBytes(const char *data, size_t size);
// The tag's bytes as they are typed back (escapeBytes).
std::string escapeTag(uint32 tag);
// "resource '<TAG>' <ID>", the tag as escapeTag prints it: how messages name a resource.
std::string resourceLabel(uint32 tag, uint32 id);
// "<label> ends early: the archive holds <held> of its <size> bytes".
std::string endsEarly(const std::string &label, uint64 held, uint64 size);
// The value of a hexadecimal digit of either case, or -1.
int hexDigit(char c);

#endif
