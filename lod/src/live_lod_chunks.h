#pragma once
// Storage that one thread appends to while others read what was there: the
// items live in chunks that never move, so a reader copies the chunks'
// pointers under the lock and reads the items it saw counted, after the
// lock, while the writer fills the slots after them. Whole chunks at the
// front can be let go; a reader holding them keeps them alive.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace brevant::lod {

template <typename T, std::size_t ChunkItems> class LiveChunks {
  public:
    // What a reader saw: the items [begin, end) of the whole sequence.
    struct View {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t firstChunk = 0; // the index of chunks[0] in the whole sequence
        std::vector<std::shared_ptr<const T[]>> chunks;

        const T& operator[](std::size_t i) const {
            return chunks[i / ChunkItems - firstChunk][i % ChunkItems];
        }
        std::size_t size() const { return end; }
    };

    // The writer, before taking the lock: the chunk the next push may need,
    // so that nothing is allocated under it.
    void prepare() {
        if (end_ % ChunkItems == 0 && !spare_) {
            spare_ = std::make_shared<T[]>(ChunkItems);
        }
    }

    // Under the lock.
    void push(T item) {
        if (end_ % ChunkItems == 0) {
            prepare();
            chunks_.push_back(std::move(spare_));
        }
        chunks_.back()[end_ % ChunkItems] = std::move(item);
        ++end_;
    }
    // Lets go the chunks whose items are all before `index`.
    void dropBefore(std::size_t index) {
        while (!chunks_.empty() && (dropped_ + 1) * ChunkItems <= index) {
            chunks_.pop_front();
            ++dropped_;
        }
        begin_ = std::max(begin_, index);
    }
    View view() const { return {begin_, end_, dropped_, {chunks_.begin(), chunks_.end()}}; }

    // The writer's own reads, and the lock's holders'.
    const T& operator[](std::size_t i) const {
        return chunks_[i / ChunkItems - dropped_][i % ChunkItems];
    }
    std::size_t size() const { return end_; }
    std::size_t memoryBytes() const {
        return (chunks_.size() + (spare_ ? 1 : 0)) * ChunkItems * sizeof(T);
    }

  private:
    std::deque<std::shared_ptr<T[]>> chunks_;
    std::shared_ptr<T[]> spare_;
    std::size_t dropped_ = 0; // chunks let go
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace brevant::lod
