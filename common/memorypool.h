#ifndef COMMON_MEMORYPOOL_H
#define COMMON_MEMORYPOOL_H

// MemoryPool: hands out chunks of one fixed size from larger heap blocks (pages) and takes them back.
//
// Pages double in size as the pool grows (8, 16, 32, ... chunks), so heap allocations grow only with the
// logarithm of the chunks in use. Free chunks form a list threaded through the chunks themselves: the
// first bytes of a free chunk hold the address of the next one. A chunk handed out belongs wholly to its
// user until it is released; the pool never clears chunk bytes. The pool owns its pages and frees them
// when it is destroyed, which invalidates every chunk still handed out.
//
// Chunks may be acquired and released from several threads at once: a lock guards the free list and
// the pages. The accessors below read without it and are for inspection while no thread changes the
// pool.

#include "common/array.h"
#include "common/types.h"

#include <cstddef>
#include <mutex>

class MemoryPool {
public:
    struct Page {
        void *start; // the page's heap block (malloc/free)
        uint32 numChunks;
    };

    explicit MemoryPool(size_t chunkSize);
    ~MemoryPool();

    MemoryPool(const MemoryPool &) = delete;
    MemoryPool &operator=(const MemoryPool &) = delete;

    void *acquireChunk();
    // The chunk released last is handed out next. It must come from this pool and not be free already.
    void releaseChunk(void *ptr);
    // Gives back to the heap every page none of whose chunks is handed out.
    void releaseEmptyPages();

    // The chunk size used for a requested size: at least a pointer, and a multiple of the pointer size so
    // that the link stored in each free chunk stays aligned. Requests above the largest allowed page are
    // capped at that page size; no page of such chunks can ever be added.
    static uint32 chunkSizeFor(size_t size);

    uint32 chunkSize() const { return _chunkSize; }
    uint32 chunksPerPage() const { return _chunksPerPage; }
    const Array<Page> &pages() const { return _pages; }
    const void *freeListHead() const { return _next; }

private:
    void addPage();
    void linkPageChunks(const Page &page);
    bool pageContains(const void *ptr, const Page &page) const;

    uint32 _chunkSize;
    Array<Page> _pages; // in the order in which they were added
    void *_next;        // first free chunk, or null
    uint32 _chunksPerPage;
    std::mutex _lock;
};

#endif
