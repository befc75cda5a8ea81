// The table of layouts: its rows tell each other apart, by name and by their tests, in the order
// detection tries them.

#include "engines/mohawk/layouts.h"

#include "engines/mohawk/archive.h"
#include "engines/mohawk/archive_writer.h"
#include "engines/mohawk/utils/diagnostics.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(LayoutTable, EachRowHasNamesOfItsOwnAndIsFoundByItsOption) {
    std::set<std::string> options, names;
    for (size_t i = 0; i < kLayoutCount; i++) {
        const LayoutRow &row = kLayoutRows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ((size_t)row.layout, i);
        EXPECT_EQ(&layoutRow(row.layout), &row);
        EXPECT_TRUE(options.insert(row.option).second);
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_EQ(findLayoutOption(row.option), &row);
        EXPECT_STREQ(layoutName(row.layout), row.name);
    }
    EXPECT_EQ(findLayoutOption("MHWK"), nullptr);
    EXPECT_EQ(findLayoutOption(""), nullptr);
}

// The rows in the order detection tries them: those told by a signature, then the others.
std::vector<const LayoutRow *> detectionOrder() {
    std::vector<const LayoutRow *> order;
    for (DetectedBy told : {DetectedBy::kSignature, DetectedBy::kPlausibility})
        for (const LayoutRow &row : kLayoutRows)
            if (row.detectedBy == told)
                order.push_back(&row);
    return order;
}

// An archive that each row's writer makes, with a named and flagged resource where the layout
// holds them, is claimed by that row's test and by none of the rows tried before it, and opens
// with that row's reader.
TEST(LayoutTable, EachRowsArchiveIsClaimedByItsOwnTestAlone) {
    const std::vector<const LayoutRow *> order = detectionOrder();
    ASSERT_EQ(order.size(), kLayoutCount);
    for (const LayoutRow &row : kLayoutRows) {
        SCOPED_TRACE(row.name);
        ResourceToWrite r;
        r.tag = kTagCARD;
        r.id = 1;
        r.hasName = row.holdsNames;
        r.name = "hall";
        r.flags = row.holdsFlags ? 0x10 : 0;
        r.data.bytes = {1, 2, 3};
        MemorySink sink;
        WriteProblem problem;
        ASSERT_TRUE(writeArchive(row.layout, {r}, WriteOptions(), sink, problem)) << problem.what;
        std::vector<byte> &bytes = sink.bytes();

        for (const LayoutRow *other : order) {
            Common::MemoryReadStream stream(bytes.data(), (uint32)bytes.size());
            const Detection found = other->detect(stream);
            if (other == &row) {
                EXPECT_EQ(found, Detection::kThis);
                break;
            }
            EXPECT_EQ(found, Detection::kNotThis) << "claimed by " << other->name;
        }

        FILE *trace = setDebugOutput(nullptr);
        std::unique_ptr<MohawkArchive> archive(
            createArchive(new Common::MemoryReadStream(bytes.data(), (uint32)bytes.size())));
        setDebugOutput(trace);
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->layout(), row.layout);
    }
}

// What a row says it cannot hold, its writer refuses; what it says it holds, its writer keeps.
TEST(LayoutTable, NamesAndFlagsAreRefusedWhereTheRowHoldsNone) {
    for (const LayoutRow &row : kLayoutRows) {
        SCOPED_TRACE(row.name);
        ResourceToWrite named;
        named.tag = kTagCARD;
        named.hasName = true;
        named.name = "hall";
        ResourceToWrite flagged;
        flagged.tag = kTagCARD;
        flagged.flags = 0x08;
        MemorySink namedSink, flaggedSink;
        WriteProblem problem;
        EXPECT_EQ(writeArchive(row.layout, {named}, WriteOptions(), namedSink, problem), row.holdsNames);
        EXPECT_EQ(writeArchive(row.layout, {flagged}, WriteOptions(), flaggedSink, problem), row.holdsFlags);
    }
}

} // namespace
