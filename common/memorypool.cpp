#include "common/memorypool.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>

namespace {

const uint32 kInitialChunksPerPage = 8;
// No page may reach this many bytes.
const uint32 kMaxPageBytes = 16 * 1024 * 1024;

// The link of a free chunk: its first bytes hold the address of the next free chunk.
void *&linkOf(void *chunk) {
    return *static_cast<void **>(chunk);
}

} // namespace

MemoryPool::MemoryPool(size_t chunkSize)
    : _chunkSize(chunkSizeFor(chunkSize)), _next(nullptr), _chunksPerPage(kInitialChunksPerPage) {}

MemoryPool::~MemoryPool() {
    for (const Page &page : _pages)
        free(page.start);
}

uint32 MemoryPool::chunkSizeFor(size_t size) {
    // Capping keeps the page-size product below 2^32: a capped size fails the page-size check on the
    // first page, before any chunk of it is handed out.
    if (size > kMaxPageBytes)
        return kMaxPageBytes;
    const size_t pointerSize = sizeof(void *);
    if (size < pointerSize)
        size = pointerSize;
    return static_cast<uint32>((size + pointerSize - 1) / pointerSize * pointerSize);
}

void *MemoryPool::acquireChunk() {
    std::lock_guard<std::mutex> hold(_lock);
    if (!_next)
        addPage();
    assert(_next);
    void *chunk = _next;
    _next = linkOf(chunk);
    return chunk;
}

void MemoryPool::releaseChunk(void *ptr) {
    std::lock_guard<std::mutex> hold(_lock);
    linkOf(ptr) = _next;
    _next = ptr;
}

void MemoryPool::addPage() {
    Page page;
    page.numChunks = _chunksPerPage;
    // The condition is kept as written so that the assertion report names it this way.
    // clang-format off
    assert(page.numChunks * _chunkSize < 16*1024*1024);
    // clang-format on
    page.start = malloc((size_t)page.numChunks * _chunkSize);
    assert(page.start);
    _pages.push_back(page);
    _chunksPerPage *= 2;
    linkPageChunks(page);
}

void MemoryPool::linkPageChunks(const Page &page) {
    char *chunk = static_cast<char *>(page.start);
    for (uint32 i = 1; i < page.numChunks; ++i, chunk += _chunkSize)
        linkOf(chunk) = chunk + _chunkSize;
    linkOf(chunk) = _next;
    _next = page.start;
}

bool MemoryPool::pageContains(const void *ptr, const Page &page) const {
    // Compared as integers: the pointer may belong to another page's block.
    const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    const uintptr_t start = reinterpret_cast<uintptr_t>(page.start);
    return start <= address && address < start + uintptr_t(page.numChunks) * _chunkSize;
}

void MemoryPool::releaseEmptyPages() {
    std::lock_guard<std::mutex> hold(_lock);
    Array<uint32> freeChunks; // per page, in _pages order
    freeChunks.resize(_pages.size());
    for (void *chunk = _next; chunk; chunk = linkOf(chunk)) {
        for (uint32 i = 0; i < _pages.size(); ++i) {
            if (pageContains(chunk, _pages[i])) {
                ++freeChunks[i];
                break;
            }
        }
    }

    for (uint32 i = 0; i < _pages.size(); ++i) {
        Page &page = _pages[i];
        if (freeChunks[i] != page.numChunks)
            continue;
        // Unlink the page's chunks, keeping the others in their order.
        for (void **link = &_next; *link;) {
            if (pageContains(*link, page))
                *link = linkOf(*link);
            else
                link = &linkOf(*link);
        }
        free(page.start);
        page.start = nullptr;
    }

    uint32 kept = 0;
    _chunksPerPage = kInitialChunksPerPage;
    for (const Page &page : _pages) {
        if (!page.start)
            continue;
        if (page.numChunks > _chunksPerPage)
            _chunksPerPage = page.numChunks;
        _pages[kept++] = page;
    }
    _pages.resize(kept);
}
