// Writes the example archive that the repository ships as examples/example.mhk: three cards of a small
// house, the hotspots of the first card, and the two name lists their scripts refer to.
//
//     make-example-archive <output path>
//
// The build remakes the committed file with `cmake --build <dir> --target example-archive`; a test
// checks that the committed file equals what this program writes.

#include "engines/mohawk/archive.h"
#include "engines/mohawk/archive_writer.h"
#include "tests/support/bytes.h"

#include <cstdio>
#include <utility>
#include <vector>

using testing_support::Bytes;
using testing_support::ByteWriter;

namespace {

// External-command numbers: entries of NAME resource 3.
enum ExternalCommand : uint16 { kRingBell, kOpenDrawer, kShowMap, kFlickerLight };
// Variable numbers: entries of NAME resource 4.
enum Variable : uint16 { kDoorOpen, kLampLit, kClockHour, kVisitedTower };

// Opcodes that print as calls.
enum Opcode : uint16 {
    kDrawBitmap = 1,
    kSwitchCard = 2,
    kPlaySound = 4,
    kEnableHotspot = 9,
    kChangeCursor = 13,
    kTransition = 18,
    kActivateSLST = 40,
};

const uint16 kDefaultCase = 0xFFFF;

typedef std::vector<Bytes> Commands;
typedef std::vector<std::pair<uint16, Commands>> Cases;
typedef std::vector<std::pair<uint16, Commands>> Scripts;

Bytes commandList(const Commands &commands) {
    ByteWriter w;
    w.u16be(commands.size());
    for (const Bytes &command : commands)
        w.bytes(command);
    return w.data();
}

Bytes call(uint16 opcode, const std::vector<uint16> &arguments = {}) {
    ByteWriter w;
    w.u16be(opcode).u16be(arguments.size());
    for (uint16 argument : arguments)
        w.u16be(argument);
    return w.data();
}

// Assignment (7) and increment (24) begin with a word that the dump ignores; the example stores there
// the number of words that follow.
Bytes setVariable(uint16 variable, uint16 value) {
    return ByteWriter().u16be(7).u16be(2).u16be(variable).u16be(value).data();
}

Bytes incrementVariable(uint16 variable, uint16 value) {
    return ByteWriter().u16be(24).u16be(2).u16be(variable).u16be(value).data();
}

Bytes externalCommand(uint16 command, const std::vector<uint16> &arguments = {}) {
    ByteWriter w;
    w.u16be(17).u16be(2 + arguments.size()).u16be(command).u16be(arguments.size());
    for (uint16 argument : arguments)
        w.u16be(argument);
    return w.data();
}

Bytes branch(uint16 variable, const Cases &cases) {
    ByteWriter w;
    w.u16be(8).u16be(2).u16be(variable).u16be(cases.size());
    for (const auto &c : cases)
        w.u16be(c.first).bytes(commandList(c.second));
    return w.data();
}

Bytes scriptList(const Scripts &scripts) {
    ByteWriter w;
    w.u16be(scripts.size());
    for (const auto &script : scripts)
        w.u16be(script.first).bytes(commandList(script.second));
    return w.data();
}

// Four bytes that the dump skips (here a background picture and a flags word), then the scripts.
Bytes card(uint16 picture, const Scripts &scripts) {
    return ByteWriter().u16be(picture).u16be(0).bytes(scriptList(scripts)).data();
}

struct Rect {
    uint16 left, top, right, bottom;
};

// A hotspot record: 22 bytes that the dump skips (an id, the hotspot's rectangle, its cursor and spare
// words), then its scripts.
Bytes hotspot(uint16 id, Rect area, uint16 cursor, const Scripts &scripts) {
    ByteWriter w;
    w.u16be(id).u16be(area.left).u16be(area.top).u16be(area.right).u16be(area.bottom).u16be(cursor);
    w.zeros(10);
    return w.bytes(scriptList(scripts)).data();
}

Bytes nameList(const std::vector<const char *> &names) {
    ByteWriter offsets, secondTable, strings;
    for (size_t i = 0; i < names.size(); i++) {
        offsets.u16be(strings.size());
        secondTable.u16be(i);
        strings.text(names[i]);
    }
    return ByteWriter()
        .u16be(names.size())
        .bytes(offsets.data())
        .bytes(secondTable.data())
        .bytes(strings.data())
        .data();
}

// The resources of the archive, in the order they are written.
class Resources {
public:
    void addResource(uint32 tag, uint16 id, const Bytes &data, const char *name = nullptr) {
        ResourceToWrite r;
        r.tag = tag;
        r.id = id;
        r.hasName = name != nullptr;
        r.name = name ? name : "";
        r.data.bytes = data;
        _list.push_back(r);
    }
    const std::vector<ResourceToWrite> &list() const { return _list; }

private:
    std::vector<ResourceToWrite> _list;
};

std::vector<ResourceToWrite> exampleResources() {
    Resources b;
    b.addResource(kTagNAME, 3, nameList({"ringBell", "openDrawer", "showMap", "flickerLight"}));
    b.addResource(kTagNAME, 4, nameList({"doorOpen", "lampLit", "clockHour", "visitedTower"}));

    b.addResource(
        kTagCARD, 1,
        card(100,
             {{1,
               {call(kDrawBitmap, {1}),
                branch(kDoorOpen, {{0, {call(kPlaySound, {3})}}, {kDefaultCase, {call(kDrawBitmap, {2})}}}),
                call(kActivateSLST, {1})}},
              {6, {setVariable(kLampLit, 1), externalCommand(kRingBell, {2})}}}),
        "entrance hall");
    b.addResource(
        kTagCARD, 2,
        card(200, {{1,
                    {incrementVariable(kClockHour, 1),
                     branch(kClockHour, {{12,
                                          {setVariable(kClockHour, 0),
                                           branch(kLampLit, {{1, {externalCommand(kFlickerLight, {3, 250})}},
                                                             {kDefaultCase, {}}})}},
                                         {kDefaultCase, {call(kPlaySound, {7})}}}),
                     setVariable(kVisitedTower, 1)}}}),
        "clock tower");
    b.addResource(kTagCARD, 3, card(300, {{2, {call(kTransition, {16}), call(kSwitchCard, {1})}}}), "cellar");

    ByteWriter hotspots;
    hotspots.u16be(3);
    hotspots.bytes(hotspot(
        1, {40, 200, 120, 330}, 3000,
        {{0, {call(kChangeCursor, {3000})}}, {4, {setVariable(kDoorOpen, 1), call(kSwitchCard, {2})}}}));
    hotspots.bytes(hotspot(2, {300, 250, 360, 290}, 2003,
                           {{4, {externalCommand(kOpenDrawer), call(kEnableHotspot, {3})}}}));
    hotspots.bytes(hotspot(3, {310, 220, 350, 248}, 2003, {{4, {externalCommand(kShowMap, {1, 5})}}}));
    b.addResource(kTagHSPT, 1, hotspots.data());
    return b.list();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "Usage: %s <output path>\n", argv[0]);
        return 1;
    }
    MemorySink sink;
    WriteProblem problem;
    if (!writeArchive(ArchiveLayout::kMohawk, exampleResources(), WriteOptions(), sink, problem)) {
        fprintf(stderr, "Cannot make the archive: %s\n", problem.what.c_str());
        return 1;
    }
    const Bytes &archive = sink.bytes();
    FILE *output = fopen(argv[1], "wb");
    if (!output) {
        fprintf(stderr, "Cannot write '%s'\n", argv[1]);
        return 1;
    }
    bool written = fwrite(archive.data(), 1, archive.size(), output) == archive.size();
    if (fclose(output) != 0 || !written) {
        fprintf(stderr, "Cannot write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
