#include "tool/name_list.h"

#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"

#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {

const uint32 kNameBlockSize = 64 * 1024;

} // namespace

NameList loadNameList(MohawkArchive *archive, uint16 id) {
    // Held here so that an error() that unwinds frees the window too.
    ResourceHolder resource(archive->getResource(kTagNAME, id));
    if (!resource) {
        warning("No 'NAME' resource with id %d", id);
        return NameList();
    }
    return readNameList(resource.stream(), id);
}

NameList readNameList(Common::SeekableSubReadStream *window, uint16 id, bool *ranPastEnd) {
    NameList names;
    // The names are read a byte at a time at offsets in any order: through blocks held in memory.
    Common::BufferedReadStream buffered(
        window, Common::BufferedReadStream::blockSizeFor((uint32)window->size(), kNameBlockSize));
    Common::BufferedReadStream *stream = &buffered;

    // Layout: count, one offset per name, a second table of the same length that nothing uses, then
    // the zero-terminated names, which the offsets count from.
    uint16 count = stream->readU16BE();
    // The offset table in one read: a damaged count asks for up to 65,535 of them from a few bytes.
    // Bytes past the end of the data read as zeros, as they do one at a time.
    std::vector<byte> table(2 * (size_t)count, 0);
    stream->read(table.data(), (uint32)table.size());
    std::vector<uint16> offsets(count);
    for (size_t i = 0; i < count; i++)
        offsets[i] = (uint16)(table[2 * i] << 8 | table[2 * i + 1]);
    stream->seek(2 * (int32)count, SEEK_CUR);
    int32 stringsStart = stream->pos();

    // Only names at offsets not read before cost bytes of the budget: an offset read again takes a
    // copy of its name, which shares the name's storage.
    std::unordered_map<uint16, String> known;
    names.reserve(count);
    const uint64 byteBudget = (uint64)stream->size() + kNameBytesSlack;
    uint64 bytesSpent = 0;
    // A count far beyond the data gives long runs of offset 0: the run takes the previous name (its
    // entry in `known`, whose nodes stay where they are) without a lookup.
    const String *previous = nullptr;
    uint16 previousOffset = 0;
    for (uint16 offset : offsets) {
        if (!previous || offset != previousOffset) {
            auto it = known.find(offset);
            if (it == known.end()) {
                stream->seek(stringsStart + offset, SEEK_SET);
                String name;
                // A read past the end gives a zero byte, so every name ends at the latest with the
                // resource.
                for (byte c = stream->readU8(); c != 0; c = stream->readU8()) {
                    if (++bytesSpent > byteBudget)
                        error("'NAME' resource %d is damaged", id);
                    name += (char)c;
                }
                it = known.emplace(offset, name).first;
            }
            previous = &it->second;
            previousOffset = offset;
        }
        names.push_back(*previous);
    }
    if (ranPastEnd)
        *ranPastEnd = buffered.ranPastEnd();
    return names;
}
