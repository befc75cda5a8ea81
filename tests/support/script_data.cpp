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

Bytes nestedSwitches(int depth, const Bytes &innermost) {
    Bytes data = innermost;
    for (int i = 0; i < depth; i++)
        data = concat({wordsBE({1, 8, 2, 0, 1, 1}), data});
    return data;
}

std::string nestedOpening(int depth, int indent) {
    std::string text;
    for (int i = 0; i < depth; i++) {
        int level = indent + 2 * i;
        text += std::string(level, '\t') + "switch (alpha) {\n" + std::string(level + 1, '\t') + "case 1:\n";
    }
    return text;
}

} // namespace testing_support
