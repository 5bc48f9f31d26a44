// Version resource lookup and the two file formats that carry one.
#include "version_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "engine/base/bytes.h"

namespace vz::support::version {

using vz::engine::ByteView;

namespace {

// Finds a version resource inside an ELF or PE file and looks values up in it by path. Both
// resource functions wrap their input in a Source, and fromSource picks the ELF or PE parser from
// the leading bytes; the parser returns a copy of the resource. VersionBlock::query walks such a
// copy as a tree of nodes, one path part per level. The helpers throw on damaged data, and the
// three public functions catch std::exception and answer nullopt.
constexpr std::size_t kMaxResource = 1 << 20;  // a version resource is at most 64 KiB; be generous

// Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8. Offsets count from the start of the block,
// so that is what the padding is measured from.
std::size_t align4(std::size_t v) { return (v + 3) & ~std::size_t(3); }

// Folds ASCII letters only; other characters must match exactly.
char16_t folded(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; }

bool sameKey(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i])) return false;
    return true;
}

// All offsets count from the start of the block, not of the node. readNode keeps valueOffset <=
// childrenOffset <= end, so differences between them cannot wrap.
struct Node {
    std::u16string key;
    std::uint16_t valueLength = 0;
    std::uint16_t type = 0;
    std::size_t valueOffset = 0;
    std::size_t valueBytes = 0;  // clipped to the node
    std::size_t childrenOffset = 0;
    std::size_t end = 0;
};

// Reads the node at off, which must lie within [off, limit).
Node readNode(ByteView block, std::size_t off, std::size_t limit) {
    Node n;
    const std::uint16_t length = block.u16(off);
    // Six bytes hold the three header fields. Checking against limit keeps a child inside its
    // parent.
    if (length < 6 || length > limit - off) throw vz::engine::CorruptError("bad version node length");
    n.end = off + length;
    n.valueLength = block.u16(off + 2);
    n.type = block.u16(off + 4);
    std::size_t p = off + 6;
    for (;;) {
        // The key is bounded by its own node, so a missing terminator cannot make it run on into
        // the next sibling.
        if (p + 2 > n.end) throw vz::engine::CorruptError("unterminated version node key");
        const char16_t c = static_cast<char16_t>(block.u16(p));
        p += 2;
        if (c == 0) break;
        n.key.push_back(c);
    }
    // A node may end right after its key, without padding. With one key character at offset 0, p
    // is 10 and aligns to 12, but the end is 10; clipping gives an empty value and keeps the
    // subtraction below from wrapping.
    n.valueOffset = std::min(align4(p), n.end);
    // Type 1 marks text, whose length is stored in characters: 4 means 8 bytes. Other types store
    // bytes.
    const std::size_t wanted = n.type == 1 ? std::size_t(n.valueLength) * 2 : n.valueLength;
    n.valueBytes = std::min(wanted, n.end - n.valueOffset);
    n.childrenOffset = std::min(align4(n.valueOffset + n.valueBytes), n.end);
    return n;
}

// Walks the siblings in order and returns the first match. A damaged sibling ahead of the wanted
// one throws, since its length is needed to reach the next.
std::optional<Node> findChild(ByteView block, const Node& parent, std::u16string_view key) {
    std::size_t off = parent.childrenOffset;
    while (off + 6 <= parent.end) {
        if (block.u16(off) == 0) break;  // trailing padding
        Node child = readNode(block, off, parent.end);
        if (sameKey(child.key, key)) return child;
        // The stored length leaves out the padding after a child, so it is added here. As readNode
        // refuses lengths below 6, each step moves forward and the loop ends.
        off = align4(child.end);
    }
    return std::nullopt;
}

// ---- files ----------------------------------------------------------------------------------

// Random access to a file with every read checked against its size.
class FileBytes {
public:
    explicit FileBytes(const std::filesystem::path& path) : in_(path, std::ios::binary) {
        if (!in_) throw vz::engine::CorruptError("cannot open the file");
        in_.seekg(0, std::ios::end);
        const auto end = in_.tellg();
        if (end < 0) throw vz::engine::CorruptError("cannot size the file");
        size_ = static_cast<std::uint64_t>(end);
    }
    std::uint64_t size() const { return size_; }
    std::vector<std::uint8_t> read(std::uint64_t off, std::uint64_t len) {
        // The offset is tested first so that size_ - off cannot wrap. The last test caps one read
        // at 256 MiB, before a length taken from the file is used to allocate.
        if (off > size_ || len > size_ - off || len > (std::uint64_t(1) << 28))
            throw vz::engine::CorruptError("a read lies outside the file");
        std::vector<std::uint8_t> out(static_cast<std::size_t>(len));
        in_.seekg(static_cast<std::streamoff>(off));
        in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(len));
        // A short read also sets the stream's fail state, so a file that shrank after it was
        // measured ends here.
        if (!in_) throw vz::engine::CorruptError("cannot read the file");
        return out;
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

// A source of bytes: a file on disk or an image in memory.
class Source {
public:
    explicit Source(FileBytes& f) : file_(&f) {}
    explicit Source(const std::vector<std::uint8_t>& image) : image_(&image) {}
    std::uint64_t size() const { return file_ ? file_->size() : image_->size(); }
    std::vector<std::uint8_t> read(std::uint64_t off, std::uint64_t len) {
        if (file_) return file_->read(off, len);
        ByteView v(image_->data(), image_->size());
        if (off > image_->size()) throw vz::engine::CorruptError("a read lies outside the image");
        const ByteView part = v.sub(static_cast<std::size_t>(off), static_cast<std::size_t>(len));
        return {part.data(), part.data() + part.size()};
    }

private:
    // Each constructor sets exactly one of these pointers, and neither is owned: the file or image
    // must outlive the Source.
    FileBytes* file_ = nullptr;
    const std::vector<std::uint8_t>* image_ = nullptr;
};

std::uint64_t u64At(ByteView v, std::size_t off) { return v.u64(off); }

// Finds the section name table through the header, then compares section names one by one. Field
// offsets differ between the 32-bit and 64-bit layouts, hence the paired constants.
std::optional<std::vector<std::uint8_t>> fromElf(Source& src) {
    const auto headerBytes = src.read(0, std::min<std::uint64_t>(src.size(), 64));
    ByteView h(headerBytes.data(), headerBytes.size());
    const std::uint8_t elfClass = h.u8(4);
    if (h.u8(5) != 1) return std::nullopt;  // only little-endian files
    const bool is64 = elfClass == 2;
    if (!is64 && elfClass != 1) return std::nullopt;
    const std::uint64_t shoff = is64 ? h.u64(0x28) : h.u32(0x20);
    const std::uint16_t shentsize = h.u16(is64 ? 0x3A : 0x2E);
    std::uint64_t shnum = h.u16(is64 ? 0x3C : 0x30);
    std::uint32_t shstrndx = h.u16(is64 ? 0x3E : 0x32);
    const std::size_t minEntry = is64 ? 64 : 40;
    if (shoff == 0 || shentsize < minEntry) return std::nullopt;

    // Steps by the entry size the file states but reads only the part known here, so larger
    // entries still work.
    auto sectionHeader = [&](std::uint64_t index) { return src.read(shoff + index * shentsize, minEntry); };
    if (shnum == 0 || shstrndx == 0xFFFF) {
        // Too many sections for the header: the real numbers sit in section 0.
        const auto s0 = sectionHeader(0);
        ByteView v(s0.data(), s0.size());
        if (shnum == 0) shnum = is64 ? u64At(v, 32) : v.u32(20);
        if (shstrndx == 0xFFFF) shstrndx = v.u32(is64 ? 40 : 24);
    }
    // Bounds the section loop and makes sure that the name table's index is inside the table.
    if (shnum > (1u << 20) || shstrndx >= shnum) return std::nullopt;

    struct Section {
        std::uint32_t name, type;
        std::uint64_t offset, size;
    };
    auto section = [&](std::uint64_t index) {
        const auto raw = sectionHeader(index);
        ByteView v(raw.data(), raw.size());
        if (is64) return Section{v.u32(0), v.u32(4), v.u64(24), v.u64(32)};
        return Section{v.u32(0), v.u32(4), v.u32(16), v.u32(20)};
    };
    // Such a section takes up no space in the file, so its offset does not lead to any bytes of
    // its own.
    constexpr std::uint32_t kNoBits = 8;
    const Section strtab = section(shstrndx);
    if (strtab.type == kNoBits) return std::nullopt;
    const auto names = src.read(strtab.offset, std::min<std::uint64_t>(strtab.size, 1 << 24));
    const std::string_view wanted(".vz_version");
    // Section 0 is the reserved empty entry.
    for (std::uint64_t i = 1; i < shnum; ++i) {
        const Section s = section(i);
        if (s.name >= names.size() || s.type == kNoBits) continue;
        const auto* start = reinterpret_cast<const char*>(names.data()) + s.name;
        const std::size_t room = names.size() - s.name;
        // Stops at the terminator or at the end of the table, whichever comes first, so an
        // unterminated last name is not overrun.
        const std::string_view name(start, strnlen(start, room));
        if (name != wanted) continue;
        // The first section with the name decides; an empty or oversized one is not passed over
        // for a later one.
        if (s.size == 0 || s.size > kMaxResource) return std::nullopt;
        return src.read(s.offset, s.size);
    }
    return std::nullopt;
}

// Goes from the headers to the resource directory, down its three levels to a data entry, and from
// there to the bytes. Addresses in the headers are those of the loaded image, so fileOffset has to
// translate them.
std::optional<std::vector<std::uint8_t>> fromPe(Source& src) {
    const auto dos = src.read(0, 64);
    const std::uint32_t peOffset = ByteView(dos.data(), dos.size()).u32(0x3C);
    const auto head = src.read(peOffset, 24);
    ByteView coff(head.data(), head.size());
    if (coff.u32(0) != 0x00004550) return std::nullopt;  // "PE\0\0"
    const std::uint16_t sectionCount = coff.u16(6);
    const std::uint16_t optionalSize = coff.u16(20);
    const auto optional = src.read(peOffset + 24, optionalSize);
    ByteView opt(optional.data(), optional.size());
    const std::uint16_t magic = opt.u16(0);
    // Where the directory count and the directories start depends on the optional header's format,
    // 32-bit or 64-bit.
    std::size_t countAt, dirsAt;
    if (magic == 0x10B) {
        countAt = 92, dirsAt = 96;
    } else if (magic == 0x20B) {
        countAt = 108, dirsAt = 112;
    } else {
        return std::nullopt;
    }
    // The resource directory has index 2, so at least three must be present. Each takes 8 bytes,
    // address then size: in the 32-bit format they are at 112 and 116.
    if (opt.u32(countAt) <= 2) return std::nullopt;
    const std::uint32_t resourceRva = opt.u32(dirsAt + 2 * 8);
    const std::uint32_t resourceSize = opt.u32(dirsAt + 2 * 8 + 4);
    if (resourceRva == 0 || resourceSize == 0) return std::nullopt;

    const auto table = src.read(std::uint64_t(peOffset) + 24 + optionalSize, std::uint64_t(sectionCount) * 40);
    ByteView sections(table.data(), table.size());
    // File offset of [rva, rva + len), which must lie in one section's file data.
    auto fileOffset = [&](std::uint32_t rva, std::uint32_t len) -> std::optional<std::uint64_t> {
        for (std::uint16_t i = 0; i < sectionCount; ++i) {
            const ByteView s = sections.sub(std::size_t(i) * 40, 40);
            const std::uint32_t va = s.u32(12), rawSize = s.u32(16), rawAt = s.u32(20);
            // The larger of memory size and file size decides which section owns the address.
            const std::uint64_t span = std::max(s.u32(8), rawSize);
            if (rva < va || rva - va >= span) continue;
            const std::uint64_t delta = rva - va;
            // Past rawSize the section has no file data. With va 0x2000, rawSize 0x200 and rawAt
            // 0x600, address 0x2010 gives delta 0x10 and file offset 0x610; a length of 0x200 from
            // there would be refused.
            if (delta + len > rawSize) return std::nullopt;
            return rawAt + delta;
        }
        return std::nullopt;
    };
    const auto dirAt = fileOffset(resourceRva, resourceSize);
    if (!dirAt) return std::nullopt;
    const auto dirBytes = src.read(*dirAt, std::min<std::uint32_t>(resourceSize, 1u << 26));
    ByteView dir(dirBytes.data(), dirBytes.size());

    // One level of the resource tree: the entry with that id (or the first, for any), as the
    // offset its data field holds.
    auto entry = [&](std::uint32_t at, std::optional<std::uint32_t> id) -> std::optional<std::uint32_t> {
        // Named entries and numbered entries are counted separately but stored in one run.
        const std::uint32_t count = std::uint32_t(dir.u16(at + 12)) + dir.u16(at + 14);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t e = std::size_t(at) + 16 + std::size_t(i) * 8;
            const std::uint32_t nameOrId = dir.u32(e);
            if (!id || nameOrId == *id) return dir.u32(e + 4);
        }
        return std::nullopt;
    };
    // Set in an entry's data field when it leads to another directory, clear when it leads to a
    // data entry. The levels are type, name and language; the first name and first language are
    // taken.
    constexpr std::uint32_t kSubdirectory = 0x80000000u;
    const auto byType = entry(0, 16);  // RT_VERSION
    if (!byType || !(*byType & kSubdirectory)) return std::nullopt;
    const auto byName = entry(*byType & ~kSubdirectory, std::nullopt);
    if (!byName || !(*byName & kSubdirectory)) return std::nullopt;
    const auto byLanguage = entry(*byName & ~kSubdirectory, std::nullopt);
    if (!byLanguage || (*byLanguage & kSubdirectory)) return std::nullopt;
    // Directory entries hold offsets within the directory, but the data entry holds an image
    // address, so it goes through fileOffset again.
    const std::uint32_t dataRva = dir.u32(*byLanguage), dataSize = dir.u32(*byLanguage + 4);
    if (dataSize == 0 || dataSize > kMaxResource) return std::nullopt;
    const auto dataAt = fileOffset(dataRva, dataSize);
    if (!dataAt) return std::nullopt;
    return src.read(*dataAt, dataSize);
}

std::optional<std::vector<std::uint8_t>> fromSource(Source& src) {
    // Both parsers start by reading a 64-byte header.
    if (src.size() < 64) return std::nullopt;
    const auto magic = src.read(0, 4);
    if (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') return fromElf(src);
    if (magic[0] == 'M' && magic[1] == 'Z') return fromPe(src);
    return std::nullopt;
}

}  // namespace

// An empty path, or one of backslashes only, gives the root's own value, the fixed file info.
std::optional<QueryResult> VersionBlock::query(std::u16string_view path) const {
    try {
        ByteView block(bytes_.data(), bytes_.size());
        Node node = readNode(block, 0, bytes_.size());
        if (!sameKey(node.key, u"VS_VERSION_INFO")) return std::nullopt;
        std::size_t i = 0;
        while (i < path.size()) {
            if (path[i] == u'\\') {
                ++i;
                continue;
            }
            // Without a further backslash the part runs to the end. For "\VarFileInfo\Translation"
            // the first part starts at 1 and next is 12.
            const std::size_t next = std::min(path.find(u'\\', i), path.size());
            auto child = findChild(block, node, path.substr(i, next - i));
            if (!child) return std::nullopt;
            node = *child;
            i = next;
        }
        QueryResult r;
        // Points into this object's bytes, so the result must not outlive the block.
        r.data = bytes_.data() + node.valueOffset;
        r.bytes = node.valueBytes;
        r.isText = node.type == 1;
        // Taken from the clipped size, not the stored length: 18 bytes of text give 9 characters,
        // counting a stored terminator.
        r.length = static_cast<std::uint32_t>(r.isText ? node.valueBytes / 2 : node.valueBytes);
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> readVersionResource(const std::filesystem::path& path) {
    try {
        FileBytes file(path);
        Source src(file);
        return fromSource(src);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The image is only borrowed during the call; the returned bytes are a copy.
std::optional<std::vector<std::uint8_t>> versionResourceOfImage(const std::vector<std::uint8_t>& image) {
    try {
        Source src(image);
        return fromSource(src);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace vz::support::version
