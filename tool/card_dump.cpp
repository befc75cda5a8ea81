/*
 * Prints the scripts of one card or hotspot resource as text: a banner with the id, then the
 * script dump, which takes its names from the two lists. The banner is written before the resource
 * is looked up, so a missing resource ends in error() with the banner already in the output.
 */
#include "tool/card_dump.h"

#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "tool/script_dumper.h"
#include "tool/text_output.h"

namespace {

// The rule lines under the banners, each followed by an empty line.
const char *const kCardRule = "==================================\n\n";
const char *const kHotspotRule = "===========================================\n\n";

// The resource, or the end of the dump when the archive has no such resource.
ResourceHolder getScriptResource(MohawkArchive *archive, uint32 tag, uint16 id, bool indexed) {
    // The same id goes to either lookup, and both results meet the same check, so a caller that
    // gets a holder back can use its stream without testing it.
    ResourceHolder resource(indexed ? archive->getIndexedResource(tag, id) : archive->getResource(tag, id));
    if (!resource)
        error("No '%s' resource with id %d", tagToString(tag).c_str(), id);
    return resource;
}

} // namespace

void dumpResourceScripts(MohawkArchive *archive, uint32 tag, uint16 id, const NameList &variableNames,
                         const NameList &externalCommandNames, TextOutput &output, bool indexed) {
    // Other tags return normally before the archive is touched, hence the "if it exists" in the
    // message.
    if (tag != kTagCARD && tag != kTagHSPT) {
        output.text("That resource (if it exists) doesn't contain script data!\n");
        return;
    }
    output.text("\n\nDumping scripts for card ");
    output.decimal(id);
    if (tag == kTagCARD) {
        output.text("!\n");
        output.text(kCardRule);
        ResourceHolder resource = getScriptResource(archive, tag, id, indexed);
        dumpCardScripts(resource.stream(), variableNames, externalCommandNames, output);
    } else {
        output.text(" hotspots!\n");
        output.text(kHotspotRule);
        // The holder stays in a local so that it outlives the dump reading from its stream.
        ResourceHolder resource = getScriptResource(archive, tag, id, indexed);
        dumpHotspotScripts(resource.stream(), variableNames, externalCommandNames, output);
    }
}
