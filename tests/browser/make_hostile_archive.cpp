// Writes the archive of hostile names that the browser tests make a site of: card, variable and
// external-command names that are markup, script, quotes, ampersands, newlines, control bytes and
// bytes above 0x7F, which every page must show as text.
//
//     make-hostile-archive <output path>

#include "engines/mohawk/archive.h"
#include "tests/support/archive_builder.h"
#include "tests/support/script_data.h"
#include "tool/name_list.h"

#include <cstdio>

using namespace testing_support;

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const uint16 kSwitchCard = 2;
    Bytes archive = mohawkArchiveOf({
        {kTagNAME, kExternalCommandNamesId, nameResource({"<script>alert(1)</script>", "x\"y&z'<b>"})},
        {kTagNAME, kVariableNamesId,
         nameResource({"<img src=x onerror=alert(2)>", "line\nbreak \xe9\x01\x7f"})},
        {kTagCARD, 1,
         card(scripts({{1,
                        {assign(0, 1), external(0, {}), external(1, {2, 3}),
                         branch(1, {{1, {call(kSwitchCard, {2})}}, {0xFFFF, {call(kSwitchCard, {99})}}})}},
                       {2, {increment(1, 1)}}})),
         "<script>alert(3)</script>\"&\n\xe9"},
        {kTagHSPT, 1, hotspots({scripts({{4, {call(kSwitchCard, {2})}}})})},
        {kTagCARD, 2, card(scripts({{1, {call(kSwitchCard, {1})}}})), "</title><script>alert(4)</script>"},
    });
    FILE *out = fopen(argv[1], "wb");
    if (!out || fwrite(archive.data(), 1, archive.size(), out) != archive.size() || fclose(out) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
