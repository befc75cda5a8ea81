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

#endif
