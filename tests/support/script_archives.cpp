/*
 * Builds whole archives in memory from hand-written words and the script_data helpers, for tests
 * that run the script tools on them. The main set puts the same CARD 1 and HSPT 1 into each
 * layout, and adds the named, truncated and deeply nested cases to the MHWK archive alone. The two
 * smaller builders each isolate one oddity.
 */
#include "tests/support/script_archives.h"

#include "engines/mohawk/archive.h"
#include "tests/support/archive_builder.h"
#include "tests/support/old_archive_builder.h"
#include "tests/support/script_data.h"

namespace testing_support {

std::vector<std::pair<std::string, Bytes>> scriptTestArchives() {
    const uint32_t kDefault = 0xFFFF;
    // The first script (type 1) has five commands: variable 1 = 5, variable 0 += 2, external
    // command 0 with 10 and 20, a branch on variable 1, and opcode 51 with 7. The branch's case 0
    // holds another branch on variable 0, and its default case is empty.
    const Bytes cardScripts =
        wordsBE({2, 1, 5, 7, 0, 1, 5, 24, 0, 0, 2,        17, 0,  0, 2, 10, 20, 8, 2, 1, 2, 0,
                 1, 8, 2, 0, 1, 4, 1, 4,  1, 9, kDefault, 0,  51, 1, 7, 3,  0,  3, 1, 2, 2, 0});
    ByteWriter hotspots;
    hotspots.u16be(3);
    for (int i = 0; i < 3; i++)
        hotspots.zeros(20).u16be(i).bytes(wordsBE({1, 2, 2, 1, 1, 3, 14, 0}));

    std::vector<std::pair<std::string, Bytes>> archives;
    MohawkArchiveBuilder mhwk;
    mhwk.addResource(kTagNAME, 3, nameResource({"x\"open\"", "x\\close"}));
    mhwk.addResource(kTagNAME, 4, nameResource({"door\n", "light\xe9\x01", "clock"}));
    mhwk.addResource(kTagCARD, 1, card(cardScripts), "hall");
    mhwk.addResource(kTagHSPT, 1, hotspots.data());
    mhwk.addResource(kTagCARD, 2, concat({card(wordsBE({0})), Bytes{1, 2, 3}}), "trailing bytes");
    // The script announces nine commands, but the data stops after the first, 7 0 1 5.
    mhwk.addResource(kTagCARD, 3, card(wordsBE({1, 1, 9, 7, 0, 1, 5})), "ends early");
    mhwk.addResource(kTagHSPT, 3, concat({wordsBE({2}), hotspotRecord(wordsBE({1, 1, 1})), Bytes{7}}));
    mhwk.addResource(kTagHSPT, 4, concat({wordsBE({1}), hotspotRecord(wordsBE({0}))}));
    mhwk.addResource(kTagCARD, 5, card(concat({wordsBE({1, 1}), nestedSwitches(127, wordsBE({0}))})), "deep");
    mhwk.addResource(kTagCARD, 6, card(concat({wordsBE({1, 1}), nestedSwitches(128, wordsBE({0}))})),
                     "too deep");
    mhwk.addResource(kTagCARD, 7, Bytes{});
    // The MHWK archive must stay first: the thread test expects the nesting errors from index 0.
    archives.emplace_back("MHWK", mhwk.build());
    for (OldLayout layout : {OldLayout::kMacintosh, OldLayout::kWindows, OldLayout::kCSWorldDeluxe}) {
        OldArchiveBuilder old(layout);
        old.type(kTagCARD)
            .resource(1, card(cardScripts))
            .resource(2, Bytes{1, 2, 3})
            .type(kTagHSPT)
            .resource(1, hotspots.data());
        archives.emplace_back("old layout " + std::to_string((int)layout), old.build().bytes());
    }
    return archives;
}

Bytes archiveWithDamagedNames() {
    // No zero ends the run, so the names reach the end of the resource: 40000 + 39999 + 39998 =
    // 119997 bytes, against a limit of 40014 + 65536 = 105550.
    ByteWriter names;
    names.u16be(3).u16be(0).u16be(1).u16be(2).zeros(6).bytes(Bytes(40000, 'n'));
    MohawkArchiveBuilder b;
    b.addResource(kTagNAME, 3, names.data());
    b.addResource(kTagCARD, 1, card(wordsBE({0})));
    return b.build();
}

Bytes archiveWithOddBranch() {
    MohawkArchiveBuilder b;
    b.addResource(kTagNAME, 3, nameResource({"ringBell"}));
    b.addResource(kTagNAME, 4, nameResource({"doorOpen"}));
    // A branch (8) whose marker word is 3, on variable 0, with one case (1: opcode 1 with no
    // arguments).
    b.addResource(kTagCARD, 1, card(scripts({{1, {wordsBE({8, 3, 0, 1, 1, 1, 1, 0})}}})));
    return b.build();
}

} // namespace testing_support
