// The queue between a file's stages hands rows over in blocks: every row
// comes out once, in order, whatever the block's size against the image's
// and the row's; rows handed over before a failure are still had; and the
// blocks are bounded in memory as a queue of single rows was.
#include "run/pipeline/row_block_queue.h"
#include "values/uncounted_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Row y of rowBytes: its bytes tell it from every other row.
std::vector<uint8_t> RowOf(size_t rowBytes, int32_t y) {
    std::vector<uint8_t> row(rowBytes);
    for (size_t i = 0; i < rowBytes; ++i)
        row[i] = static_cast<uint8_t>(static_cast<size_t>(y) * 31 + i);
    return row;
}

struct ShapeCase {
    const char *name;
    size_t rowBytes;
    int32_t height;
    size_t rowsPerBlock;
};

TEST(RowBlockQueue, HandsOverEveryRowInOrderWhateverTheBlocksSize) {
    constexpr size_t Block = RowBlockQueue::BlockBytes;
    const ShapeCase cases[] = {
        {"one-pixel rows, many blocks and a part one", 3, 3 * int32_t{Block / 3} + 5, Block / 3},
        {"a block larger than the image", 3, 7, 7},
        {"an image of one row", 35, 1, 1},
        {"rows that fill a block exactly", Block / 4, 9, 4},
        {"a row larger than a block", Block + 1, 5, 1},
    };
    for (const ShapeCase &c : cases) {
        RowBlockQueue queue(c.rowBytes, c.height);
        EXPECT_EQ(queue.RowsPerBlock(), c.rowsPerBlock) << c.name;
        std::thread producer([&] {
            for (int32_t y = 0; y < c.height; ++y) {
                uint8_t *row = queue.FreeRow();
                ASSERT_TRUE(row) << c.name;
                const std::vector<uint8_t> bytes = RowOf(c.rowBytes, y);
                std::memcpy(row, bytes.data(), bytes.size());
                queue.RowFilled();
            }
            queue.HandOver(); // the part block at the end
        });
        int32_t wrong = 0, y = 0;
        for (; y < c.height; ++y) {
            const uint8_t *row = queue.NextRow();
            if (!row)
                break;
            wrong += std::memcmp(row, RowOf(c.rowBytes, y).data(), c.rowBytes) != 0;
            queue.RowUsed();
        }
        producer.join();
        EXPECT_EQ(y, c.height) << c.name;
        EXPECT_EQ(wrong, 0) << c.name;
        queue.Stop();
        EXPECT_EQ(queue.NextRow(), nullptr) << c.name << ": a row past the last";
    }
}

// A decoder failing partway through a block: the rows before it come out
// first, then the failure.
TEST(RowBlockQueue, RowsHandedOverBeforeAFailureComeOutBeforeIt) {
    RowBlockQueue queue(3, 1000);
    ASSERT_GT(queue.RowsPerBlock(), 10u);
    for (int32_t y = 0; y < 10; ++y) {
        std::memcpy(queue.FreeRow(), RowOf(3, y).data(), 3);
        queue.RowFilled();
    }
    queue.HandOver();
    queue.Stop(Failure{HostError::CorruptImage, "row 10"});
    for (int32_t y = 0; y < 10; ++y) {
        const uint8_t *row = queue.NextRow();
        ASSERT_TRUE(row) << "row " << y;
        EXPECT_EQ(std::vector<uint8_t>(row, row + 3), RowOf(3, y)) << "row " << y;
        queue.RowUsed();
    }
    EXPECT_EQ(queue.NextRow(), nullptr);
    ASSERT_TRUE(queue.Failed());
    EXPECT_EQ(queue.Failed()->detail, "row 10");
    EXPECT_EQ(queue.FreeRow(), nullptr) << "the producer goes on after the stop";
}

// Rows filled and not handed over are not the consumer's: a block goes
// over whole, or by HandOver.
TEST(RowBlockQueue, ABlockGoesOverOnlyWhenFullOrHandedOver) {
    RowBlockQueue queue(3, 1000);
    const size_t rows = queue.RowsPerBlock();
    for (size_t y = 0; y + 1 < rows; ++y) {
        queue.FreeRow();
        queue.RowFilled();
    }
    queue.Stop();
    EXPECT_EQ(queue.NextRow(), nullptr) << "a block short of a row went over";

    RowBlockQueue full(3, 1000);
    for (size_t y = 0; y < rows; ++y) {
        full.FreeRow();
        full.RowFilled();
    }
    full.Stop();
    EXPECT_NE(full.NextRow(), nullptr) << "a full block did not go over";
}

struct BoundCase {
    const char *name;
    size_t rowBytes;
    int32_t height;
    size_t mostBlocks;
};

// Memory as a queue of 16 rows held at most, about 4 MiB: 16 blocks of
// small rows, fewer of large ones, one of an enormous row, and no more
// than the image fills.
TEST(RowBlockQueue, HoldsFewBlocksOfLargeRowsAndNoMoreThanTheImageFills) {
    const BoundCase cases[] = {
        {"one-pixel rows", 3, 1 << 22, 16},
        {"rows of 1 MiB", size_t{1} << 20, 100, 4},
        {"one enormous row", size_t{8} << 20, 100, 1},
        {"an image of two blocks", 3, 2 * int32_t{RowBlockQueue::BlockBytes / 3}, 2},
        {"an image of one row", 3, 1, 1},
    };
    for (const BoundCase &c : cases) {
        RowBlockQueue queue(c.rowBytes, c.height);
        EXPECT_EQ(queue.Blocks(), c.mostBlocks) << c.name;
        const uint64_t held = uint64_t{queue.Blocks()} * queue.RowsPerBlock() * c.rowBytes;
        EXPECT_LE(held, std::max<uint64_t>(UncountedBufferBytes, c.rowBytes)) << c.name;
    }
}

// Either side waiting is let go by a stop: the producer with every block
// full, the consumer with none.
TEST(RowBlockQueue, AStopEndsAWaitOnEitherSide) {
    RowBlockQueue full(3, 1000);
    const size_t rows = full.Blocks() * full.RowsPerBlock();
    for (size_t y = 0; y < rows; ++y) {
        full.FreeRow();
        full.RowFilled();
    }
    const uint8_t *freed = reinterpret_cast<const uint8_t *>(1);
    std::thread producer([&] { freed = full.FreeRow(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    full.Stop();
    producer.join();
    EXPECT_EQ(freed, nullptr);

    RowBlockQueue empty(3, 1000);
    const uint8_t *next = reinterpret_cast<const uint8_t *>(1);
    std::thread consumer([&] { next = empty.NextRow(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    empty.Stop(Failure{HostError::CannotWrite, ""});
    consumer.join();
    EXPECT_EQ(next, nullptr);
}

// A sink's next page or end waits for the encoder to take every row, and
// for no more.
TEST(RowBlockQueue, DrainedWaitsForEveryRowHandedOver) {
    RowBlockQueue queue(3, 100);
    for (int32_t y = 0; y < 100; ++y) {
        queue.FreeRow();
        queue.RowFilled();
    }
    std::atomic<int32_t> used{0};
    std::thread consumer([&] {
        while (queue.NextRow()) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            ++used;
            queue.RowUsed();
        }
    });
    queue.Drained();
    EXPECT_EQ(used, 100);
    queue.Stop();
    consumer.join();
}

} // namespace
