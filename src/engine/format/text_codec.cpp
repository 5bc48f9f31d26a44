#include "engine/format/text_codec.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace vz::engine {

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

// Decodes UTF-16 units one at a time, holding a high surrogate until its partner arrives.
struct Utf16Sink {
    std::string& out;
    std::uint32_t pendingHigh = 0;

    void unit(std::uint16_t u) {
        if (pendingHigh != 0) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (u - 0xDC00u));
                pendingHigh = 0;
                return;
            }
            appendUtf8(out, 0xFFFD);
            pendingHigh = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            pendingHigh = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    void finish() {
        if (pendingHigh != 0) appendUtf8(out, 0xFFFD);
        pendingHigh = 0;
    }
};

}  // namespace

void appendUtf16(std::string& out, ByteView bytes) {
    Utf16Sink sink{out};
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[2 * i + 1] == 0 && p[2 * i] < 0x80 && sink.pendingHigh == 0)
            out.push_back(static_cast<char>(p[2 * i]));
        else
            sink.unit(static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
    }
    sink.finish();
}

namespace {

// Eight bytes at a time: text fields are mostly short names, but whole words halve the work on
// every one of them.
constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

std::uint64_t word(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Whether the eight bytes are all ASCII and none is zero.
bool plainAsciiWord(std::uint64_t w) { return ((w | ((w - kLowBits) & ~w)) & kHighBits) == 0; }

// Bytes that are all ASCII and hold no zero byte read the same as UTF-8.
bool plainAscii(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (!plainAsciiWord(word(p + i))) return false;
    for (; i < n; ++i)
        if (p[i] == 0 || p[i] >= 0x80) return false;
    return true;
}

void unicodeTextInto(std::string& out, ByteView bytes) {
    out.clear();
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        // Compressed: runs of one-byte characters (high byte zero) and runs of plain UCS-2,
        // each switch marked by a single zero byte, starting compressed. A one-byte character
        // takes at most two bytes of UTF-8, so a run of them is written straight into place.
        out.resize(2 * n);
        char* o = out.data();  // a local pointer: stores through char* would reload out's each byte
        std::size_t w = 0;
        std::size_t i = 2;
        for (;;) {
            for (; i + 8 <= n && plainAsciiWord(word(p + i)); i += 8, w += 8) std::memcpy(o + w, p + i, 8);
            while (i < n && p[i] != 0) {
                const std::uint8_t c = p[i++];
                if (c < 0x80) {
                    o[w++] = static_cast<char>(c);
                } else {
                    o[w++] = static_cast<char>(0xC0 | (c >> 6));
                    o[w++] = static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            if (i >= n) break;
            ++i;  // switch to plain UCS-2 up to the next zero byte at an even step
            std::size_t start = i;
            while (i + 1 < n && p[i] != 0) i += 2;
            out.resize(w);
            appendUtf16(out, ByteView(p + start, i - start));
            w = out.size();
            out.resize(w + 2 * (n - i) + 2);
            o = out.data();
            if (i + 1 >= n) {
                i = n;
                break;
            }
            ++i;  // back to compressed
        }
        out.resize(w);
        return;
    }
    out.reserve(n);
    appendUtf16(out, bytes);
}

}  // namespace

std::string decodeUnicodeText(ByteView bytes) {
    std::string out;
    unicodeTextInto(out, bytes);
    return out;
}

std::string_view unicodeTextView(ByteView bytes, std::string& scratch) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE && plainAscii(p + 2, n - 2))
        return std::string_view(reinterpret_cast<const char*>(p + 2), n - 2);
    unicodeTextInto(scratch, bytes);
    return scratch;
}

namespace {

constexpr std::array<std::uint16_t, 32> kCp1252High = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                                       0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Other code pages go through the C library's converter, one table per code page.
const std::array<std::uint32_t, 256>& codePageTable(std::uint16_t codePage) {
    static std::mutex mutex;
    static std::unordered_map<std::uint16_t, std::array<std::uint32_t, 256>> tables;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = tables.find(codePage);
    if (it != tables.end()) return it->second;
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) table[i] = i;  // Latin-1 when the code page is unknown
#ifdef _WIN32
    // Windows knows its own code pages; one it lacks leaves the table as Latin-1.
    CPINFO info{};
    if (GetCPInfo(codePage, &info)) {
        for (std::uint32_t i = 0x80; i < 256; ++i) {
            const char in = static_cast<char>(i);
            wchar_t unit = 0;
            table[i] = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &in, 1, &unit, 1) == 1 ? unit : 0xFFFD;
        }
    }
#else
    std::string name = "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("UTF-32LE", name.c_str());
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        for (std::uint32_t i = 0x80; i < 256; ++i) {
            char in = static_cast<char>(i);
            std::uint32_t cp = 0;
            char* inp = &in;
            std::size_t inLeft = 1;
            char* outp = reinterpret_cast<char*>(&cp);
            std::size_t outLeft = 4;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) && outLeft == 0)
                table[i] = cp;
            else
                table[i] = 0xFFFD;
        }
        iconv_close(cd);
    }
#endif
    return tables.emplace(codePage, table).first->second;
}

}  // namespace

namespace {

void codePageTextInto(std::string& out, ByteView bytes, std::uint16_t codePage) {
    out.clear();
    out.reserve(bytes.size());
    const std::uint8_t* p = bytes.data();
    if (codePage == 1252 || codePage == 0) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            std::uint8_t c = p[i];
            if (c < 0x80)
                out.push_back(static_cast<char>(c));
            else if (c < 0xA0)
                appendUtf8(out, kCp1252High[c - 0x80]);
            else
                appendUtf8(out, c);
        }
        return;
    }
    const auto& table = codePageTable(codePage);
    for (std::size_t i = 0; i < bytes.size(); ++i) appendUtf8(out, table[p[i]]);
}

}  // namespace

std::string decodeCodePageText(ByteView bytes, std::uint16_t codePage) {
    std::string out;
    codePageTextInto(out, bytes, codePage);
    return out;
}

std::string_view codePageTextView(ByteView bytes, std::uint16_t codePage, std::string& scratch) {
    // A zero byte is a character of its own in code-page text, so only the high bit matters here.
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) any |= bytes.data()[i];
    if (any < 0x80) return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    codePageTextInto(scratch, bytes, codePage);
    return scratch;
}

}  // namespace vz::engine
