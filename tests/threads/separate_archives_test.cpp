// Several threads, each with an archive of its own: opening, listing, dumping and cross-referencing
// give every thread the results it gets alone, and each thread's trace, warnings and trapped errors
// stay its own. Run under ThreadSanitizer too (the tsan preset), where any shared state that is not
// guarded is reported.

#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "scripts/card_list.h"
#include "scripts/xref.h"
#include "tests/support/archive_builder.h"
#include "tests/support/script_archives.h"
#include "tests/support/script_data.h"
#include "tool/name_list.h"
#include "tool/script_dumper.h"
#include "tool/text_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

const int kThreads = 8;

// Everything one thread learns of its archive, as text.
struct Results {
    std::string trace;    // the debug lines of the opens
    std::string messages; // warnings and errors, one per line, as the message sink got them
    std::string listing;  // one line per resource of the directory walk
    std::string dump;     // the scripts of every card and hotspot resource
    std::string xref;     // the cross-reference as text
};

void collectMessage(void *context, DiagnosticKind kind, const char *message) {
    *static_cast<std::string *>(context) +=
        std::string(kind == DiagnosticKind::Error ? "error: " : "warning: ") + message + "\n";
}

MohawkArchive *openArchive(const Bytes &bytes) {
    Common::SeekableReadStream *stream = new Common::MemoryReadStream(bytes.data(), (uint32)bytes.size());
    MohawkArchive *archive = createArchive(stream);
    if (!archive)
        delete stream;
    return archive;
}

Results work(const Bytes &bytes) {
    Results results;
    CollectedText trace;
    FILE *previousOutput = setDebugOutput(trace.file());
    MessageSink previousSink = setMessageSink({collectMessage, &results.messages});

    // The directory walk runs once per open archive, so the listing has an open of its own.
    std::unique_ptr<MohawkArchive> listed(openArchive(bytes));
    if (listed) {
        for (ResourceHolder held(listed->getNextResource()); held;
             held = ResourceHolder(listed->getNextResource())) {
            const ResourceEntry &entry = held.entry();
            results.listing += tagToString(entry.tag).c_str() + std::string(" ") + std::to_string(entry.id) +
                               " " + std::to_string(entry.stream->size()) + " " + entry.name.c_str() + "\n";
        }
    }

    std::unique_ptr<MohawkArchive> archive(openArchive(bytes));
    if (archive) {
        NameList variables, externalCommands;
        ErrorTrap::run([&] {
            externalCommands = loadNameList(archive.get(), kExternalCommandNamesId);
            variables = loadNameList(archive.get(), kVariableNamesId);
        });
        std::vector<CardEntry> cards = listCards(archive.get());
        CollectedText dump;
        for (const CardEntry &card : cards) {
            for (uint32 tag : {kTagCARD, kTagHSPT}) {
                ResourceHolder entry(archive->getResource(tag, card.id));
                if (!entry)
                    continue;
                TextOutput output(dump.file(), "the dump");
                ErrorTrap::run([&] {
                    if (tag == kTagCARD)
                        dumpCardScripts(entry.stream(), variables, externalCommands, output);
                    else
                        dumpHotspotScripts(entry.stream(), variables, externalCommands, output);
                });
                output.flush();
            }
        }
        results.dump = dump.text();
        CollectedText xref;
        writeXrefText(xref.file(), collectCrossReference(archive.get(), cards, variables, externalCommands));
        results.xref = xref.text();
    }

    setMessageSink(previousSink);
    setDebugOutput(previousOutput);
    results.trace = trace.text();
    return results;
}

void expectSame(const Results &got, const Results &alone, int thread) {
    EXPECT_EQ(got.trace, alone.trace) << "thread " << thread;
    EXPECT_EQ(got.messages, alone.messages) << "thread " << thread;
    EXPECT_EQ(got.listing, alone.listing) << "thread " << thread;
    EXPECT_EQ(got.dump, alone.dump) << "thread " << thread;
    EXPECT_EQ(got.xref, alone.xref) << "thread " << thread;
}

// Eight different archives: every layout the script tests know, and MHWK archives of growing size
// whose names are long enough to be shared between copies (and so counted in the global pool).
std::vector<Bytes> archives() {
    std::vector<Bytes> all;
    for (const auto &named : scriptTestArchives())
        all.push_back(named.second);
    for (int k = 1; all.size() < kThreads; k++) {
        std::vector<std::string> variables;
        variables.reserve((size_t)k * 4);
        for (int v = 0; v < 4 * k; v++)
            variables.push_back("aVariableNameLongerThanTheInlineBuffer" + std::to_string(v));
        std::vector<ResourceSpec> resources = {{kTagNAME, kExternalCommandNamesId, nameResource({"xRing"})},
                                               {kTagNAME, kVariableNamesId, nameResource(variables)}};
        for (int n = 1; n <= 10 * k; n++) {
            const uint16 id = (uint16)n;
            resources.push_back(
                {kTagCARD, id, card(scripts({{1, {assign((uint16)(n % (4 * k)), id), external(0, {id})}}}))});
        }
        all.push_back(mohawkArchiveOf(resources));
    }
    return all;
}

TEST(SeparateArchivesTest, EightThreadsGetWhatEachGetsAlone) {
    const std::vector<Bytes> inputs = archives();
    ASSERT_EQ(inputs.size(), (size_t)kThreads);
    std::vector<Results> alone;
    alone.reserve(inputs.size());
    for (const Bytes &bytes : inputs)
        alone.push_back(work(bytes));
    // The damaged card of the MHWK test archive is stopped, on its own thread, in the dump and in the
    // cross-reference.
    EXPECT_EQ(alone[0].messages, "error: Script nesting too deep\nerror: Script nesting too deep\n");
    EXPECT_NE(alone[kThreads - 1].xref.find("aVariableNameLongerThanTheInlineBuffer"), std::string::npos);

    for (int round = 0; round < 3; round++) {
        std::vector<Results> got(kThreads);
        std::vector<std::thread> threads;
        threads.reserve(kThreads);
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([&, t] { got[t] = work(inputs[t]); });
        for (std::thread &thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; t++)
            expectSame(got[t], alone[t], t);
    }
}

} // namespace
