#pragma once
// Sorting fixed-width records, more of them than memory should hold. Invariant: the records handed
// out are exactly those added, in order of their first `compared` bytes as memcmp orders them, and
// the memory the sorter holds stays near its run budget however many records come: records gather
// in a run, a full run is sorted and written to a temporary file (os::File::createTemporary), and
// the written runs are merged as the records are handed out, each run read through a buffer of its
// share of the budget. When every record fits in one run no file is made at all.
//
// Records are held as big-endian 64-bit words, so that comparing words orders them as comparing
// their bytes does: a few integer comparisons in place of a call to memcmp. The number of words a
// record takes is fixed at compile time for every width that occurs.
//
// Records equal in their compared bytes come out in an order of the sorter's choosing.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vz::engine {

class RecordSorter {
public:
    static constexpr std::size_t kDefaultBudget = std::size_t(16) << 20;
    static constexpr std::size_t kMaxWidth = 4096;  // an entry as long as a page holds, and more

    // budget: the bytes the records in memory may take, as a run or, in the merge, as the runs'
    // buffers together (each at least 4 KiB). Throws StateError for a width of 0 or above
    // kMaxWidth, or `compared` above `width`.
    RecordSorter(std::size_t width, std::size_t compared, std::size_t budget = kDefaultBudget);
    ~RecordSorter();
    RecordSorter(RecordSorter&&) noexcept;
    RecordSorter& operator=(RecordSorter&&) noexcept;

    // Room for this many records at once, up to what a run holds: a caller that knows about how many
    // will come spares the run its growing (and the copies it leaves behind while it grows).
    void reserve(std::uint64_t records);
    // A copy of the `width` bytes at `record`; only before finish. Throws os::IoError when a run
    // cannot be written.
    void add(const std::uint8_t* record);
    // No records are added after this. Throws os::IoError when a run cannot be written.
    void finish();
    // The next record in order, valid until the next call; nullptr after the last. Only after
    // finish. Throws os::IoError when a run cannot be read back.
    const std::uint8_t* next();

    std::size_t width() const;
    std::uint64_t size() const;       // records added
    std::size_t runCapacity() const;  // records a run holds before it is written
    std::size_t runsWritten() const;  // runs in the temporary file; 0 when all fit in memory

    struct Impl;  // the sorter for one number of words (record_sorter.cpp)

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vz::engine
