/*
 * Opens Mohawk archives from a path or from memory and hands out their contents as
 * standard-library values, translated from the readers' own types and errors. Opening builds a
 * State that holds the source, the reader and the resource lists, filled in one walk. Later calls
 * that read the archive go through State::run, which takes the archive's lock, points the thread's
 * diagnostics at that archive and turns internal failures into an Error. find() and resources()
 * answer from the kept lists without the lock. lint() combines several archives, while
 * writeArchive() and md5File() need no opened one.
 */
#include "mohawk/mohawk.h"

#include "common/md5.h"
#include "engines/mohawk/archive.h"
#include "engines/mohawk/archive_writer.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/md5_file.h"
#include "engines/mohawk/utils/stream.h"
#include "io/positioned_file.h"
#include "scripts/archive_check.h"
#include "scripts/card_list.h"
#include "scripts/lint.h"
#include "scripts/script_model.h"
#include "scripts/xref.h"
#include "tool/card_dump.h"
#include "tool/name_list.h"
#include "tool/text_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace mohawk {

namespace {

// Puts the tag's highest byte first, so 0x43415244 gives "CARD". The length is passed to the
// string because the array has no terminating zero.
std::string tagString(uint32 tag) {
    const char text[4] = {(char)(tag >> 24), (char)(tag >> 16), (char)(tag >> 8), (char)tag};
    return std::string(text, 4);
}

// A tag of four characters as the readers hold it; none for any other length.
std::optional<uint32> tagValue(const std::string &tag) {
    if (tag.size() != 4)
        return std::nullopt;
    return makeTag(tag[0], tag[1], tag[2], tag[3]);
}

// From a std::vector<uint16> or the cross-reference's Words.
template <typename Range> std::vector<uint16_t> words(const Range &from) {
    return std::vector<uint16_t>(from.begin(), from.end());
}

std::vector<std::string> names(const NameList &list) {
    std::vector<std::string> to;
    for (uint32 i = 0; i < list.size(); i++)
        to.emplace_back(list[(int32)i].c_str());
    return to;
}

// The readers' place names its enclosing cases by one number, caseStep; casePath() resolves it to
// the steps, which are copied in the order it gives them. With kNoCaseStep the list of cases stays
// empty.
Place convertPlace(const ::CrossReference &xref, const ScriptPlace &from) {
    Place to;
    to.card = from.card;
    to.hotspot = from.hotspot;
    to.scriptType = from.scriptType;
    if (from.caseStep != kNoCaseStep) {
        for (const ::CaseStep &step : xref.casePath(from.caseStep))
            to.cases.push_back(CaseStep{step.variable, step.value});
    }
    return to;
}

// Copies everything out of `from`, including the arguments, case values and places that are looked
// up through it, because crossReference() passes a temporary that is gone once the call ends. The
// :: prefix picks the internal type where both namespaces use the same name.
CrossReference convertCrossReference(const ::CrossReference &from) {
    CrossReference to;
    to.variableNames = names(from.variableNames);
    to.externalCommandNames = names(from.externalCommandNames);
    for (const CardEntry &card : from.cards)
        to.cards.push_back(Card{card.id, card.name.c_str(), card.hasCard, card.hasHotspots});
    for (const ::VariableUse &use : from.variableUses) {
        VariableUse converted;
        converted.kind = use.kind == ::VariableUse::kAssignment  ? VariableUse::Kind::Assignment
                         : use.kind == ::VariableUse::kIncrement ? VariableUse::Kind::Increment
                                                                 : VariableUse::Kind::Switch;
        converted.variable = use.variable;
        converted.value = use.kind == ::VariableUse::kSwitch ? 0 : use.value;
        converted.caseValues = words(from.caseValues(use));
        converted.place = convertPlace(from, from.placeOf(use));
        to.variableUses.push_back(std::move(converted));
    }
    for (const ::ExternalCall &call : from.externalCalls)
        to.externalCalls.push_back(
            ExternalCall{call.command, words(from.arguments(call)), convertPlace(from, from.placeOf(call))});
    for (const auto &opcode : from.opcodes)
        to.opcodes.push_back(OpcodeUse{opcode.first, opcode.second.uses, opcode.second.cards});
    for (const ::CardLink &link : from.links)
        to.links.push_back(CardLink{link.opcode, words(from.arguments(link)), from.targetCard(link),
                                    convertPlace(from, from.placeOf(link))});
    for (const ::CardFailure &failure : from.failures)
        to.failures.push_back(CardFailure{failure.card, failure.message});
    CollectedText text;
    writeXrefText(text.file(), from);
    to.text = text.take();
    return to;
}

} // namespace

// What an Archive holds behind its pointer. Moving an Archive moves only that pointer, so the
// State's address and the rows that find() points to stay where they are. After opening, the lists
// and `bytes` do not change; `warnings` and `keptNames` do, under the lock.
struct Archive::State {
    std::mutex lock; // one call at a time: every window reads through the archive's one stream
    std::string name;
    Options options;
    FILE *handle = nullptr;  // when opened from a path
    std::vector<byte> bytes; // when opened from bytes, or from a file that cannot seek
    std::unique_ptr<MohawkArchive> archive;
    std::vector<Resource> resources;
    std::vector<CardEntry> cards; // the ids with a CARD or HSPT resource, from the same walk
    // find()'s answer for each tag and id: the row of `resources` of its first resource.
    std::unordered_map<uint64, size_t> firstResource;
    std::vector<std::string> warnings;
    bool damaged = false; // cut short: its bytes are not all there

    // A name list as loadNameList reads it, read at its first use and kept: what the reading said
    // (its warnings, or the error that stopped it) is said again at each use, as a fresh read would.
    struct KeptNames {
        bool read = false;
        NameList names;
        std::vector<std::string> warnings;
        std::optional<std::string> error;
    };
    KeptNames keptNames[2]; // NAME 3 and NAME 4

    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    // The reader goes first because its stream may read through the handle's descriptor. Members
    // are destroyed only after this body, so without the reset the handle would be closed under a
    // live reader.
    ~State() {
        archive.reset();
        if (handle)
            fclose(handle);
    }

    // The id fills the low 16 bits and the tag the bits above, so no two pairs share a key: tag
    // 0x43415244 with id 5 gives 0x434152440005.
    static uint64 resourceKey(uint32 tag, uint16 id) { return (uint64)tag << 16 | id; }

    // NAME resource `id` (3 or 4), from within run().
    const NameList &nameList(uint16 id) {
        // The id of the external command names picks slot 0 and any other id slot 1, so nothing
        // but the two name list ids may be passed.
        KeptNames &kept = keptNames[id == kExternalCommandNamesId ? 0 : 1];
        if (!kept.read) {
            // Collects the messages of the first reading in `kept`. The guard ends with this if
            // block, so the caller's sink is back before the messages are repeated below. It is
            // also put back when a ReadFailure leaves early; `read` is then still false, and the
            // next use reads again.
            struct Keeping {
                explicit Keeping(KeptNames &kept) : caller(setMessageSink({keep, &kept})) {}
                ~Keeping() { setMessageSink(caller); }
                Keeping(const Keeping &) = delete;
                Keeping &operator=(const Keeping &) = delete;
                MessageSink caller;
            } keeping(kept);
            try {
                kept.names = loadNameList(archive.get(), id);
            } catch (const FatalError &stop) {
                kept.error = stop.message;
            }
            kept.read = true;
        }
        // Also runs at the first use, so first and later uses say the same in the same order: the
        // warnings, then the error, which leaves by throwing.
        for (const std::string &message : kept.warnings)
            warning("%s", message.c_str());
        if (kept.error)
            error("%s", kept.error->c_str());
        return kept.names;
    }

    static void keep(void *context, DiagnosticKind kind, const char *message) {
        if (kind == DiagnosticKind::Warning)
            static_cast<KeptNames *>(context)->warnings.emplace_back(message);
    }

    // Sends a warning to the caller's callback, or adds it to `warnings` when none is set. This
    // happens while run() holds the lock, so a callback must not call a method of the same archive
    // that takes it.
    static void deliver(void *context, DiagnosticKind kind, const char *message) {
        State &state = *static_cast<State *>(context);
        if (kind != DiagnosticKind::Warning)
            return; // an error comes back as the FatalError its trap throws
        if (state.options.onWarning)
            state.options.onWarning(message);
        else
            state.warnings.emplace_back(message);
    }

    // Runs `work` with this thread's diagnostics serving this archive: warnings to the caller, the
    // trace to the caller's FILE or nowhere, no prefix, and error() thrown back as an Error.
    template <typename Work> auto run(Work work) -> decltype(work()) {
        // Taken before the diagnostics are changed and released after they are restored, since
        // locals are destroyed in reverse order. The mutex is not recursive: `work` must not call
        // run() or warnings() on the same archive.
        std::lock_guard<std::mutex> hold(lock);
        struct Diagnostics {
            // Each setter returns the setting it replaces; the destructor puts these back, also
            // when `work` throws, so a caller with a sink of its own finds it again.
            explicit Diagnostics(State &state)
                : sink(setMessageSink({deliver, &state})), trace(setDebugOutput(state.options.trace)),
                  prefix(setDiagnosticPrefix("")) {}
            ~Diagnostics() {
                setDiagnosticPrefix(prefix);
                setDebugOutput(trace);
                setMessageSink(sink);
            }
            Diagnostics(const Diagnostics &) = delete;
            Diagnostics &operator=(const Diagnostics &) = delete;
            MessageSink sink;
            FILE *trace;
            const char *prefix;
        } diagnostics(*this);
        try {
            ErrorTrap trap;
            return work();
        } catch (const FatalError &stop) {
            throw Error(stop.message);
        } catch (const ReadFailure &failed) {
            // Nothing is made of the zeros a failed or cut read would give.
            throw Error(failed.errorNumber == 0
                            ? "'" + name + "' changed while it was read"
                            : "cannot read '" + name + "': " + strerror(failed.errorNumber));
        }
    }

    // Opens the archive on `stream`, which it owns from here on, and lists its resources.
    void open(Common::SeekableReadStream *stream) {
        run([&] {
            archive.reset(createArchive(stream));
            // When no layout fits, the stream still belongs to this function and is deleted here;
            // otherwise the reader has it.
            if (!archive) {
                delete stream;
                throw Error("'" + name + "' is not a Mohawk archive of any known layout");
            }
            // The walk runs once per open: the lists are kept, and every window goes at once.
            CardListBuilder cardList;
            for (;;) {
                ResourceHolder held(archive->getNextResource());
                if (!held)
                    break;
                const ResourceEntry &entry = held.entry();
                Resource resource;
                resource.tag = tagString(entry.tag);
                resource.id = (uint16_t)entry.id;
                resource.name = entry.name.c_str();
                resource.flags = entry.flags;
                resource.size = (uint32_t)held.stream()->size();
                // Done before push_back, so resources.size() is the row this resource is about to
                // get. emplace keeps an entry already there: if rows 3 and 7 share a tag and id,
                // find() gives row 3.
                firstResource.emplace(resourceKey(entry.tag, (uint16)entry.id), resources.size());
                resources.push_back(std::move(resource));
                cardList.add(entry);
            }
            cards = cardList.list();
            warnIfCut();
        });
    }

    // An archive whose bytes are not all there opens with what it holds; the warning says what is
    // missing, as the commands word it, and lint reports the archive as damaged.
    void warnIfCut() {
        // The first test that finds something gives the only warning: the stated length, then the
        // directory, then the resources that reach past the end of the stream. The resources are
        // counted only when the first two tests found nothing.
        std::string problem = statedLengthShortfall(archive->extent());
        if (problem.empty())
            problem = directoryShortfall(archive->extent());
        if (problem.empty()) {
            if (uint32 pastEnd = archive->countResourcesPastEnd(archive->extent().streamSize))
                problem = resourcesPastEnd(pastEnd);
        }
        if (problem.empty())
            return;
        damaged = true;
        warning("%s", problem.c_str());
    }
};

// A Layout is the number of its row in the table of layouts, as an ArchiveLayout is.
static_assert((int)Layout::Mohawk == (int)ArchiveLayout::kMohawk &&
                  (int)Layout::OldMohawkMacintosh == (int)ArchiveLayout::kOldMohawkMacintosh &&
                  (int)Layout::OldMohawkWindows == (int)ArchiveLayout::kOldMohawkWindows &&
                  (int)Layout::CSWorldDeluxe == (int)ArchiveLayout::kCSWorldDeluxe,
              "mohawk::Layout numbers the layouts as their table does");

std::string layoutName(Layout layout) {
    return (size_t)layout < kLayoutCount ? kLayoutRows[(size_t)layout].name : "";
}

// A tag that is not four characters long comes back as given, so that a message can show what the
// caller passed.
std::string tagText(const std::string &tag) {
    std::optional<uint32> value = tagValue(tag);
    return value ? tagToString(*value).c_str() : tag;
}

// The move operations and the destructor are defined where State is complete, since unique_ptr
// needs the full type to delete it.
Archive::Archive(std::unique_ptr<State> state) : _state(std::move(state)) {}
Archive::Archive(Archive &&other) noexcept = default;
Archive &Archive::operator=(Archive &&other) noexcept = default;
Archive::~Archive() = default;

// The State owns the handle as soon as it is open, so a throw after that closes it through ~State.
// For a regular file the handle must stay open as long as the archive, whose stream reads through
// its descriptor.
Archive Archive::open(const std::string &path, const Options &options) {
    std::unique_ptr<State> state(new State());
    state->name = path;
    state->options = options;
    state->handle = fopen(path.c_str(), "rb");
    if (!state->handle)
        throw Error("cannot open '" + path + "': " + strerror(errno));
    struct stat info;
    if (fstat(fileno(state->handle), &info) != 0)
        throw Error("cannot open '" + path + "': " + strerror(errno));
    if (S_ISDIR(info.st_mode))
        throw Error("cannot open '" + path + "': " + strerror(EISDIR));
    Common::SeekableReadStream *stream;
    if (!S_ISREG(info.st_mode)) {
        // A FIFO or a device cannot seek: it is read whole first.
        byte block[65536];
        size_t count;
        // fread returns 0 both at the end and on an error, so ferror tells them apart afterwards.
        // `bytes` must be complete before the stream is made on its data, because a growing vector
        // may move it.
        while ((count = fread(block, 1, sizeof(block), state->handle)) > 0)
            state->bytes.insert(state->bytes.end(), block, block + count);
        if (ferror(state->handle))
            throw Error("cannot read '" + path + "': " + strerror(errno));
        stream = new Common::MemoryReadStream(state->bytes.data(), (uint32)state->bytes.size());
    } else {
        // Read with pread at the stream's own position; the handle only holds the descriptor.
        stream = new PositionedFile(fileno(state->handle), (uint64)info.st_size, path);
    }
    state->open(stream);
    return Archive(std::move(state));
}

Archive Archive::fromBytes(const void *data, size_t size, const Options &options, const std::string &name) {
    std::unique_ptr<State> state(new State());
    state->name = name;
    state->options = options;
    // The limit is the largest int32, 2147483647, because streams give their position and size as
    // int32; a size of 2147483648 would come out negative.
    if (size > 0x7FFFFFFF)
        throw Error("'" + name + "' is larger than 2 GiB");
    state->bytes.assign(static_cast<const byte *>(data), static_cast<const byte *>(data) + size);
    state->open(new Common::MemoryReadStream(state->bytes.data(), (uint32)size));
    return Archive(std::move(state));
}

Layout Archive::layout() const {
    return (Layout)_state->archive->layout();
}

const std::vector<Resource> &Archive::resources() const {
    return _state->resources;
}

// Gives null for a tag that is not four characters long and for a resource the archive does not
// list. The pointer goes into the State's own vector, so it holds as long as the State lives, also
// after the Archive is moved.
const Resource *Archive::find(const std::string &tag, uint16_t id) const {
    std::optional<uint32> value = tagValue(tag);
    if (!value)
        return nullptr;
    auto found = _state->firstResource.find(State::resourceKey(*value, id));
    return found == _state->firstResource.end() ? nullptr : &_state->resources[found->second];
}

std::vector<uint8_t> Archive::read(const std::string &tag, uint16_t id) const {
    return _state->run([&] {
        std::optional<uint32> value = tagValue(tag);
        ResourceHolder held(value ? _state->archive->getIndexedResource(*value, id) : ResourceEntry());
        if (!held)
            throw Error("No '" + tagText(tag) + "' resource with id " + std::to_string(id));
        std::vector<uint8_t> data((size_t)held.stream()->size());
        // Cuts the vector to what read() delivered, so a resource that holds fewer bytes than its
        // size gives a shorter result instead of one padded with zeros.
        data.resize(held.stream()->read(data.data(), (uint32)data.size()));
        return data;
    });
}

std::string Archive::scriptText(const std::string &tag, uint16_t id) const {
    return _state->run([&] {
        MohawkArchive *archive = _state->archive.get();
        const NameList &externalCommandNames = _state->nameList(kExternalCommandNamesId);
        const NameList &variableNames = _state->nameList(kVariableNamesId);
        CollectedText text;
        {
            // The inner block has the output flushed and destroyed before take() collects the
            // text.
            TextOutput output(text.file(), "the script text");
            std::optional<uint32> value = tagValue(tag);
            dumpResourceScripts(archive, value ? *value : 0, id, variableNames, externalCommandNames, output,
                                true);
            output.flush();
        }
        return text.take();
    });
}

CardScripts Archive::cardScripts(uint16_t id) const {
    return _state->run([&] {
        ResourceHolder held(_state->archive->getIndexedResource(kTagCARD, id));
        if (!held)
            error("No 'CARD' resource with id %d", id);
        // Data that ends early is no error here: the scripts are returned as far as they were
        // read, with their `truncated` marks.
        CardScripts scripts = decodeCardScripts(held.stream());
        if (!scripts.error.empty()) // nesting too deep: refused, as the dump refuses it
            error("%s", scripts.error.c_str());
        return scripts;
    });
}

// Works as cardScripts() does: a missing resource or too deep nesting throws, by way of error()
// and run(), while data that ends early is returned as far as it goes.
HotspotScripts Archive::hotspotScripts(uint16_t id) const {
    return _state->run([&] {
        ResourceHolder held(_state->archive->getIndexedResource(kTagHSPT, id));
        if (!held)
            error("No 'HSPT' resource with id %d", id);
        HotspotScripts scripts = decodeHotspotScripts(held.stream());
        if (!scripts.error.empty())
            error("%s", scripts.error.c_str());
        return scripts;
    });
}

CrossReference Archive::crossReference() const {
    return _state->run([&] {
        MohawkArchive *archive = _state->archive.get();
        const NameList &externalCommandNames = _state->nameList(kExternalCommandNamesId);
        const NameList &variableNames = _state->nameList(kVariableNamesId);
        return convertCrossReference(
            collectCrossReference(archive, _state->cards, variableNames, externalCommandNames));
    });
}

// Checks the archives of one title together. The ignore codes are tested first, so an unknown one
// throws before any archive is read. Each archive's lock is released before the next is taken, so
// two are never held at once and an archive may stand in `title` twice.
std::vector<Finding> lint(const std::vector<const Archive *> &title, const LintOptions &options) {
    ::LintOptions internal;
    internal.startCards = options.startCards;
    for (const std::string &code : options.ignore) {
        if (!findLintCheck(code))
            throw Error("unknown lint code '" + code + "'");
        internal.ignored.insert(code);
    }
    // Each archive's cross-reference is collected under its own lock; the checks then read them all.
    std::vector<std::unique_ptr<::CrossReference>> xrefs;
    std::vector<LintArchive> archives;
    for (const Archive *archive : title) {
        Archive::State &state = *archive->_state;
        xrefs.push_back(std::make_unique<::CrossReference>(state.run([&] {
            MohawkArchive *reader = state.archive.get();
            NameList externalCommandNames = loadNameList(reader, kExternalCommandNamesId);
            NameList variableNames = loadNameList(reader, kVariableNamesId);
            return collectCrossReference(reader, state.cards, variableNames, externalCommandNames);
        })));
        archives.push_back(LintArchive{state.name, state.name, xrefs.back().get(), state.damaged});
    }
    std::vector<Finding> findings;
    for (const LintFinding &from : lintTitle(archives, internal)) {
        Finding to;
        to.code = from.check->code;
        to.severity = severityName(from.check->severity);
        to.archive = from.archive;
        to.card = from.card;
        // from.archive is a position in `title`, and `xrefs` was filled in the same order, so it
        // picks the cross-reference that from.place indexes. A finding without a place keeps the
        // defaults of `to`.
        if (from.place) {
            const ::CrossReference &xref = *xrefs[from.archive];
            to.place = convertPlace(xref, xref.places[*from.place]);
            to.line = from.line;
        }
        to.message = from.message;
        to.numbers = from.numbers;
        findings.push_back(std::move(to));
    }
    return findings;
}

std::vector<Problem> Archive::check() const {
    return _state->run([&] {
        // A reader of its own over the same bytes, whose walk starts at the beginning.
        const uint64 size = _state->archive->extent().streamSize;
        // A handle with `bytes` empty means a regular file, which gets a second PositionedFile on
        // the same descriptor. Each keeps its own position, so the archive's stream is not
        // disturbed. A FIFO has a handle too, but its data is in `bytes`.
        Common::SeekableReadStream *stream =
            _state->handle && _state->bytes.empty()
                ? static_cast<Common::SeekableReadStream *>(
                      new PositionedFile(fileno(_state->handle), size, _state->name))
                : new Common::MemoryReadStream(_state->bytes.data(), (uint32)_state->bytes.size());
        std::unique_ptr<MohawkArchive> reader(createArchive(stream));
        if (!reader) {
            delete stream;
            throw Error("'" + _state->name + "' is not a Mohawk archive of any known layout");
        }
        struct Collected : CheckReport {
            std::vector<Problem> problems;
            void add(const CheckProblem &from) override {
                Problem to;
                to.kind = from.kind;
                to.message = from.message;
                // The first resource listed supplies the card's id, so a problem marked aboutCard
                // must list at least one.
                if (from.aboutCard)
                    to.card = from.resources[0].id;
                for (const CheckedResource &resource : from.resources)
                    to.resources.push_back(ResourceKey{tagString(resource.tag), resource.id});
                problems.push_back(std::move(to));
            }
        } collected;
        checkArchive(*reader, stream, collected);
        return std::move(collected.problems);
    });
}

std::vector<std::string> Archive::variableNames() const {
    return _state->run([&] { return names(_state->nameList(kVariableNamesId)); });
}

std::vector<std::string> Archive::externalCommandNames() const {
    return _state->run([&] { return names(_state->nameList(kExternalCommandNamesId)); });
}

std::string md5File(const std::string &path, uint64_t length) {
    // md5_file reports a file it cannot open or read as a warning; here that is the error.
    std::string failure;
    MessageSink keep = {[](void *context, DiagnosticKind, const char *message) {
                            *static_cast<std::string *>(context) = message;
                        },
                        &failure};
    // No archive is involved, so run() does not apply and the sink is swapped by hand. It is put
    // back before the throw, because it points at the local `failure`.
    MessageSink previous = setMessageSink(keep);
    Md5Digest digest;
    const bool digested = md5_file(path.c_str(), digest, length);
    setMessageSink(previous);
    if (!digested)
        throw Error(failure);
    return md5_to_hex(digest).c_str();
}

std::string opcodeName(uint16_t opcode) {
    return ::opcodeName(opcode).c_str();
}

std::string Archive::md5() const {
    return _state->run([&] {
        Md5Digest digest;
        // A FIFO's handle has already been read to its end, so such an archive is digested from
        // `bytes`, as is one opened from memory.
        if (_state->handle && _state->bytes.empty()) {
            // The handle's own position serves the digest alone (the archive reads with pread);
            // each digest starts from the start again.
            rewind(_state->handle);
            if (!md5_file(_state->handle, _state->name.c_str(), digest))
                throw Error("md5_file couldn't read '" + _state->name + "'");
        } else {
            digest = md5_digest(_state->bytes.data(), _state->bytes.size());
        }
        return std::string(md5_to_hex(digest).c_str());
    });
}

// Returns a copy made under the lock, since another thread may be adding to the list within run().
// With options.onWarning set the list stays empty, because deliver() hands each warning to the
// callback instead.
std::vector<std::string> Archive::warnings() const {
    std::lock_guard<std::mutex> hold(_state->lock);
    return _state->warnings;
}

// Translates the request into the writer's types, builds the archive in memory and returns its
// bytes. The layout and the tags are tested before the writer is called. list[i] stands for
// resources[i] throughout, which the error report below relies on.
std::vector<uint8_t> writeArchive(Layout layout, const std::vector<NewResource> &resources,
                                  const WriteOptions &options) {
    if ((size_t)layout >= kLayoutCount)
        throw Error("there is no layout " + std::to_string((int)layout));
    const ArchiveLayout written = kLayoutRows[(size_t)layout].layout;
    std::vector<ResourceToWrite> list(resources.size());
    for (size_t i = 0; i < resources.size(); i++) {
        const NewResource &r = resources[i];
        std::optional<uint32> tag = tagValue(r.tag);
        if (!tag)
            throw Error("a tag has four characters, not '" + r.tag + "'");
        list[i].tag = *tag;
        list[i].id = r.id;
        // An empty name counts as no name at all.
        list[i].hasName = !r.name.empty();
        list[i].name = r.name;
        list[i].flags = r.flags;
        list[i].data.bytes = r.data;
    }
    ::WriteOptions writeOptions;
    writeOptions.dropNames = options.dropNames;
    writeOptions.dropFlags = options.dropFlags;
    MemorySink sink;
    WriteProblem problem;
    if (!::writeArchive(written, list, writeOptions, sink, problem)) {
        // A negative index means that the problem belongs to no single resource, so its text is
        // thrown as it stands. Otherwise the index picks the resource: with 2, the tag and id of
        // resources[2] are put before the text.
        if (problem.resource < 0)
            throw Error(problem.what);
        const NewResource &r = resources[(size_t)problem.resource];
        throw Error("resource '" + tagText(r.tag) + "' " + std::to_string(r.id) + " " + problem.what);
    }
    return std::move(sink.bytes());
}

} // namespace mohawk
