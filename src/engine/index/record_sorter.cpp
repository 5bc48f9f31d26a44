// Runs in memory as arrays of words, sorted with std::sort; written runs merged through a heap of
// cursors. The temporary file holds the runs one after another, each record as its words are held
// in memory: the file is this process's alone and gone with it, so no byte order need be fixed.
#include "engine/index/record_sorter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/os/file.h"

namespace vz::engine {

namespace {

using Word = std::uint64_t;

Word bigEndian(Word w) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(w);
    return w;
}

// The least a cursor of the merge reads from its run at once, however many runs share the budget:
// less would make the merge a string of tiny reads.
constexpr std::size_t kLeastReadBytes = 4096;

// A failure of the temporary file, said so: its own message names only the temporary folder.
[[noreturn]] void failTemporary(const os::IoError& e) {
    throw os::IoError(e.kind(), std::string("Sorting needs a temporary file for what does not fit in memory, "
                                            "and it failed: ") +
                                    e.what());
}

}  // namespace

struct RecordSorter::Impl {
    virtual ~Impl() = default;
    virtual void reserve(std::uint64_t records) = 0;
    virtual void add(const std::uint8_t* record) = 0;
    virtual void finish() = 0;
    virtual const std::uint8_t* next() = 0;
    virtual std::size_t width() const = 0;
    virtual std::uint64_t size() const = 0;
    virtual std::size_t runCapacity() const = 0;
    virtual std::size_t runsWritten() const = 0;
};

namespace {

template <std::size_t W> class WordSorter final : public RecordSorter::Impl {
public:
    using Record = std::array<Word, W>;

    WordSorter(std::size_t width, std::size_t compared, std::size_t budget)
        : width_(width), compared_((compared + 7) / 8), budget_(budget),
          runCapacity_(std::max<std::size_t>(1, budget / sizeof(Record))), out_(width) {}

    void reserve(std::uint64_t records) override {
        if (!finished_) run_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(records, runCapacity_)));
    }

    void add(const std::uint8_t* record) override {
        if (finished_) throw StateError("Internal error: a record added to a sort already finished.");
        if (run_.size() == run_.capacity()) {
            if (run_.size() == runCapacity_) {
                writeRun();
            } else {
                // Grown by doubling, but never past the budget.
                run_.reserve(std::min(runCapacity_, std::max<std::size_t>(run_.capacity() * 2, 1024)));
            }
        }
        run_.push_back(pack(record));
        ++size_;
    }

    void finish() override {
        if (finished_) return;
        finished_ = true;
        if (runs_.empty()) {
            sortRun();
            return;
        }
        if (!run_.empty()) writeRun();
        std::vector<Record>().swap(run_);  // its room goes to the cursors' buffers
        const std::size_t share = std::max(kLeastReadBytes, budget_ / runs_.size()) / sizeof(Record);
        cursors_.resize(runs_.size());
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            Cursor& c = cursors_[i];
            c.next = runs_[i].first;
            c.end = runs_[i].first + runs_[i].count;
            c.buffer.resize(std::max<std::size_t>(1, std::min<std::uint64_t>(share, runs_[i].count)));
            refill(c);
            heap_.push_back(static_cast<std::uint32_t>(i));
        }
        // Heapify from the last parent down: a min-heap of the cursors by their current records.
        for (std::size_t i = heap_.size() / 2; i-- > 0;) siftDown(i);
    }

    const std::uint8_t* next() override {
        if (!finished_) throw StateError("Internal error: a sort read before it was finished.");
        if (runs_.empty()) {
            if (at_ == run_.size()) return nullptr;
            unpack(run_[at_++]);
            return out_.data();
        }
        if (heap_.empty()) return nullptr;
        Cursor& c = cursors_[heap_.front()];
        unpack(c.buffer[c.at++]);
        if (c.at == c.filled) {
            if (c.next == c.end) {
                heap_.front() = heap_.back();
                heap_.pop_back();
                std::vector<Record>().swap(c.buffer);
            } else {
                refill(c);
            }
        }
        if (!heap_.empty()) siftDown(0);
        return out_.data();
    }

    std::size_t width() const override { return width_; }
    std::uint64_t size() const override { return size_; }
    std::size_t runCapacity() const override { return runCapacity_; }
    std::size_t runsWritten() const override { return runs_.size(); }

private:
    struct Run {
        std::uint64_t first, count;  // in records from the file's start
    };
    // A written run as the merge reads it: a buffer of its records, and what is left in the file.
    struct Cursor {
        std::vector<Record> buffer;
        std::size_t at = 0, filled = 0;
        std::uint64_t next = 0, end = 0;
    };

    // Lexicographic over the words holding the compared bytes; the bytes after them that share
    // the last such word only break ties, which the order leaves free.
    bool less(const Record& a, const Record& b) const {
        for (std::size_t i = 0; i < compared_; ++i)
            if (a[i] != b[i]) return a[i] < b[i];
        return false;
    }

    Record pack(const std::uint8_t* record) const {
        Record r;
        std::size_t i = 0;
        for (; (i + 1) * 8 <= width_; ++i) {
            Word w;
            std::memcpy(&w, record + i * 8, 8);
            r[i] = bigEndian(w);
        }
        if (i * 8 < width_) {  // the last word, part of it: zeros after the record's bytes
            std::uint8_t tail[8] = {};
            std::memcpy(tail, record + i * 8, width_ - i * 8);
            Word w;
            std::memcpy(&w, tail, 8);
            r[i++] = bigEndian(w);
        }
        for (; i < W; ++i) r[i] = 0;
        return r;
    }

    void unpack(const Record& r) {
        std::size_t i = 0;
        for (; (i + 1) * 8 <= width_; ++i) {
            const Word w = bigEndian(r[i]);
            std::memcpy(out_.data() + i * 8, &w, 8);
        }
        if (i * 8 < width_) {
            const Word w = bigEndian(r[i]);
            std::memcpy(out_.data() + i * 8, &w, width_ - i * 8);
        }
    }

    void sortRun() {
        std::sort(run_.begin(), run_.end(), [this](const Record& a, const Record& b) { return less(a, b); });
    }

    void writeRun() {
        sortRun();
        try {
            if (!file_.isOpen()) file_ = os::File::createTemporary();
            const std::uint64_t first = runs_.empty() ? 0 : runs_.back().first + runs_.back().count;
            file_.writeAt(first * sizeof(Record),
                          std::span(reinterpret_cast<const std::uint8_t*>(run_.data()), run_.size() * sizeof(Record)));
            runs_.push_back({first, run_.size()});
        } catch (const os::IoError& e) {
            failTemporary(e);
        }
        run_.clear();
    }

    void refill(Cursor& c) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(c.buffer.size(), c.end - c.next));
        const std::size_t bytes = n * sizeof(Record);
        std::size_t got = 0;
        try {
            got = file_.readAt(c.next * sizeof(Record),
                               std::span(reinterpret_cast<std::uint8_t*>(c.buffer.data()), bytes));
        } catch (const os::IoError& e) {
            failTemporary(e);
        }
        if (got != bytes)
            throw os::IoError(os::IoError::Kind::Other,
                              "Sorting needs a temporary file for what does not fit in memory, and it came back "
                              "shorter than written.");
        c.next += n;
        c.at = 0;
        c.filled = n;
    }

    void siftDown(std::size_t i) {
        const std::size_t n = heap_.size();
        const std::uint32_t moving = heap_[i];
        const Record& key = current(moving);
        for (;;) {
            std::size_t child = 2 * i + 1;
            if (child >= n) break;
            if (child + 1 < n && less(current(heap_[child + 1]), current(heap_[child]))) ++child;
            if (!less(current(heap_[child]), key)) break;
            heap_[i] = heap_[child];
            i = child;
        }
        heap_[i] = moving;
    }

    const Record& current(std::uint32_t cursor) const {
        const Cursor& c = cursors_[cursor];
        return c.buffer[c.at];
    }

    const std::size_t width_, compared_, budget_, runCapacity_;
    std::vector<Record> run_;
    std::uint64_t size_ = 0;
    bool finished_ = false;
    os::File file_;
    std::vector<Run> runs_;
    std::size_t at_ = 0;  // the next record of run_ to hand out, when nothing was written
    std::vector<Cursor> cursors_;
    std::vector<std::uint32_t> heap_;
    std::vector<std::uint8_t> out_;
};

template <std::size_t W>
std::unique_ptr<RecordSorter::Impl> make(std::size_t width, std::size_t compared, std::size_t budget) {
    return std::make_unique<WordSorter<W>>(width, compared, budget);
}

// Every count of words up to 12 (a key of ten columns of nine bytes, its row pointer and its
// length: 95 bytes) has its own sorter; wider records take the next of a few larger sizes, the
// words past their bytes zero. The widest are text keys, as long as an index page lets an entry be:
// rare, so their sorters may waste a record's worth of words.
std::unique_ptr<RecordSorter::Impl> sorterFor(std::size_t width, std::size_t compared, std::size_t budget) {
    using Make = std::unique_ptr<RecordSorter::Impl> (*)(std::size_t, std::size_t, std::size_t);
    static constexpr Make kExact[] = {make<1>, make<2>, make<3>, make<4>,  make<5>,  make<6>,
                                      make<7>, make<8>, make<9>, make<10>, make<11>, make<12>};
    const std::size_t words = (width + 7) / 8;
    if (words <= std::size(kExact)) return kExact[words - 1](width, compared, budget);
    if (words <= 16) return make<16>(width, compared, budget);
    if (words <= 24) return make<24>(width, compared, budget);
    if (words <= 32) return make<32>(width, compared, budget);
    if (words <= 64) return make<64>(width, compared, budget);
    if (words <= 128) return make<128>(width, compared, budget);
    if (words <= 256) return make<256>(width, compared, budget);
    return make<512>(width, compared, budget);
}

}  // namespace

RecordSorter::RecordSorter(std::size_t width, std::size_t compared, std::size_t budget) {
    if (width == 0 || width > kMaxWidth || compared > width)
        throw StateError("Internal error: a sort of records of " + std::to_string(width) + " bytes, " +
                         std::to_string(compared) + " of them compared.");
    impl_ = sorterFor(width, compared, budget);
}

RecordSorter::~RecordSorter() = default;
RecordSorter::RecordSorter(RecordSorter&&) noexcept = default;
RecordSorter& RecordSorter::operator=(RecordSorter&&) noexcept = default;

void RecordSorter::reserve(std::uint64_t records) { impl_->reserve(records); }
void RecordSorter::add(const std::uint8_t* record) { impl_->add(record); }
void RecordSorter::finish() { impl_->finish(); }
const std::uint8_t* RecordSorter::next() { return impl_->next(); }
std::size_t RecordSorter::width() const { return impl_->width(); }
std::uint64_t RecordSorter::size() const { return impl_->size(); }
std::size_t RecordSorter::runCapacity() const { return impl_->runCapacity(); }
std::size_t RecordSorter::runsWritten() const { return impl_->runsWritten(); }

}  // namespace vz::engine
