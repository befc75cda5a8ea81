#ifndef SCRIPTS_SCRIPT_MODEL_H
#define SCRIPTS_SCRIPT_MODEL_H

// The decoding of the scripts of a CARD or HSPT resource into the scripts model (model/scripts.h,
// where the rules for data that ends early, nesting too deep and trailing bytes are described), and
// the model's types under the names the library's code gives them.
//
// The words are read by tool/script_reader.h (where the layout is described) with the rule for stored
// data.

#include "common/types.h"
#include "model/scripts.h"
#include "tool/script_reader.h"

#include <string>
#include <vector>

namespace Common {
class ReadStream;
} // namespace Common

template <typename Item> using StoredList = mohawk::StoredList<Item>;
using ArgumentList = mohawk::ArgumentList;
using CommandList = mohawk::CommandList;
using ScriptCase = mohawk::Case;
using CaseList = mohawk::CaseList;
using ScriptCommand = mohawk::Command;
using Script = mohawk::Script;
using ScriptList = mohawk::ScriptList;
using HotspotRecord = mohawk::Hotspot;
using HotspotList = mohawk::HotspotList;
using CardScripts = mohawk::CardScripts;
using HotspotScripts = mohawk::HotspotScripts;

static_assert(ScriptCase::kDefault == kDefaultCaseValue, "one value marks the default case");

// Read the whole resource from the stream's current position to its end.
CardScripts decodeCardScripts(Common::ReadStream *stream);
HotspotScripts decodeHotspotScripts(Common::ReadStream *stream);

// After a reader with the rule for stored data has read a resource, what the model keeps beside the
// decoded words: the message of a decoding that stopped (else `error` is left as it is), whether the
// data ended early, and what follows the decoded words (the words of the line that stopped the
// decoding and the rest of the resource, the byte of a word cut in half, or the bytes after the
// structure).
template <typename Handler>
void finishDecoding(ScriptReader<Handler> &reader, ScriptInput &input, bool &truncated,
                    std::vector<byte> &trailing, std::string &error) {
    truncated = reader.ended();
    if (const char *message = reader.stopMessage()) {
        error = message;
        for (uint16 w : reader.stopWords()) {
            trailing.push_back((byte)(w >> 8));
            trailing.push_back((byte)w);
        }
    }
    if (reader.ended())
        trailing = input.cutByte();
    else
        input.takeRest(trailing);
}

#endif
