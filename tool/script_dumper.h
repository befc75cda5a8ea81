#ifndef TOOL_SCRIPT_DUMPER_H
#define TOOL_SCRIPT_DUMPER_H

// Printing stored scripts as indented C-like text, on standard output or any other TextOutput.
//
// A script list is a count of scripts, each a type number and a command list; a command list is a
// count of commands, each an opcode and its operands (all words big-endian). Most commands print as a
// call of the opcode's name; assignment (7), increment (24), external command (17) and branch (8) have
// forms of their own. The stream is only read forward, so memory does not grow with the data; words
// past its end read as 0 and the dump goes on with them.
//
// The words are read by tool/script_reader.h with the dump's rule for the end of the data and for
// lines nested too deep. Names that the lists lack print as var_<n>, xcmd_<n> and opcode_<n>.
//
// A stream that can seek is read 64 KiB at a time, so a dump reads ahead of what it prints: the list
// dumpers move it back to just after their list when they are done. A stream that cannot seek is read
// only as far as the list goes. The resource dumpers read to the end of the resource. Each function comes in
// two forms: one writes to the TextOutput given and leaves it unflushed, the other writes to standard output
// and flushes it (a write that fails ends the process through error(), see TextOutput).

#include "common/types.h"
#include "tool/name_list.h"
#include "tool/script_reader.h"
#include "tool/text_output.h"

namespace Common {
class ReadStream;
class SeekableReadStream;
} // namespace Common

// Writes `count` tabs to standard output.
void printIndent(uint8 count);

// Reads one script list and prints each script's "Stream Type" line at `indent` tabs and its commands
// one level deeper.
void dumpScriptList(Common::ReadStream *stream, const NameList &variableNames,
                    const NameList &externalCommandNames, uint8 indent, TextOutput &output);
void dumpScriptList(Common::ReadStream *stream, const NameList &variableNames,
                    const NameList &externalCommandNames, uint8 indent);

// Reads one command list and prints its commands at `indent` tabs; the bodies of a branch's cases are
// command lists two levels deeper.
void dumpCommandList(Common::ReadStream *stream, const NameList &variableNames,
                     const NameList &externalCommandNames, uint8 indent, TextOutput &output);
void dumpCommandList(Common::ReadStream *stream, const NameList &variableNames,
                     const NameList &externalCommandNames, uint8 indent);

// The scripts of a whole resource, read from its start: a CARD resource is four bytes that the dump
// skips and a script list at level 0; an HSPT resource is a count of hotspot records, each printed as a
// "Hotspot <i>:" line, 22 bytes that the dump skips and a script list at level 1.
void dumpCardScripts(Common::ReadStream *stream, const NameList &variableNames,
                     const NameList &externalCommandNames, TextOutput &output);
void dumpCardScripts(Common::ReadStream *stream, const NameList &variableNames,
                     const NameList &externalCommandNames);
void dumpHotspotScripts(Common::SeekableReadStream *stream, const NameList &variableNames,
                        const NameList &externalCommandNames, TextOutput &output);
void dumpHotspotScripts(Common::SeekableReadStream *stream, const NameList &variableNames,
                        const NameList &externalCommandNames);

#endif
