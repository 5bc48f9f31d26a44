#pragma once
// The bytes of the database file that our programs lock, and what each lock means. They lie far
// past any byte a database can hold (2 GB), so they never meet the locks Access takes on its data.
//
//  - Readers share kReaderByte for the length of a read statement (and while opening).
//  - A writer holds kWriterByte alone from the start of its statement to its end: two writers of
//    ours never run a statement at once.
//  - While a statement's journal and pages are written, the writer also holds every byte below
//    kWriterByte alone (the commit lock), which waits for readers to finish their statement and
//    keeps new ones out, so no reader sees half a statement. It leaves out kWriterByte, which the
//    writer already holds, since some platforms refuse overlapping locks of one opening.
#include <cstdint>

namespace vz::engine {

inline constexpr std::uint64_t kReaderByte = std::uint64_t(1) << 62;
inline constexpr std::uint64_t kWriterByte = kReaderByte + 1;
inline constexpr std::uint64_t kCommitLockLength = kWriterByte;  // bytes [0, kWriterByte)

}  // namespace vz::engine
