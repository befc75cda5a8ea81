// Prints the size of one resource of an archive: resource-size ARCHIVE (uses CARD 1).
#include "engines/mohawk/archive.h"

#include <cstdio>

int main(int argc, char **argv) {
    FILE *handle = argc == 2 ? fopen(argv[1], "rb") : nullptr;
    if (!handle)
        return 1;
    Common::File *file = new Common::File(handle);
    MohawkArchive *archive = createArchive(file); // owns file from here on, unless it returns null
    if (!archive) {
        delete file;
        fclose(handle);
        return 1;
    }
    ResourceEntry entry = archive->getResource(kTagCARD, 1);
    printf("CARD 1: %d bytes\n", entry.stream ? entry.stream->size() : -1);
    delete entry.stream;
    delete archive;
    fclose(handle);
    return 0;
}
