/*
 * Turns the stored bytes of one column into a typed value. decodeView first strips the header of
 * calculated columns, then decodes by type, fetching memo and OLE bytes through longValueView.
 * Numbers are held in the view itself, while text and binary point into the input or the caller's
 * ValueBuffers, so decoding again with the same buffers spoils an earlier view. decodeValue
 * returns an owned copy instead.
 */
#include "engine/value/value_decode.h"

#include "engine/format/text_codec.h"
#include "engine/pager/pager.h"
#include "engine/value/long_value.h"

namespace vz::engine {

namespace {

// A Decimal magnitude takes 16 bytes, more than any standard integer type is sure to hold. The
// __extension__ keyword keeps pedantic builds from warning about it.
__extension__ typedef unsigned __int128 U128;

// A calculated value starts with a 20-byte header that holds the payload length at byte 16.
constexpr std::size_t kCalcLengthOffset = 16;
constexpr std::size_t kCalcDataOffset = 20;

// The digits of v, with a point before the last `scale` of them, into out.
void scaledText(bool negative, U128 mag, unsigned scale, std::string& out) {
    // A 128-bit number has at most 39 digits, and a scale of up to 38 pads to no more than 39, so
    // 48 is enough.
    char digits[48];
    int n = 0;
    // Digits come out lowest first. The body runs at least once, so zero still yields a digit.
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(mag % 10));
        mag /= 10;
    } while (mag != 0);
    // Tested before padding adds more zeros, so that a negative zero prints without a sign.
    const bool zero = n == 1 && digits[0] == '0';
    while (scale > 0 && n <= int(scale)) digits[n++] = '0';
    out.clear();
    if (negative && !zero) out.push_back('-');
    // With scale 2, 1234 becomes 12.34, and 5 is padded to three digits and becomes 0.05.
    for (int k = n - 1; k >= 0; --k) {
        out.push_back(digits[k]);
        if (scale > 0 && k == int(scale)) out.push_back('.');
    }
}

std::string_view textOf(const ColumnLayout& l, ByteView bytes, const FormatTraits& t, std::string& scratch) {
    // A column's own code page takes precedence over the file's, and 0 means it has none.
    if (t.jet3) return codePageTextView(bytes, l.codePage != 0 ? l.codePage : t.codePage, scratch);
    return unicodeTextView(bytes, scratch);
}

std::string_view chars(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Calculated Decimal values carry their own scale and sign, then the magnitude: an optional
// leading 4-byte group and 8-byte groups, each little-endian, most significant first.
ValueView calculatedDecimal(ByteView data, std::string& out) {
    ValueView v;
    v.type = ColumnType::Decimal;
    if (data.size() < 4) return v;
    // The count covers the scale, the sign and the magnitude, hence the 2 taken off. If it isn't
    // positive, the length comes from the data's size.
    std::int16_t total = data.i16(0);
    std::size_t len = (total > 0 ? static_cast<std::size_t>(total) : data.size() - 2);
    len = len >= 2 ? len - 2 : 0;
    // Whole 4-byte groups only, at most the 16 bytes that fit in mag, and never past the end of
    // the data.
    len = (len / 4) * 4;
    if (len > 16) len = 16;
    if (len > data.size() - 4) len = ((data.size() - 4) / 4) * 4;
    unsigned scale = data.u8(2);
    bool negative = data.u8(3) != 0;
    U128 mag = 0;
    std::size_t pos = 4;
    // A count of 14 leaves 12 magnitude bytes: one 4-byte group here, then one 8-byte group in the
    // loop.
    if (len % 8 != 0) {
        mag = data.u32(pos);
        pos += 4;
    }
    for (; pos + 8 <= 4 + len; pos += 8) mag = (mag << 64) | data.u64(pos);
    if (scale > 38) throw CorruptError("Corrupt database: a calculated Decimal has an impossible scale.");
    v.kind = Value::Kind::Text;
    scaledText(negative, mag, scale, out);
    v.s = out;
    return v;
}

}  // namespace

// Needs 16 bytes of magnitude, and the scale is passed on unchecked, so callers must keep it
// within 0 to 38. Groups 0, 0, 0, 1234 with scale 2 give 12.34.
std::string decimalText(bool negative, ByteView magnitude, unsigned scale) {
    U128 mag = 0;
    for (std::size_t g = 0; g < 4; ++g) mag = (mag << 32) | magnitude.u32(4 * g);
    std::string out;
    scaledText(negative, mag, scale, out);
    return out;
}

std::size_t fixedValueSize(const Column& c) {
    switch (c.type) {
    case ColumnType::Boolean:
        return 0;
    case ColumnType::Byte:
        return 1;
    case ColumnType::Integer:
        return 2;
    case ColumnType::Long:
    case ColumnType::Single:
    case ColumnType::Complex:
        return 4;
    case ColumnType::Currency:
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::BigInt:
        return 8;
    case ColumnType::GUID:
        return 16;
    case ColumnType::Decimal:
        // One sign byte and 16 bytes of magnitude.
        return 17;
    case ColumnType::DateTimeExtended:
        return 42;
    default:
        return c.length;
    }
}

ByteView unwrapCalculated(ByteView bytes) {
    // Input shorter than the header is returned as it is. A stated length beyond the end is cut:
    // 28 bytes that claim 100 yield 8.
    if (bytes.size() < kCalcDataOffset) return bytes;
    std::size_t len = bytes.u32(kCalcLengthOffset);
    std::size_t avail = bytes.size() - kCalcDataOffset;
    return bytes.sub(kCalcDataOffset, len < avail ? len : avail);
}

ValueView decodeView(const Column& c, const ColumnLayout& l, ByteView bytes, const Pager& pager, const FormatTraits& t,
                     ValueBuffers& buffers) {
    ValueView v;
    v.type = c.type;
    if (l.calculated) {
        if (c.type == ColumnType::Memo || c.type == ColumnType::OLE) {
            // For memo and OLE the header is part of the long value, so the reference has to be
            // followed before the header can be removed.
            bytes = unwrapCalculated(longValueView(pager, t, bytes, buffers.raw));
        } else {
            bytes = unwrapCalculated(bytes);
            // Unlike a plain Boolean, a calculated one has a data byte. An empty payload reads as
            // false.
            if (c.type == ColumnType::Boolean) {
                v.kind = Value::Kind::Int;
                v.i = (!bytes.empty() && bytes.u8(0) != 0) ? 1 : 0;
                return v;
            }
            // An empty payload is a valid empty Text or Binary, but for the other types here it
            // leaves the value without a kind, as for null.
            if (bytes.empty() && c.type != ColumnType::Text && c.type != ColumnType::Binary) return v;
            if (c.type == ColumnType::Decimal) return calculatedDecimal(bytes, buffers.text);
        }
    }
    auto need = [&](std::size_t n) {
        if (bytes.size() < n)
            throw CorruptError("Corrupt database: a " + std::string(columnTypeName(c.type)) + " value is too short.");
    };
    switch (c.type) {
    case ColumnType::Boolean:
        need(1);
        v.kind = Value::Kind::Int;
        v.i = bytes.u8(0) != 0;
        break;
    case ColumnType::Byte:
        need(1);
        v.kind = Value::Kind::Int;
        v.i = bytes.u8(0);
        break;
    case ColumnType::Integer:
        need(2);
        v.kind = Value::Kind::Int;
        v.i = bytes.i16(0);
        break;
    case ColumnType::Long:
    case ColumnType::Complex:
        need(4);
        v.kind = Value::Kind::Int;
        v.i = bytes.i32(0);
        break;
    case ColumnType::BigInt:
    case ColumnType::Currency:
        // Currency stays a count of ten-thousandths, and formatCurrency places the point.
        need(8);
        v.kind = Value::Kind::Int;
        v.i = bytes.i64(0);
        break;
    case ColumnType::Single:
        need(4);
        v.kind = Value::Kind::Real;
        v.d = bytes.f32(0);
        break;
    case ColumnType::Double:
    case ColumnType::DateTime:
        need(8);
        v.kind = Value::Kind::Real;
        v.d = bytes.f64(0);
        break;
    case ColumnType::GUID:
        need(16);
        v.kind = Value::Kind::Bytes;
        // The bytes keep their stored order, which formatGuid rearranges for printing.
        v.s = chars(bytes.sub(0, 16));
        break;
    case ColumnType::Decimal:
        need(17);
        // This bound keeps scaledText within its digit buffer.
        if (c.scale > 38) throw CorruptError("Corrupt database: a Decimal column has an impossible scale.");
        v.kind = Value::Kind::Text;
        {
            U128 mag = 0;
            // Byte 0 is the sign. The four groups start at bytes 1, 5, 9 and 13, most significant
            // first.
            for (std::size_t g = 0; g < 4; ++g) mag = (mag << 32) | bytes.u32(1 + 4 * g);
            scaledText(bytes.u8(0) != 0, mag, c.scale, buffers.text);
        }
        v.s = buffers.text;
        break;
    case ColumnType::DateTimeExtended:
        v.kind = Value::Kind::Text;
        v.s = chars(bytes);
        while (!v.s.empty() && v.s.back() == '\0') v.s.remove_suffix(1);  // the stored text ends in a NUL
        break;
    case ColumnType::Text:
        v.kind = Value::Kind::Text;
        v.s = textOf(l, bytes, t, buffers.text);
        break;
    case ColumnType::Memo:
        v.kind = Value::Kind::Text;
        // A calculated memo was already fetched above, and following it again would take its text
        // for a reference. The fetched bytes and the converted text can be in use together, so
        // they need separate buffers.
        v.s = textOf(l, l.calculated ? bytes : longValueView(pager, t, bytes, buffers.raw), t, buffers.text);
        break;
    case ColumnType::OLE:
        v.kind = Value::Kind::Bytes;
        v.s = chars(l.calculated ? bytes : longValueView(pager, t, bytes, buffers.raw));
        break;
    case ColumnType::Binary:
    // Types without a rule of their own come back as raw bytes.
    default:
        v.kind = Value::Kind::Bytes;
        v.s = chars(bytes);
        break;
    }
    return v;
}

Value decodeValue(const Column& c, const ColumnLayout& l, ByteView bytes, const Pager& pager, const FormatTraits& t) {
    ValueBuffers buffers;
    // The view may point into the local buffers, so it must become an owned Value before they go
    // out of scope.
    return decodeView(c, l, bytes, pager, t, buffers).toValue();
}

}  // namespace vz::engine
