// Fuzz target: any bytes as the dump's text, read and compiled as `mohawk compile` does, with small
// fixed name lists that hold a name twice, an empty name, one with a newline and names that are also
// an opcode's name or a keyword. The seeds are `mohawk scripts` of the dump corpus' archives. Each part the
// text holds is compiled without a stored resource and against the input's own bytes as one. A part that
// compiles without a stored resource must come back: its bytes dumped and the dump compiled again, lined up
// with those bytes, give the same bytes. A failed check aborts, which the fuzzer reports.

#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "fuzz/fuzz_support.h"
#include "scripts/script_text.h"
#include "tool/name_list.h"
#include "tool/script_dumper.h"
#include "tool/text_output.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The names of the dump corpus' archives first, so that the seeds (their dumps) compile.
const ScriptTextNames kNames = {{"door", "light", "score", "twice", "twice", "", "x\ny", "case 1"},
                                {"xcmd_open", "xcmd_close", "switchCard", "break", "x(1)"}};

NameList toList(const std::vector<std::string> &names) {
    NameList list;
    for (const std::string &name : names)
        list.push_back(String(name.c_str(), (uint32)name.size()));
    return list;
}

// The text mohawk-scripts prints for the bytes as a CARD or an HSPT resource.
std::string dump(const std::vector<byte> &bytes, bool isHotspots) {
    static const NameList variables = toList(kNames.variables);
    static const NameList externals = toList(kNames.externalCommands);
    char *buffer = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&buffer, &size);
    if (!memory)
        abort();
    {
        TextOutput output(memory, "memory");
        output.text(isHotspots ? "Dumping scripts for card 0 hotspots!\n" : "Dumping scripts for card 0!\n");
        Common::MemoryReadStream stream(bytes.empty() ? nullptr : bytes.data(), (uint32)bytes.size());
        if (isHotspots)
            dumpHotspotScripts(&stream, variables, externals, output);
        else
            dumpCardScripts(&stream, variables, externals, output);
        output.flush();
    }
    fclose(memory);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

const ScriptTextNameIndex &nameIndex() {
    static const ScriptTextNameIndex index(kNames);
    return index;
}

void checkComesBack(const std::vector<byte> &bytes, bool isHotspots) {
    const std::string text = dump(bytes, isHotspots);
    try {
        ScriptTextReader reader(text.data(), text.size(), nameIndex());
        ScriptTextPart part;
        if (!reader.next(part) || part.hotspots != isHotspots)
            abort();
        if (compileScriptText(part, &bytes) != bytes)
            abort();
        if (reader.next(part))
            abort();
    } catch (const ScriptTextError &) {
        abort(); // the dump of compiled bytes must compile
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::prepare();
    ErrorTrap trap; // a fatal error (none is expected) ends this input only
    const std::vector<byte> asStored(data, data + size);
    try {
        ScriptTextReader reader((const char *)data, size, nameIndex());
        ScriptTextPart part;
        while (reader.next(part)) {
            try {
                compileScriptText(part, &asStored);
            } catch (const ScriptTextError &) {
            }
            checkComesBack(compileScriptText(part, nullptr), part.hotspots);
        }
    } catch (const ScriptTextError &) {
    }
    return 0;
}
