#ifndef TOOL_NAME_LIST_H
#define TOOL_NAME_LIST_H

// The name lists that scripts refer to by number: NAME resource 3 holds the external-command names,
// NAME resource 4 the variable names. Entry i of a list is the name with number i.

#include "common/array.h"
#include "common/str.h"
#include "common/types.h"

class MohawkArchive;
namespace Common {
class SeekableSubReadStream;
} // namespace Common

typedef Array<String> NameList;

enum : uint16 {
    kExternalCommandNamesId = 3,
    kVariableNamesId = 4,
};

// How many name bytes beyond the resource's own size one list may hold.
enum : uint32 { kNameBytesSlack = 65536 };

// Reads NAME resource `id` of the archive into a list with one entry per stored offset.
//
// Offsets may repeat: an offset read before gives a copy of its name at no cost. Damaged resources: a
// missing resource draws a warning and gives an empty list; offsets past the end and a count larger
// than the data read zeros, so they give empty names. Because many distinct offsets can point into one
// long run of bytes without a zero, the name bytes read at distinct offsets may not exceed the
// resource's size + kNameBytesSlack; past that the load stops through error().
NameList loadNameList(MohawkArchive *archive, uint16 id);

// The same from the window of NAME resource `id` (read from its start). `ranPastEnd`, when given,
// is set to whether the count or an offset reached past the end of the data.
NameList readNameList(Common::SeekableSubReadStream *window, uint16 id, bool *ranPastEnd = nullptr);

#endif
