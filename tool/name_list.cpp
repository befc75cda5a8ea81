#include "tool/name_list.h"

#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"

#include <cstdio>
#include <unordered_map>
#include <vector>

NameList loadNameList(MohawkArchive *archive, uint16 id) {
    NameList names;
    // Held here so that an error() that unwinds frees the window too.
    ResourceHolder resource(archive->getResource(kTagNAME, id));
    if (!resource) {
        warning("No 'NAME' resource with id %d", id);
        return names;
    }
    Common::SeekableSubReadStream *stream = resource.stream();

    // Layout: count, one offset per name, a second table of the same length that nothing uses, then
    // the zero-terminated names, which the offsets count from.
    uint16 count = stream->readU16BE();
    std::vector<uint16> offsets(count);
    for (uint16 &offset : offsets)
        offset = stream->readU16BE();
    stream->seek(2 * (int32)count, SEEK_CUR);
    int32 stringsStart = stream->pos();

    // Only names at offsets not read before cost bytes of the budget: an offset read again takes a
    // copy of its name, which shares the name's storage.
    std::unordered_map<uint16, String> known;
    const uint64 byteBudget = (uint64)stream->size() + kNameBytesSlack;
    uint64 bytesSpent = 0;
    for (uint16 offset : offsets) {
        auto it = known.find(offset);
        if (it != known.end()) {
            names.push_back(it->second);
            continue;
        }
        stream->seek(stringsStart + offset, SEEK_SET);
        String name;
        // A read past the end gives a zero byte, so every name ends at the latest with the resource.
        for (byte c = stream->readU8(); c != 0; c = stream->readU8()) {
            if (++bytesSpent > byteBudget)
                error("'NAME' resource %d is damaged", id);
            name += (char)c;
        }
        known.emplace(offset, name);
        names.push_back(name);
    }
    return names;
}
