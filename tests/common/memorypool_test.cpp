#include "common/memorypool.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

const uint32 kPointer = sizeof(void *);
const uint32 kMaxPageBytes = 16 * 1024 * 1024;

char *bytes(const void *p) {
    return static_cast<char *>(const_cast<void *>(p));
}

// The free list as the pool threads it: each free chunk starts with the address of the next.
std::vector<void *> freeList(const MemoryPool &pool) {
    std::vector<void *> chunks;
    for (const void *chunk = pool.freeListHead(); chunk; memcpy(&chunk, chunk, sizeof chunk))
        chunks.push_back(const_cast<void *>(chunk));
    return chunks;
}

std::vector<void *> acquire(MemoryPool &pool, int count) {
    std::vector<void *> chunks;
    chunks.reserve(count);
    for (int i = 0; i < count; ++i)
        chunks.push_back(pool.acquireChunk());
    return chunks;
}

TEST(MemoryPoolTest, ChunkSizeIsAtLeastAPointerAndAMultipleOfIt) {
    const struct {
        size_t requested;
        uint32 chunkSize;
    } cases[] = {
        {0, kPointer},
        {1, kPointer},
        {kPointer - 1, kPointer},
        {kPointer, kPointer},
        {kPointer + 1, 2 * kPointer},
        {size_t(2) * kPointer, 2 * kPointer},
        {kMaxPageBytes, kMaxPageBytes},
        // Larger requests are capped; the page check refuses them (see the death test below).
        {kMaxPageBytes + 1, kMaxPageBytes},
        {size_t(-1), kMaxPageBytes},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MemoryPool::chunkSizeFor(c.requested), c.chunkSize) << "requested " << c.requested;
        EXPECT_EQ(MemoryPool(c.requested).chunkSize(), c.chunkSize) << "requested " << c.requested;
    }
}

TEST(MemoryPoolTest, ConstructionAllocatesNoPage) {
    const MemoryPool pool(4);
    EXPECT_EQ(pool.pages().size(), 0u);
    EXPECT_EQ(pool.freeListHead(), nullptr);
    EXPECT_EQ(pool.chunksPerPage(), 8u);
}

TEST(MemoryPoolTest, FirstPageHoldsEightChunksHandedOutInAddressOrder) {
    MemoryPool pool(4);
    const std::vector<void *> chunks = acquire(pool, 8);
    ASSERT_EQ(pool.pages().size(), 1u);
    EXPECT_EQ(pool.pages()[0].numChunks, 8u);
    EXPECT_EQ(pool.chunksPerPage(), 16u);
    EXPECT_EQ(pool.freeListHead(), nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(chunks[i], bytes(pool.pages()[0].start) + size_t(i) * pool.chunkSize()) << "chunk " << i;
}

TEST(MemoryPoolTest, NinthChunkAddsAPageOfSixteen) {
    MemoryPool pool(4);
    acquire(pool, 8);
    void *ninth = pool.acquireChunk();
    ASSERT_EQ(pool.pages().size(), 2u);
    EXPECT_EQ(pool.pages()[1].numChunks, 16u);
    EXPECT_EQ(ninth, pool.pages()[1].start);
    EXPECT_EQ(pool.chunksPerPage(), 32u);
    EXPECT_EQ(freeList(pool).size(), 15u);
}

TEST(MemoryPoolTest, ChunksDoNotOverlap) {
    const size_t sizes[] = {1, 5, 24, 100};
    for (size_t size : sizes) {
        MemoryPool pool(size);
        const std::vector<void *> chunks = acquire(pool, 40);
        for (size_t i = 0; i < chunks.size(); ++i)
            memset(chunks[i], int(i), pool.chunkSize());
        for (size_t i = 0; i < chunks.size(); ++i)
            for (uint32 b = 0; b < pool.chunkSize(); ++b)
                ASSERT_EQ(bytes(chunks[i])[b], char(i))
                    << "size " << size << ", chunk " << i << ", byte " << b;
    }
}

TEST(MemoryPoolTest, ChunkReleasedLastIsHandedOutNext) {
    MemoryPool pool(4);
    const std::vector<void *> chunks = acquire(pool, 9);
    pool.releaseChunk(chunks[8]);
    EXPECT_EQ(pool.acquireChunk(), chunks[8]);

    pool.releaseChunk(chunks[2]);
    pool.releaseChunk(chunks[5]);
    EXPECT_EQ(pool.acquireChunk(), chunks[5]);
    EXPECT_EQ(pool.acquireChunk(), chunks[2]);
    EXPECT_EQ(pool.pages().size(), 2u);
}

TEST(MemoryPoolTest, ReleasingEmptyPagesWhenAllChunksAreFreeGivesBackEveryPage) {
    MemoryPool pool(4);
    for (void *chunk : acquire(pool, 24))
        pool.releaseChunk(chunk);
    ASSERT_EQ(pool.pages().size(), 2u);

    pool.releaseEmptyPages();
    EXPECT_EQ(pool.pages().size(), 0u);
    EXPECT_EQ(pool.freeListHead(), nullptr);
    EXPECT_EQ(pool.chunksPerPage(), 8u);

    pool.acquireChunk();
    ASSERT_EQ(pool.pages().size(), 1u);
    EXPECT_EQ(pool.pages()[0].numChunks, 8u);
}

TEST(MemoryPoolTest, ReleasingEmptyPagesKeepsAPartlyUsedPage) {
    const struct {
        int held;             // index among the 24 chunks of the pages of 8 and 16
        uint32 keptChunks;    // size of the page that stays
        uint32 chunksPerPage; // afterwards
        uint32 chunksPerPageAfterNextPage;
    } cases[] = {
        {0, 8, 8, 16},   // the first page stays, the second goes
        {7, 8, 8, 16},   // last chunk of the first page
        {8, 16, 16, 32}, // the second page stays and moves down to the front
        {23, 16, 16, 32},
    };
    for (const auto &c : cases) {
        MemoryPool pool(4);
        const std::vector<void *> chunks = acquire(pool, 24);
        const int keptPage = c.held < 8 ? 0 : 1;
        void *const keptStart = pool.pages()[keptPage].start;

        // Release in an order that mixes the two pages on the free list.
        std::vector<void *> expectedFree;
        for (int i = 0; i < 24; ++i) {
            const int index = i * 7 % 24;
            if (index == c.held)
                continue;
            pool.releaseChunk(chunks[index]);
            if ((index < 8 ? 0 : 1) == keptPage)
                expectedFree.insert(expectedFree.begin(), chunks[index]);
        }

        pool.releaseEmptyPages();
        ASSERT_EQ(pool.pages().size(), 1u) << "held " << c.held;
        EXPECT_EQ(pool.pages()[0].start, keptStart) << "held " << c.held;
        EXPECT_EQ(pool.pages()[0].numChunks, c.keptChunks) << "held " << c.held;
        EXPECT_EQ(pool.chunksPerPage(), c.chunksPerPage) << "held " << c.held;
        EXPECT_EQ(freeList(pool), expectedFree) << "held " << c.held;

        // The next page is as large as the kept one; doubling resumes after it.
        acquire(pool, int(c.keptChunks));
        ASSERT_EQ(pool.pages().size(), 2u) << "held " << c.held;
        EXPECT_EQ(pool.pages()[1].numChunks, c.chunksPerPage) << "held " << c.held;
        EXPECT_EQ(pool.chunksPerPage(), c.chunksPerPageAfterNextPage) << "held " << c.held;
    }
}

TEST(MemoryPoolTest, ReleasingEmptyPagesKeepsFullPages) {
    MemoryPool pool(4);
    const std::vector<void *> chunks = acquire(pool, 24);
    pool.releaseEmptyPages();
    EXPECT_EQ(pool.pages().size(), 2u);
    EXPECT_EQ(pool.chunksPerPage(), 16u);
    pool.releaseChunk(chunks[3]);
    pool.releaseEmptyPages();
    EXPECT_EQ(pool.pages().size(), 2u);
    EXPECT_EQ(pool.acquireChunk(), chunks[3]);
}

using MemoryPoolDeathTest = ::testing::Test;

TEST_F(MemoryPoolDeathTest, PageOfSixteenMegabytesIsRefused) {
    const char *const report = "page.numChunks \\* _chunkSize < 16\\*1024\\*1024";
    const struct {
        size_t requested;
        int chunksThatFit; // in the pages that stay below the limit
    } cases[] = {
        {kMaxPageBytes / 8, 0},                  // the first page would be exactly 16 MiB
        {kMaxPageBytes / 16, 8},                 // 8 MiB fits, 16 MiB does not
        {kMaxPageBytes / 16 + 1, 8},             // rounded up past 1 MiB: the second page is over
        {kMaxPageBytes / 16 - kPointer, 8 + 16}, // the second page just below the limit
        {kMaxPageBytes + 1, 0},                  // capped request
        {size_t(-1), 0},
    };
    for (const auto &c : cases) {
        MemoryPool pool(c.requested);
        acquire(pool, c.chunksThatFit);
        EXPECT_DEATH(pool.acquireChunk(), report) << "requested " << c.requested;
    }
}

TEST_F(MemoryPoolDeathTest, PointerSizedPoolStopsAtTheFirstPageOfSixteenMegabytes) {
    // Pages of 8, 16, 32, ... chunks: the first refused one holds 16 MiB / chunk size chunks, and all
    // pages before it hold 8 fewer together.
    MemoryPool pool(4);
    const uint32 refusedChunks = kMaxPageBytes / pool.chunkSize();
    for (uint32 i = 0; i < refusedChunks - 8; ++i)
        pool.acquireChunk();
    EXPECT_EQ(pool.chunksPerPage(), refusedChunks);
    EXPECT_EQ(pool.freeListHead(), nullptr);
    EXPECT_DEATH(pool.acquireChunk(), "page.numChunks \\* _chunkSize < 16\\*1024\\*1024");
}

} // namespace
