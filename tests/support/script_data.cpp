/*
 * Composes script resources from the inside out: command builders return the words of one command,
 * commands() and scripts() put a count before their parts, and card() and hotspotRecord() add the
 * leading bytes. Counts are numbers of items, not bytes, so each element passed to commands() must
 * be exactly one command.
 */
#include "tests/support/script_data.h"

namespace testing_support {

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes nameResource(const std::vector<std::string> &names) {
    ByteWriter w;
    w.u16be(names.size());
    uint32_t offset = 0;
    // Offsets count from the start of the text, with one extra byte per name for its terminator:
    // "ab" and "c" get 0 and 3.
    for (const std::string &name : names) {
        w.u16be(offset);
        offset += name.size() + 1;
    }
    for (size_t i = 0; i < names.size(); i++)
        w.u16be(i + 1); // the second table, which the dump passes over
    for (const std::string &name : names)
        w.text(name);
    return w.data();
}

Bytes card(const Bytes &scriptList) {
    return concat({wordsBE({0xCAFE, 0xF00D}), scriptList});
}

Bytes hotspotRecord(const Bytes &scriptList) {
    return concat({Bytes(22, 0xAB), scriptList});
}

Bytes assign(uint16_t variable, uint16_t value) {
    return wordsBE({7, 2, variable, value});
}

Bytes increment(uint16_t variable, uint16_t value) {
    return wordsBE({24, 2, variable, value});
}

namespace {

Bytes argumentList(const std::vector<uint16_t> &arguments) {
    ByteWriter w;
    w.u16be(arguments.size());
    for (uint16_t argument : arguments)
        w.u16be(argument);
    return w.data();
}

} // namespace

Bytes call(uint16_t opcode, const std::vector<uint16_t> &arguments) {
    return concat({wordsBE({opcode}), argumentList(arguments)});
}

Bytes external(uint16_t command, const std::vector<uint16_t> &arguments) {
    return concat({wordsBE({17, 0, command}), argumentList(arguments)});
}

Bytes commands(const std::vector<Bytes> &list) {
    ByteWriter w;
    w.u16be(list.size());
    for (const Bytes &command : list)
        w.bytes(command);
    return w.data();
}

// For example, variable 0 with the single case 4 holding call(4, {9}) gives 8 2 0 1, then 4 1 4 1
// 9: the case value, its command count and the call.
Bytes branch(uint16_t variable, const std::vector<std::pair<uint16_t, std::vector<Bytes>>> &cases) {
    ByteWriter w;
    w.u16be(8).u16be(2).u16be(variable).u16be(cases.size());
    for (const auto &c : cases)
        w.u16be(c.first).bytes(commands(c.second));
    return w.data();
}

Bytes scripts(const std::vector<std::pair<uint16_t, std::vector<Bytes>>> &list) {
    ByteWriter w;
    w.u16be(list.size());
    for (const auto &script : list)
        w.u16be(script.first).bytes(commands(script.second));
    return w.data();
}

Bytes hotspots(const std::vector<Bytes> &scriptLists) {
    ByteWriter w;
    w.u16be(scriptLists.size());
    for (const Bytes &list : scriptLists)
        w.bytes(hotspotRecord(list));
    return w.data();
}

// Each round wraps the data in a list of one command, a branch whose only case has the old data as
// its body. Depth 2 around an empty list gives 1 8 2 0 1 1, the same six words again, then 0;
// depth 0 returns innermost unchanged.
Bytes nestedSwitches(int depth, const Bytes &innermost) {
    Bytes data = innermost;
    for (int i = 0; i < depth; i++)
        data = concat({wordsBE({1, 8, 2, 0, 1, 1}), data});
    return data;
}

std::string nestedOpening(int depth, int indent) {
    std::string text;
    for (int i = 0; i < depth; i++) {
        // Each nesting takes two levels, one for the switch and one for its case, so indent 1 puts
        // the second switch at three tabs.
        int level = indent + 2 * i;
        text += std::string(level, '\t') + "switch (alpha) {\n" + std::string(level + 1, '\t') + "case 1:\n";
    }
    return text;
}

} // namespace testing_support
