// Every node is: length, value length, type, key (UTF-16, terminated), padding to 4 bytes, value,
// padding to 4 bytes, children. Lengths count the node with its children but not the padding
// after it.
#include "version_writer.h"

#include <stdexcept>

namespace vz::support::version {

namespace {

// Turns a version description into the nested binary nodes of a version resource. buildVersionInfo
// drives a Writer that appends to a single byte vector: begin writes a header with an empty
// length, the value and children follow, and finish fills the length in. Since finish measures up
// to the current end of the output, a node must be finished after its children and before its next
// sibling begins. programVersionInfo prepares the description for the program's own resource.
class Writer {
public:
    std::vector<std::uint8_t> out;

    // Low byte first whatever the host's byte order: 0x04E4 is written as E4 04.
    void u16(std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v & 0xFFFF));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void text(const std::u16string& s) {
        for (char16_t c : s) u16(static_cast<std::uint16_t>(c));
        u16(0);
    }
    // Pads relative to the start of out, which is also the start of the block, so readers find the
    // same boundaries.
    void align() {
        while (out.size() % 4 != 0) out.push_back(0);
    }
    // Starts a node; returns its offset for finish().
    std::size_t begin(std::uint16_t valueLength, std::uint16_t type, const std::u16string& key) {
        // Padding comes before start is taken: it counts towards the enclosing node, but not
        // towards the sibling just finished.
        align();
        const std::size_t start = out.size();
        u16(0);
        u16(valueLength);
        u16(type);
        text(key);
        align();
        return start;
    }
    void finish(std::size_t start) {
        const std::size_t length = out.size() - start;
        // The length field has 16 bits; a larger node would be stored with a cut-off length, so it
        // is refused.
        if (length > 0xFFFF) throw std::length_error("version resource node too large");
        out[start] = static_cast<std::uint8_t>(length & 0xFF);
        out[start + 1] = static_cast<std::uint8_t>(length >> 8);
    }
};

std::u16string digits(unsigned v) {
    std::u16string s;
    const std::string a = std::to_string(v);
    for (char c : a) s.push_back(static_cast<char16_t>(c));
    return s;
}

}  // namespace

std::vector<std::uint8_t> buildVersionInfo(const VersionInfo& info) {
    Writer w;
    // 52 is the size in bytes of the thirteen 32-bit words written below; the two must change
    // together. Type 0 marks a binary value.
    const std::size_t root = w.begin(52, 0, u"VS_VERSION_INFO");
    auto ms = [](const std::uint16_t v[4]) { return (std::uint32_t(v[0]) << 16) | v[1]; };
    auto ls = [](const std::uint16_t v[4]) { return (std::uint32_t(v[2]) << 16) | v[3]; };
    w.u32(0xFEEF04BD);  // signature
    w.u32(0x00010000);  // structure version
    w.u32(ms(info.fileVersion));
    w.u32(ls(info.fileVersion));
    w.u32(ms(info.productVersion));
    w.u32(ls(info.productVersion));
    w.u32(0x3F);        // flags mask
    w.u32(0);           // flags
    w.u32(0x00040004);  // 32-bit Windows
    w.u32(1);           // an application
    w.u32(0);           // subtype
    w.u32(0);           // date, high
    w.u32(0);           // date, low

    if (!info.stringTables.empty()) {
        const std::size_t sfi = w.begin(0, 1, u"StringFileInfo");
        for (const StringTable& table : info.stringTables) {
            const std::size_t t = w.begin(0, 1, table.key);
            for (const StringEntry& e : table.strings) {
                // "1.3" gets 4, counting the terminator. A given valueLength is stored as it
                // stands while the text is still written in full, so the two may differ.
                const auto length = e.valueLength.value_or(static_cast<std::uint16_t>(e.value.size() + 1));
                const std::size_t s = w.begin(length, 1, e.name);
                w.text(e.value);
                w.finish(s);
            }
            w.finish(t);
        }
        w.finish(sfi);
    }
    if (info.withVarFileInfo) {
        const std::size_t vfi = w.begin(0, 1, u"VarFileInfo");
        // A binary value's length is in bytes, 4 for each language and code page pair.
        const std::size_t var = w.begin(static_cast<std::uint16_t>(info.translations.size() * 4), 0, u"Translation");
        for (const Translation& t : info.translations) {
            w.u16(t.language);
            w.u16(t.codePage);
        }
        w.finish(var);
        w.finish(vfi);
    }
    // The root comes last, as its length covers everything written before.
    w.finish(root);
    return w.out;
}

VersionInfo programVersionInfo(std::uint16_t major, std::uint16_t minor, std::uint16_t patch, std::uint16_t tweak) {
    VersionInfo info;
    const std::uint16_t file[4] = {major, minor, patch, tweak};
    for (int i = 0; i < 4; ++i) {
        info.fileVersion[i] = file[i];
        info.productVersion[i] = i < 2 ? file[i] : 0;
    }
    const std::u16string fileVersion =
        digits(major) + u"." + digits(minor) + u"." + digits(patch) + u"." + digits(tweak);
    const std::u16string productVersion = digits(major) + u"." + digits(minor);
    info.stringTables.push_back({u"040904E4",
                                 {{u"CompanyName", u"Quenvard", {}},
                                  {u"FileDescription", u"Vezediri", {}},
                                  {u"FileVersion", fileVersion, {}},
                                  {u"InternalName", u"Vezediri", {}},
                                  {u"OriginalFilename", u"Vezediri.exe", {}},
                                  {u"ProductName", u"Vezediri", {}},
                                  {u"ProductVersion", productVersion, {}}}});
    // The same pair as the string table's key, 0409 and 04E4. Programs commonly build the table's
    // path from this entry, so change both together.
    info.translations.push_back({0x0409, 0x04E4});
    return info;
}

}  // namespace vz::support::version
