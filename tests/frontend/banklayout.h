// A check of the layout of a LUM bank or patch file, written from the file
// format alone, without the library's reader: the bank header and its
// entries, every patch header's tag stream, and every offset in them
// pointing where it must (tables and envelopes between the headers and the
// data start, sample data after it, alignment of the values the platforms
// need aligned). It answers the list of faults found, empty for none.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace banklayout {

typedef std::vector<uint8_t> Bytes;

// Reads n bytes with the first as the most significant: 01 02 gives 0x0102 here and 0x0201 in le.
// Neither checks bounds, so the caller makes sure that at + n lies inside b.
inline uint32_t be(const Bytes& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[at + size_t(i)];
    return v;
}

inline uint32_t le(const Bytes& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
    return v;
}

// The state of one check, filled by position in check(), so the order of the fields matters. It
// refers to the bytes without copying them, and they must outlive it. Faults accumulate so that
// one run can report several.
struct CHECK {
    const Bytes& b;
    bool bigendian;
    int platform;
    size_t datastart;  // where the sample data begin (0: not known yet)
    std::vector<std::string> faults;

    void fault(const std::string& what) { faults.push_back(what); }
    uint32_t word(size_t at) const { return bigendian ? be(b, at, 4) : le(b, at, 4); }

    // One patch header at `at`; `patch`: a patch file's preamble.
    void header(size_t at, bool patch, const std::string& name) {
        if (at % 4) fault(name + ": header not on a multiple of 4");
        // The size test comes first, so the bytes at `at` to at + 3 are read only when they exist.
        if (at + 4 > b.size() || b[at] != 'P' || b[at + 1] != 'T') {
            fault(name + ": no \"PT\" at its position");
            return;
        }
        if (b[at + 2] != platform) fault(name + ": platform byte " + std::to_string(b[at + 2]));
        size_t p = at + 4;
        if (patch) {
            if (b[at + 3] != 2) fault(name + ": patch flags not 2");
            // A patch file carries its own data start, and it has to be set before the tag walk,
            // whose range checks use it. For a bank, check() sets it before calling here.
            datastart = word(at + 4);
            p = at + 8;
        }
        int timbre = 0;
        bool ended = false;
        // Tags 252 and 253 stand alone, 254 closes a timbre, and 255 closes the last timbre and
        // the stream. Other tags are followed by a length and that many bytes of payload.
        while (p < b.size() && !ended) {
            int tag = b[p++];
            if (tag == 252 || tag == 253) continue;
            if (tag == 254 || tag == 255) {
                ended = tag == 255;
                ++timbre;
                continue;
            }
            if (p >= b.size()) break;
            uint32_t length = b[p++];
            // A length byte of 255 announces a four-byte length. It is read big-endian on every
            // platform, as record values are; only the words read through word() follow the
            // platform's order.
            if (length == 255) {
                length = be(b, p, 4);
                p += 4;
            }
            // Without a believable length the next tag cannot be located, so the walk stops here.
            if (p + length > b.size()) {
                fault(name + ": record " + std::to_string(tag) + " runs past the file");
                return;
            }
            std::string record = name + " timbre " + std::to_string(timbre) + " tag " + std::to_string(tag);
            uint32_t value = length >= 1 && length <= 4 ? be(b, p, int(length)) : 0;
            switch (tag) {
            case 18:
            case 21:
            case 23:
            case 29:
            case 32:
            case 25: {
                if (length != 4) fault(record + ": reference not 4 bytes");
                // References are signed distances from the first byte of the value itself: with p
                // at 100, a stored FFFFFFF0 is -16 and points to 84. The target must lie after the
                // header's start, and its whole 8 or 128 bytes must end by the data start.
                int64_t target = int64_t(p) + int32_t(value);
                int64_t size = tag == 25 ? 8 : 128;
                if (target <= int64_t(at) || target + size > int64_t(datastart ? datastart : b.size()))
                    fault(record + ": reference outside the tables and envelopes");
                if (tag == 25 && target % 4) fault(record + ": envelope not on a multiple of 4");
                break;
            }
            case 136:
            case 137:
            case 148:
            case 149:
                if (length != 4) fault(record + ": data position not 4 bytes");
                // Unlike references, these are absolute file positions. With the data start at
                // 256, a tag 136 value of 260 passes, while 258 is in range but not a multiple of
                // 4 from the start.
                if (value < datastart || value >= b.size()) fault(record + ": data position outside the sample data");
                if (tag == 136 && datastart && (value - datastart) % 4) fault(record + ": sample block not on 4");
                break;
            case 138:
                // What must be aligned is the place of the payload in the file, not the number
                // stored there.
                if ((platform == 1 || platform == 2) && p % 4) fault(record + ": value not on a multiple of 4");
                break;
            case 141:
                if (platform == 2 && p % 4) fault(record + ": loop words not on a multiple of 4");
                break;
            case 143:
            case 144:
                if ((p + 8) % 8) fault(record + ": codebook not on a multiple of 8");
                break;
            default: break;
            }
            p += length;
        }
        if (!ended) fault(name + ": no end marker");
        // p is one past the last byte walked, so a header ending exactly at the data start is
        // accepted.
        if (datastart && p > datastart) fault(name + ": header runs into the sample data");
    }
};

// The faults of a bank (`bank`) or patch file for `platform`.
inline std::vector<std::string> check(const Bytes& b, bool bank, int platform) {
    bool bigendian = platform == 2 || platform == 3;
    CHECK c{b, bigendian, platform, 0, {}};
    if (!bank) {
        // The header call fills in datastart, so the test of it has to follow. If the header is
        // rejected before that, datastart stays 0 and only the earlier fault is reported.
        c.header(0, true, "patch");
        if (c.datastart % 8 || c.datastart > b.size()) c.fault("data start not on 8 or past the file");
        return c.faults;
    }
    // The 20-byte minimum covers the fixed fields read below. Magic of the other byte order is
    // refused too, since every later word would be misread.
    if (b.size() < 20 || std::string(b.begin(), b.begin() + 4) != (bigendian ? "BNKb" : "BNKl")) {
        c.fault("no bank magic");
        return c.faults;
    }
    if (b[4] != 4) c.fault("bank version not 4");
    uint32_t count = bigendian ? be(b, 6, 2) : le(b, 6, 2);
    c.datastart = c.word(8);
    if (c.datastart % 8 || c.datastart > b.size()) c.fault("data start not on 8 or past the file");
    if (c.word(12) != b.size() - c.datastart) c.fault("data size is not the rest of the file");
    // The table is count words from offset 20, so three elements need a file of at least 32 bytes.
    // Returning here keeps the loop's reads inside the file.
    if (20 + 4 * size_t(count) > b.size()) {
        c.fault("element table runs past the file");
        return c.faults;
    }
    std::set<size_t> headers;
    for (uint32_t e = 0; e < count; ++e) {
        size_t entry = 20 + 4 * size_t(e);
        uint32_t distance = c.word(entry);
        if (distance == 0) continue;
        // Distances count from the entry itself, not from the file's start: element 2 has its
        // entry at 28, so a distance of 100 puts its header at 128. A distance of 0 marks an empty
        // element.
        size_t at = entry + distance;
        if (!headers.insert(at).second) c.fault("two elements share a header");
        c.header(at, false, "element " + std::to_string(e));
    }
    // Gaps are allowed inside the table but not at its end. Testing count first keeps count - 1
    // from wrapping in an empty bank.
    if (count > 0 && c.word(20 + 4 * size_t(count - 1)) == 0) c.fault("the last element is empty");
    return c.faults;
}

}  // namespace banklayout
