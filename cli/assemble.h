#ifndef CLI_ASSEMBLE_H
#define CLI_ASSEMBLE_H

// The work of `mohawk assemble` and `mohawk compile`, for the subcommands and for `mohawk replace
// --scripts` and `--text`: the bytes of the CARD and HSPT resources that a JSON document of `mohawk
// scripts --json` holds (see scripts/script_document.h for what the document may say), or that the
// dump's text compiles to.

#include "cli/output_file.h"
#include "common/types.h"
#include "engines/mohawk/archive.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace cli {

struct AssembledResource {
    uint32 tag; // kTagCARD or kTagHSPT
    uint16 id;
    std::vector<byte> bytes;
};

// The name lists of the document's "archive" member, each one given (an array) or not (null).
struct AssembledNames {
    bool hasVariables = false;
    bool hasExternalCommands = false;
    std::vector<std::string> variables;
    std::vector<std::string> externalCommands;

    // The lists the document gives, each with its member's name and the NAME resource it stands for.
    struct List {
        const std::vector<std::string> *names;
        const char *member;
        uint16 id;
    };
    std::vector<List> given() const {
        std::vector<List> lists;
        if (hasExternalCommands)
            lists.push_back(List{&externalCommands, "external_command_names", 3});
        if (hasVariables)
            lists.push_back(List{&variables, "variable_names", 4});
        return lists;
    }
};

// The bytes of a NAME resource holding `names` in order: the count, one offset per name, a second
// table holding 1 to N (nothing reads it), then the names each ended by a zero byte, each stored
// after the one before. Returns false, with `bytes` left as it was, when a name would start past
// offset 65535, which a 16-bit offset cannot reach.
bool encodeNameList(const std::vector<std::string> &names, std::vector<byte> &bytes);

// The names of a NAME resource's bytes, as the dump reads them: an offset past the end, or a name
// that runs to the end without its zero byte, gives what the bytes hold there (nothing, or the rest).
std::vector<std::string> decodeNameList(const std::vector<byte> &bytes);

// The bytes of a name as the document gives it: the JSON form writes each byte of a name as the
// character of that number (Latin-1), so each character goes back to its byte. Returns false for a
// character past U+00FF, which no byte gives.
bool nameBytes(const std::string &text, std::string &bytes);

// Reads the whole document at `path` ("-": standard input) and encodes its resources, in the order
// of the document; `names`, when given, gets its name lists. Returns 0, or kExitFailure after a
// message naming the document (and, in a build without the JSON reader, saying what it needs).
int assembleScripts(const char *path, std::vector<AssembledResource> &resources,
                    AssembledNames *names = nullptr);

// Writes the resources as DIR/CARD/<id>, DIR/HSPT/<id> and DIR/NAME/<id> with DIR/index.tsv listing them: the
// rows of an index that stands there kept as they are, names and flags included, or else rows that state no
// names and flags (`replace --from` keeps the archive's own). An existing file is replaced only when
// `replace`; otherwise the first one is named and nothing is written.
int writeAssembledResources(const std::vector<AssembledResource> &resources, const char *directory,
                            bool replace);

// A row of the index assemble writes.
struct AssembledRow {
    uint32 tag;
    uint16 id;
    bool stated;
    uint8 flags;
    std::string name;
    std::string path; // relative to the folder
};

// Writes into a folder that did not stand before the run, each resource as soon as it is assembled
// (or compiled): the run makes the folder (at the first file), so its tree removes everything in it
// should the input turn out wrong further on, and only the index's rows are held. write() and
// finish() return 0, or kExitFailure after a message.
class StreamedFolder {
public:
    explicit StreamedFolder(const char *directory);

    int write(const AssembledResource &resource);
    int finish();

private:
    int begin();

    const char *_directory;
    std::string _folder;
    OutputTree _tree;
    bool _begun = false;
    std::set<uint32> _madeFolders;
    std::vector<AssembledRow> _rows;
};

// The work of `mohawk compile`, for the subcommand and for `mohawk replace --text`: the bytes of the
// CARD and HSPT resources of the dump's text in each of `texts` (a file, "-" for standard input, or
// a folder, whose card-<ID>.txt files are read in the order of their ids), lined up with the
// archive's own resources (scripts/script_text.h). In the order of the texts. Returns 0, or
// kExitFailure after a message naming the text, its line and its column.
int compileScriptTexts(MohawkArchive &archive, const std::vector<const char *> &texts,
                       std::vector<AssembledResource> &resources);
// The same, each resource handed to `take` on the calling thread as soon as its text and every text
// before it have compiled, while the texts after it compile; a status other than 0 from `take` ends
// the run with that status.
int compileScriptTexts(MohawkArchive &archive, const std::vector<const char *> &texts,
                       const std::function<int(AssembledResource &)> &take);

} // namespace cli

#endif
