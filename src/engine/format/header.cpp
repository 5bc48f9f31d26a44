#include "engine/format/header.h"

#include <cmath>
#include <cstring>

#include "engine/pager/pager.h"
#include "engine/pager/rc4.h"

namespace vz::engine {

namespace {

constexpr std::uint8_t kHeaderKey[4] = {0xC7, 0xDA, 0x39, 0x6B};

[[noreturn]] void unrecognized(const Pager& pager) {
    throw Error("Unrecognized database format '" + utf8Of(pager.path()) + "'.");
}

bool formatForVersion(std::uint8_t v, Format& f) {
    switch (v) {
    case 0:
        f = Format::Jet3;
        return true;
    case 1:
        f = Format::Jet4;
        return true;
    case 2:
        f = Format::Ace12;
        return true;
    case 3:
    case 4:
        f = Format::Ace14;
        return true;
    case 5:
        f = Format::Ace16;
        return true;
    case 6:
        f = Format::Ace17;
        return true;
    default:
        return false;
    }
}

}  // namespace

DatabaseHeader readHeader(Pager& pager) {
    ByteView file = pager.headerBytes();
    static constexpr char kJet[] = "Standard Jet DB";
    static constexpr char kAce[] = "Standard ACE DB";
    if (file.size() < 0x18 + 128 || file.u8(0) != 0 ||
        (std::memcmp(file.data() + 4, kJet, 16) != 0 && std::memcmp(file.data() + 4, kAce, 16) != 0))
        unrecognized(pager);

    DatabaseHeader h;
    h.versionByte = file.u8(0x14);
    Format f;
    if (!formatForVersion(h.versionByte, f)) unrecognized(pager);
    h.traits = FormatTraits::forFormat(f);
    const FormatTraits& t = h.traits;
    // A database is whole pages; anything shorter than the catalog's page is not one.
    if (!pager.setPageSize(t.pageSize) || pager.pageCount() < 3) unrecognized(pager);

    std::uint8_t masked[128];
    std::memcpy(masked, file.data() + t.maskedHeaderOffset, t.maskedHeaderLength);
    rc4Apply(kHeaderKey, 4, masked, t.maskedHeaderLength);
    ByteView hdr(masked, t.maskedHeaderLength);
    auto at = [&](std::size_t fileOffset) { return fileOffset - t.maskedHeaderOffset; };

    h.codePage = hdr.u16(at(t.codePageOffset));
    h.encodingKey = hdr.u32(at(t.encodingKeyOffset));

    std::uint8_t pwd[40];
    std::memcpy(pwd, masked + at(t.passwordOffset), t.passwordLength);
    if (t.headerDateOffset != 0) {
        // Jet 4 masks the password further with the integer part of the creation date.
        double date = hdr.f64(at(t.headerDateOffset));
        std::uint8_t mask[4] = {0, 0, 0, 0};
        if (std::isfinite(date) && std::fabs(date) < 2147483647.0) {
            std::int32_t whole = static_cast<std::int32_t>(date);
            putU32(mask, static_cast<std::uint32_t>(whole));
        }
        for (std::size_t i = 0; i < t.passwordLength; ++i) pwd[i] ^= mask[i % 4];
    }
    bool hasPassword = false;
    for (std::size_t i = 0; i < t.passwordLength; ++i) hasPassword |= pwd[i] != 0;

    const bool ace = f != Format::Jet3 && f != Format::Jet4;
    // ACE files with a password are encrypted as a whole; Jet files with one only check it on open.
    // Neither can be read here, since the connection carries no password.
    if (hasPassword || (ace && h.encodingKey != 0)) throw Error("Not a valid password.");

    pager.setPageKey(h.encodingKey);
    return h;
}

}  // namespace vz::engine
