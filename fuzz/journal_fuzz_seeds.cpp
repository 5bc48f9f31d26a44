// Writes journal_fuzz's seeds, or checks that the committed ones are still what it writes:
//   journal_fuzz_seeds write DIR     (DIR is fuzz/corpus/journal_fuzz)
//   journal_fuzz_seeds check DIR
// Each seed is a journal made with the engine's own journal helpers for a small database, one for
// each way the parser can decide, and is parsed as it is made: it must get the verdict it is made
// for. So when the journal's layout or hash changes, the check fails and says to write them again,
// instead of the fuzzer quietly starting from seeds that no longer get past the first check.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/pager/journal.h"
#include "journal_input.h"

namespace {

using namespace vz::engine;
using vz::fuzz::JournalInput;
using V = journal::Parsed::Verdict;
namespace fs = std::filesystem;

// Small pages keep the seeds at a few KB; the parser takes any size from 512 on.
constexpr std::uint32_t kPage = 512;
constexpr std::uint32_t kPages = 4;

struct Seed {
    std::string name;
    V verdict;
    JournalInput input;
};

using Bytes = std::vector<std::uint8_t>;

Bytes page(std::uint32_t n, std::uint8_t salt) {
    Bytes p(kPage);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::uint8_t(i * 7 + n * 31 + salt);
    return p;
}

// A statement that changed pages 1 and 3: the file before it, and each page as it left it.
struct Statement {
    Bytes before, after;

    Statement() {
        for (std::uint32_t n = 0; n < kPages; ++n) {
            const Bytes p = page(n, 0);
            before.insert(before.end(), p.begin(), p.end());
        }
        after = before;
        for (std::uint32_t n : {1u, 3u}) {
            const Bytes p = page(n, 0x5a);
            std::copy(p.begin(), p.end(), after.begin() + std::size_t(n) * kPage);
        }
    }

    ByteView pageOf(const Bytes& file, std::uint32_t n) const { return ByteView(file.data() + n * kPage, kPage); }

    // Its journal in either layout, each layout with its own hash of the pages as written; under
    // way: as an early write-out leaves it, before the statement's commit.
    Bytes journal(bool earlier, std::vector<std::uint32_t> numbers = {1, 3}, bool underWay = false) const {
        std::vector<journal::Page> pages;
        static const Bytes zeros(kPage);
        for (std::uint32_t n : numbers) {
            // A page past the end is one the statement added: no original.
            const Bytes addedPage = page(n, 0x77);
            const ByteView original = n < kPages ? pageOf(before, n) : ByteView(zeros.data(), kPage);
            const ByteView written = n < kPages ? pageOf(after, n) : ByteView(addedPage.data(), kPage);
            pages.push_back({n, original,
                             earlier ? journal::fnv1a(written.data(), kPage) : journal::pageHash(written.data(), kPage),
                             n >= kPages});
        }
        const ByteView page0 = pageOf(before, 0);
        return earlier ? vz::fuzz::earlierJournal(kPage, before.size(), page0, pages)
                       : vz::fuzz::currentJournal(kPage, before.size(), page0, pages, underWay);
    }

    // The file as a cut-off statement left it: page 1 not yet written, page 3 written.
    Bytes halfWritten() const {
        Bytes f = before;
        std::copy(after.begin() + 3 * kPage, after.begin() + 4 * kPage, f.begin() + 3 * kPage);
        return f;
    }

    // That file grown by the pages the statement added, as far as they were written: each number
    // in `written` holds the page, the others up to `pages` zeros (not yet written).
    static Bytes grown(Bytes f, std::uint32_t pages, std::vector<std::uint32_t> written) {
        f.resize(std::size_t(pages) * kPage);
        for (std::uint32_t n : written) {
            const Bytes p = page(n, 0x77);
            std::copy(p.begin(), p.end(), f.begin() + std::size_t(n) * kPage);
        }
        return f;
    }
};

std::vector<Seed> seeds() {
    const Statement s;
    std::vector<Seed> out;
    auto add = [&](std::string name, V verdict, Bytes j, Bytes db, std::uint8_t repairs = 0) {
        out.push_back({std::move(name), verdict, JournalInput{repairs, std::move(j), std::move(db)}});
    };
    add("playback", V::PlayBack, s.journal(false), s.halfWritten());
    add("playback-earlier-layout", V::PlayBack, s.journal(true), s.halfWritten());
    add("finished", V::Finished, s.journal(false), s.after);
    add("not-yet-written", V::Finished, s.journal(false), s.before);
    // Pages written out early, the statement's other pages still in memory when it stopped: every
    // page the journal names holds what was written, yet it must be put back.
    add("playback-under-way", V::PlayBack, s.journal(false, {1, 3}, true), s.after);
    add("under-way-not-yet-written", V::Finished, s.journal(false, {1, 3}, true), s.before);
    Bytes cut = s.journal(false);
    cut.resize(cut.size() - kPage / 2);
    add("cut-off", V::Incomplete, cut, s.halfWritten());
    Bytes idle = s.journal(false);
    std::fill(idle.begin(), idle.begin() + journal::kHeaderSize, 0);
    add("idle", V::Idle, idle, s.halfWritten());
    // A statement that added pages 4 and 5: cut off with one of them written, it is put back and
    // the file cut; with an early write of page 5 alone, page 4 is the zeros between; done, it stays.
    add("playback-grown", V::PlayBack, s.journal(false, {1, 3, 4, 5}), Statement::grown(s.halfWritten(), 5, {4}));
    add("playback-grown-gap", V::PlayBack, s.journal(false, {3, 5}, true), Statement::grown(s.halfWritten(), 6, {5}));
    add("finished-grown", V::Finished, s.journal(false, {1, 3, 4, 5}), Statement::grown(s.after, 6, {4, 5}));
    // Longer by a page the journal does not name and that holds data: another program's.
    Bytes longer = s.halfWritten();
    longer.resize(longer.size() + kPage, 0x5a);
    add("other-file-size", V::Foreign, s.journal(false), longer);
    Bytes otherFile = s.halfWritten();
    otherFile[100] ^= 1;
    add("other-file", V::Foreign, s.journal(false), otherFile);
    Bytes changed = s.halfWritten();
    changed[3 * kPage + 10] ^= 1;
    add("page-changed-since", V::Foreign, s.journal(false), changed);
    add("names-page-zero", V::Unreadable, s.journal(false, {1, 0}), s.halfWritten());
    // Every field the repairs set, wrong: the repairs alone make it a journal to play back.
    Bytes broken = s.journal(false);
    std::fill(broken.begin() + 12, broken.begin() + journal::kHeaderSize, 0);
    add("playback-repaired", V::PlayBack, broken, s.halfWritten(),
        vz::fuzz::kDatabaseSize | vz::fuzz::kIdentity | vz::fuzz::kRecordsChecksum | vz::fuzz::kHeaderChecksum |
            vz::fuzz::kRecordCount);
    return out;
}

const char* nameOf(V v) {
    switch (v) {
    case V::Idle:
        return "idle";
    case V::Incomplete:
        return "incomplete";
    case V::PlayBack:
        return "play back";
    case V::Finished:
        return "finished";
    case V::Foreign:
        return "foreign";
    case V::Unreadable:
        return "unreadable";
    }
    return "?";
}

// The verdict on the seed as journal_fuzz reads it (repairs made).
V verdictOn(const Bytes& bytes) {
    JournalInput in;
    if (!vz::fuzz::splitInput(bytes.data(), bytes.size(), in)) return V::Unreadable;
    vz::fuzz::repair(in.repairs, in.journal, in.database);
    return journal::parse(ByteView(in.journal.data(), in.journal.size()),
                          ByteView(in.database.data(), in.database.size()))
        .verdict;
}

Bytes readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "write" && mode != "check") {
        std::fprintf(stderr, "usage: %s write|check DIR\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[2];
    int bad = 0;
    for (const Seed& s : seeds()) {
        const Bytes bytes = vz::fuzz::joinInput(s.input);
        const V got = verdictOn(bytes);
        if (got != s.verdict) {
            std::fprintf(stderr, "seed %s: the journal reads as %s, made to read as %s\n", s.name.c_str(), nameOf(got),
                         nameOf(s.verdict));
            ++bad;
            continue;
        }
        const fs::path file = dir / s.name;
        if (mode == "write") {
            fs::create_directories(dir);
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!out.flush()) {
                std::fprintf(stderr, "could not write %s\n", file.c_str());
                ++bad;
            }
        } else if (readAll(file) != bytes) {
            std::fprintf(stderr, "seed %s differs from what the journal writes now (or is missing)\n", file.c_str());
            ++bad;
        }
    }
    if (bad > 0 && mode == "check") std::fprintf(stderr, "write them again: %s write %s\n", argv[0], dir.c_str());
    return bad == 0 ? 0 : 1;
}
