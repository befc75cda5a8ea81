#ifndef SCRIPTS_SCRIPT_TEXT_H
#define SCRIPTS_SCRIPT_TEXT_H

// Reading the C-like text of the script dump back into the bytes of CARD and HSPT resources.
//
// The text is what mohawk-scripts prints for one resource, what `mohawk scripts -o DIR` writes for a
// card (its CARD part, then its hotspots part) or the whole text of `mohawk scripts`: parts, each
// opened by a banner ("Dumping scripts for card 3!" or "Dumping scripts for card 3 hotspots!" and a
// rule of '=') that names the card. Every line form of the dump is read; indentation of tabs or
// spaces, blank lines and "//" comments may stand anywhere, and the structure comes from the lines
// themselves (switch, case, break, the closing brace), not from the indentation.
//
// Names. A variable, an external command or an opcode stands for every number whose name it is: the
// entries of the name lists that equal it, the opcode table's entries ("empty" is thirteen opcodes),
// and the dump's own forms for numbers without a name, var_<n>, xcmd_<n> and opcode_<n>. A plain
// number stands for that variable (`3 = 1;`, `switch (3) {`) or, as the name of a call, that opcode
// (`2(1);` is `switchCard(1);`). A name that stands for more than one number is resolved by the
// stored resource (below), or is an error that lists the numbers.
//
// What the text does not show comes from the archive's resource of the same tag and id (the
// "stored" resource), by lining the text's structure up with it: its leading words, each hotspot's
// record words (by position), the ignored word of opcodes 7, 17 and 24, a branch's marker word,
// which of several numbers a name means, and the bytes after the scripts. Scripts line up by type,
// cases by value, commands by opcode, in order, with what was added or removed between them; scripts
// and cases left between two that line up pair off by position when both sides hold as many. A
// command that lines up with nothing takes 0 for its ignored word and 2 for its marker. Where the
// stored data ended early, the dump showed zeros for what the data lacks; the text lines up with
// those zeros, and when the compiled bytes past the stored end are zeros only, they are left out.
// The text may state the words itself: "Leading words: A B" right after a CARD banner, and "Record
// words: W1 ... W11" right after a "Hotspot <i>:" line.

#include "common/types.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The names of the archive's NAME resources 4 (variables) and 3 (external commands).
struct ScriptTextNames {
    std::vector<std::string> variables;
    std::vector<std::string> externalCommands;
};

// An error of the text: "line 9, column 14: expected ';' after ')'" (what()), columns counted in
// bytes from 1.
class ScriptTextError : public std::runtime_error {
public:
    ScriptTextError(uint32 line, uint32 column, const std::string &message);
    uint32 line() const { return _line; }
    uint32 column() const { return _column; }

private:
    uint32 _line;
    uint32 _column;
};

struct TextPartBody;

// One part of the text: the scripts of the CARD or the HSPT resource of a card.
struct ScriptTextPart {
    ScriptTextPart();
    ~ScriptTextPart();
    ScriptTextPart(ScriptTextPart &&) noexcept;
    ScriptTextPart &operator=(ScriptTextPart &&) noexcept;

    uint16 id = 0;
    bool hotspots = false; // HSPT, not CARD
    uint32 line = 0;       // of the banner
    std::unique_ptr<TextPartBody> body;
};

// The names looked up by name, made once for any number of texts. The names must outlive it.
class ScriptTextNameIndex {
public:
    explicit ScriptTextNameIndex(const ScriptTextNames &names);
    ~ScriptTextNameIndex();
    ScriptTextNameIndex(const ScriptTextNameIndex &) = delete;
    ScriptTextNameIndex &operator=(const ScriptTextNameIndex &) = delete;

    struct Table;
    const Table &table() const { return *_table; }

private:
    std::unique_ptr<Table> _table;
};

// Reads the parts of one text in order. The text and the names (or their index) must outlive the
// reader and its parts.
class ScriptTextReader {
public:
    ScriptTextReader(const char *text, size_t size, const ScriptTextNames &names);
    ScriptTextReader(const char *text, size_t size, const ScriptTextNameIndex &index);
    ~ScriptTextReader();

    // The next part, false at the end of the text. Throws ScriptTextError.
    bool next(ScriptTextPart &part);

private:
    struct State;
    std::unique_ptr<ScriptTextNameIndex> _ownIndex; // when made from the names
    std::unique_ptr<State> _state;
};

// The bytes of the part's resource, lined up with the stored resource's bytes (null: none, so that
// every word the text does not show takes its default). Throws ScriptTextError for a name that
// stands for several numbers and that the stored resource does not decide.
std::vector<byte> compileScriptText(const ScriptTextPart &part, const std::vector<byte> *stored);

// Whether one edit turns `typed` into `name`: a byte added, dropped or changed, or two neighbours
// swapped.
bool oneEditAway(const std::string &typed, const std::string &name);

#endif
