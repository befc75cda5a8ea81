// The rows of the table of layouts (see layouts.h) as data, and what reads them by layout or name.

#include "engines/mohawk/layouts.h"

#include "engines/mohawk/archive.h"

#include <cassert>

#define MOHAWK_LAYOUT_ROW(enumerator, option, name, names, flags, told, detect, reader, place, write)        \
    {ArchiveLayout::enumerator, option, name, names, flags, DetectedBy::told, detect, reader, place, write},
const LayoutRow kLayoutRows[kLayoutCount] = {MOHAWK_LAYOUT_ROWS(MOHAWK_LAYOUT_ROW)};
#undef MOHAWK_LAYOUT_ROW

const LayoutRow &layoutRow(ArchiveLayout layout) {
    assert((size_t)layout < kLayoutCount);
    return kLayoutRows[(size_t)layout];
}

const LayoutRow *findLayoutOption(const std::string &option) {
    for (const LayoutRow &row : kLayoutRows)
        if (option == row.option)
            return &row;
    return nullptr;
}

const char *layoutName(ArchiveLayout layout) {
    return layoutRow(layout).name;
}
