// The QV-XA, VAG and CD-XA rows of the import and export dispatchers:
// literal layouts (prefixes, lead-in and end blocks, loop flags, sector
// subheaders), reads of partial blocks and sectors, loop marks, failure
// messages, and round trips that give back exactly what the codecs give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound/codecs/xa/xadecode.h"
#include "sound/codecs/xa/xaencode.h"
#include "sound/codecs/xa/xasector.h"
#include "sound/codecs/sampleexport.h"
#include "sound/codecs/sampleimport.h"
#include "support/faultinject.h"
#include "support/gmem.h"
#include "tests/sound/codecs/adpcmsignal.h"
#include "testutil/testutil.h"

using testutil::TempDir;

namespace {

// Runs sample ranges through the exporters and importers and checks file bytes, samples, codec
// states and return values. TRACKS holds input tracks, a timbre pointing at them and the encoder
// states, and its tofile exports ranges and hands back the file's bytes. READER goes the other
// way, from bytes to marked sample buffers. Expected values are either literal blocks or come from
// calling the codec directly with a zeroed state. The states live as long as their TRACKS or
// READER, so successive calls on one object continue from each other.
typedef std::vector<uint8_t> Bytes;

// A timbre over the test's own track vectors, with four reset states.
struct TRACKS {
    // timbre.samples points into data, so the vectors must not be resized or replaced while the
    // object is in use. numsamples comes from the first track, so there must be one, and the
    // others need at least its length.
    TRACKS(int samplerep, std::vector<std::vector<int16_t>> tracks) : data(std::move(tracks)) {
        VORAL_initsound(&timbre);
        timbre.samplerep = static_cast<int8_t>(samplerep);
        timbre.numchannels = static_cast<int8_t>(data.size());
        timbre.numsamples = static_cast<int32_t>(data[0].size());
        timbre.samplerate = 37800;
        for (size_t t = 0; t < data.size(); t++) timbre.samples[t] = data[t].data();
        EXPECT_EQ(VORAL_allocstates(states), 0);
    }
    ~TRACKS() { VORAL_freestates(states); }

    // Exports consecutive ranges of `sizes` frames into one file; returns its bytes.
    Bytes tofile(const std::vector<int32_t>& sizes, int32_t options = 0, std::vector<int32_t>* results = nullptr) {
        // Every call begins again at frame 0 with a new file, but the states are not reset:
        // histories and errors of an earlier call carry over. If results is given, it gets one
        // return value per range.
        TempDir dir;
        GFILE* file = gwopen(dir.file("out.bin").c_str());
        int32_t start = 0;
        for (int32_t n : sizes) {
            int32_t r = isexportsamples(file, nullptr, start, n, options, states, offsets, &timbre);
            if (results) results->push_back(r);
            start += n;
        }
        // Closed before it is read back, so that the file holds everything written.
        gclose(file);
        return testutil::readfile(dir.file("out.bin"));
    }

    std::vector<std::vector<int16_t>> data;
    STIMBRE timbre;
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    // No track can start at -7, so a test that finds a proper offset here knows that the exporter
    // stored it.
    int32_t offsets[VORAL_MAXTRACKS] = {-7, -7, -7, -7};
};

// A file of `bytes` read back with importsamples into marked buffers.
struct READER {
    // The buffers hold exactly frames samples, all 0x5A5A, which shows where a read stopped.
    // frames must cover start + count of every read to come.
    READER(const Bytes& bytes, int32_t frames) {
        testutil::writefile(dir.file("in.bin"), bytes);
        file = gopen(dir.file("in.bin").c_str());
        EXPECT_EQ(VORAL_allocstates(states), 0);
        for (int t = 0; t < VORAL_MAXTRACKS; t++) {
            storage[t].assign(static_cast<size_t>(frames), int16_t{0x5A5A});
            buffers[t] = storage[t].data();
        }
    }
    // This body runs before the members are destroyed, so the file is closed while dir still
    // exists.
    ~READER() {
        VORAL_freestates(states);
        gclose(file);
    }
    // Every call starts at positions[0], as a stream reader's calls do.
    int read(int samplerep, int channels, int32_t start, int32_t count, int32_t at = 0) {
        // Sets the first position alone; entries that a test put in for later tracks are left as
        // they are.
        positions[0] = at;
        return importsamples(file, positions, 0, start, count, channels, samplerep, states, buffers);
    }

    TempDir dir;
    GFILE* file = nullptr;
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    int16_t* buffers[VORAL_MAXTRACKS] = {};
    std::vector<int16_t> storage[VORAL_MAXTRACKS];
    int32_t positions[VORAL_MAXTRACKS] = {};
};

// One mono QV-XA block: the header, then 14 bytes of two samples each, the earlier in the high
// nibble. Header 0x04 with first 0x40 makes the first sample (4 << 12) >> 4 = 1024.
Bytes block15(uint8_t header, uint8_t first = 0) {
    Bytes b(15, 0);
    b[0] = header;
    b[1] = first;
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// ---- QV-XA ----

TEST(QvxaRows, BlockExportWithPrefixesAndOffsets) {
    std::vector<int16_t> click(30, 0);
    click[0] = 1000;
    TRACKS f(SREP_QVXA_BLK, {std::vector<int16_t>(30, 0), click});
    // The prefix is the track's history from before encoding, hist1 then hist2, low byte first: -2
    // gives FE FF and 0x1234 gives 34 12. Filter 0 ignores the history, so the silent blocks still
    // have header 0x0C.
    f.states[0]->hist1 = -2;
    f.states[0]->hist2 = 0x1234;
    std::vector<int32_t> results;
    Bytes out = f.tofile({30}, EXPORT_TRACKPREFIX, &results);
    Bytes want = concat({{0xFE, 0xFF, 0x34, 0x12},
                         block15(0x0C),
                         block15(0x0C),  // silent track
                         {0, 0, 0, 0},
                         block15(0x04, 0x40),
                         block15(0x0C)});  // the click
    EXPECT_EQ(out, want);
    EXPECT_EQ(results, std::vector<int32_t>{-1});
    EXPECT_EQ(f.offsets[0], 0);
    // Track 0 takes 4 prefix bytes and two blocks of 15, which puts track 1 at 34.
    EXPECT_EQ(f.offsets[1], 34);
    // exportsize counts the blocks alone, 2 tracks * 2 blocks * 15 bytes, without the prefixes.
    EXPECT_EQ(exportsize(30, SREP_QVXA_BLK, 2), 60);
}

TEST(QvxaRows, BlockRoundTripInChunksGivesTheCodecOutput) {
    // Chunks that end inside blocks, as a stream writer's do.
    std::vector<int32_t> chunks = {30, 100, 1, 2941, 56};
    int32_t total = 0;
    for (int32_t n : chunks) total += n;
    TRACKS f(SREP_QVXA_BLK,
             {adpcmtest::musiclike(total, 1), adpcmtest::musiclike(total, 2), adpcmtest::musiclike(total, 3)});
    Bytes file = f.tofile(chunks);

    // What the codec gives, chunk by chunk with carried states.
    READER r(file, total);
    int32_t start = 0, at = 0;
    for (int32_t n : chunks) {
        ASSERT_EQ(r.read(SREP_QVXA_BLK, 3, start, n, at), 1);
        start += n;
        // Each range starts on a new block, even when the one before ended inside a block. 30
        // frames take 2 blocks per track, so the next range lies 3 * 15 * 2 = 90 bytes further on.
        at += 3 * 15 * ((n + 27) / 28);
    }
    EXPECT_EQ(at, static_cast<int32_t>(file.size()));
    for (int t = 0; t < 3; t++) {
        SCOMPSTATE enc{};
        int16_t h1 = 0, h2 = 0;
        int32_t at = 0;
        // The encoder state and both decoder histories run on from chunk to chunk. They also pass
        // through the zeros that fill up a short block, so this loop must cut the track exactly
        // where the export did.
        for (int32_t n : chunks) {
            Bytes blocks(static_cast<size_t>((n + 27) / 28 * 15));
            qvxaencode(&f.data[t][static_cast<size_t>(at)], blocks.data(), n, &enc, 15);
            // Sized in whole blocks, although n values are compared.
            std::vector<int16_t> decoded(static_cast<size_t>((n + 27) / 28 * 28));
            qvxadecode(n, &h1, &h2, blocks.data(), decoded.data());
            for (int32_t i = 0; i < n; i++)
                ASSERT_EQ(r.storage[t][static_cast<size_t>(at + i)], decoded[static_cast<size_t>(i)])
                    << t << " " << at + i;
            at += n;
        }
        EXPECT_GT(adpcmtest::snrdb(f.data[t], r.storage[t]), 35.0);
    }
}

TEST(QvxaRows, SideBySideAndOneAtATimeAgree) {
    // 20000 frames of two tracks fit the exporter's scratch area and are
    // encoded side by side; 40000 do not. Both must equal the lone codec.
    for (int32_t frames : {20000, 40000}) {
        TRACKS f(SREP_QVXA_BLK, {adpcmtest::musiclike(frames, 5), adpcmtest::musiclike(frames, 6)});
        Bytes out = f.tofile({frames});
        int32_t trackbytes = (frames + 27) / 28 * 15;
        ASSERT_EQ(out.size(), static_cast<size_t>(2 * trackbytes));
        for (int t = 0; t < 2; t++) {
            SCOMPSTATE s{};
            Bytes alone(static_cast<size_t>(trackbytes));
            qvxaencode(f.data[t].data(), alone.data(), frames, &s, 15);
            // The tracks follow one another in the file, each as a single run of blocks. The equal
            // states checked below show that encoding two tracks at once mixed nothing between
            // them.
            EXPECT_EQ(Bytes(out.begin() + t * trackbytes, out.begin() + (t + 1) * trackbytes), alone) << frames;
            EXPECT_EQ(f.states[t]->hist1, s.hist1);
            EXPECT_EQ(f.states[t]->err1, s.err1);
        }
    }
}

TEST(QvxaRows, WholeTimbresInEveryFormEqualTheLoneCodec) {
    // Ranges longer than the exporter's progress chunk (114688 frames) and
    // ending inside a block, to a file (through a block of the exporter's
    // own) and to memory (in place), with and without track prefixes.
    struct Case {
        int tracks;
        int32_t frames;
        bool memory;
        int32_t options;
    } cases[] = {{1, 250001, false, 0}, {2, 229377, false, 0},
                 {3, 114689, true, 0},  {2, 300000, true, 0},
                 {4, 28, true, 0},      {2, 114688, false, EXPORT_TRACKPREFIX},
                 {1, 3, true, 0},       {4, 130001, false, EXPORT_TRACKPREFIX}};
    // 114688 is 28 * 4096, so 229377 and 114689 frames leave a single frame for the last progress
    // chunk and 250001 leaves 20625. The cases of 28 and 3 frames stay within the first chunk.
    for (const Case& c : cases) {
        std::vector<std::vector<int16_t>> tracks;
        for (int t = 0; t < c.tracks; t++) tracks.push_back(adpcmtest::musiclike(c.frames, 11 + t));
        TRACKS f(SREP_QVXA_BLK, tracks);
        Bytes out;
        if (c.memory) {
            uint8_t* block = nullptr;
            // The exporter allocates the block and returns its size in bytes; the caller owns the
            // block and frees it with gfree.
            int32_t size = exporttomemory(&block, c.frames, c.options, f.states, f.offsets, &f.timbre);
            ASSERT_GT(size, 0);
            out.assign(block, block + size);
            gfree(block);
        } else {
            out = f.tofile({c.frames}, c.options);
        }
        int32_t prefix = c.options & EXPORT_TRACKPREFIX ? 4 : 0;
        int32_t trackbytes = prefix + (c.frames + 27) / 28 * 15;
        ASSERT_EQ(out.size(), static_cast<size_t>(c.tracks * trackbytes)) << c.frames;
        for (int t = 0; t < c.tracks; t++) {
            SCOMPSTATE s{};
            // The zeroed buffer also supplies the expected prefix: the states start with zero
            // histories, so its 4 bytes are zero.
            Bytes alone(static_cast<size_t>(trackbytes));
            qvxaencode(f.data[t].data(), alone.data() + prefix, c.frames, &s, 15);
            EXPECT_EQ(Bytes(out.begin() + t * trackbytes, out.begin() + (t + 1) * trackbytes), alone)
                << c.tracks << " " << c.frames << " " << t;
            // With a prefix, the offset is that of the prefix and not of the first block.
            EXPECT_EQ(f.offsets[t], t * trackbytes);
            EXPECT_EQ(f.states[t]->hist1, s.hist1);
            EXPECT_EQ(f.states[t]->hist2, s.hist2);
            EXPECT_EQ(f.states[t]->err1, s.err1);
            EXPECT_EQ(f.states[t]->err2, s.err2);
        }
    }
}

TEST(QvxaRows, RefusedWorkBlockFailsTheExport) {
    TRACKS f(SREP_QVXA_BLK, {adpcmtest::musiclike(40000, 1), adpcmtest::musiclike(40000, 2)});
    TempDir dir;
    GFILE* file = gwopen(dir.file("out.bin").c_str());
    // Two tracks of 40000 frames do not fit the scratch area, so the exporter has to allocate, and
    // that request is refused. The empty file at the end shows that it fails before writing
    // anything.
    gfault_allocfailafter(0);
    int32_t result = isexportsamples(file, nullptr, 0, 40000, 0, f.states, f.offsets, &f.timbre);
    // Lifted straight after the export, so that the calls below can allocate again.
    gfault_reset();
    gclose(file);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory for audio samples.");
    EXPECT_TRUE(testutil::readfile(dir.file("out.bin")).empty());
}

TEST(QvxaRows, InterleavedReadsPartialBlocks) {
    // Mono: 29 and 30 frames both read 15 + 2 bytes.
    Bytes mono = concat({block15(0x04, 0x40), block15(0x0C, 0x10), block15(0x0C, 0xFF)});
    // One data byte of the second block holds both frame 28 and frame 29, so 30 frames need no
    // more bytes than 29. With 29 frames the second nibble is read but must not be stored.
    for (int32_t frames : {29, 30}) {
        READER r(mono, 64);
        ASSERT_EQ(r.read(SREP_QVXA_INT, 1, 0, frames), 1);
        EXPECT_EQ(gtell(r.file), 17);
        EXPECT_EQ(r.storage[0][0], 1024);
        EXPECT_EQ(r.storage[0][28], 1);
        EXPECT_EQ(r.storage[0][frames], 0x5A5A);
    }
    // Stereo: 29 frames read 30 + 3 bytes; left in the high nibbles.
    Bytes stereo(64, 0);
    // A stereo block is 30 bytes: the filters of both tracks, their shifts, then one byte per
    // frame. At shift 12 the byte 0x1F is 1 on the left and -1 on the right, and the second
    // block's 0x71 is 7 and 1.
    stereo[0] = 0x00;
    stereo[1] = 0xCC;
    stereo[2] = 0x1F;
    stereo[30] = 0x00;
    stereo[31] = 0xCC;
    stereo[32] = 0x71;
    READER r(stereo, 64);
    ASSERT_EQ(r.read(SREP_QVXA_INT, 2, 0, 29), 1);
    EXPECT_EQ(gtell(r.file), 33);
    EXPECT_EQ(r.storage[0][0], 1);
    EXPECT_EQ(r.storage[1][0], -1);
    EXPECT_EQ(r.storage[0][28], 7);
    EXPECT_EQ(r.storage[1][28], 1);
    EXPECT_EQ(r.storage[0][29], 0x5A5A);
}

TEST(QvxaRows, InterleavedHistoryCarriesAcrossCalls) {
    // 1792 + 1 frames: a full piece of 64 blocks, then one more block whose
    // filter 1 predicts from the last value of the first piece.
    Bytes blocks(65 * 15, 0);
    for (int b = 0; b < 64; b++) blocks[static_cast<size_t>(b) * 15] = 0x0C;
    blocks[63 * 15 + 14] = 0x07;  // the piece's last value is 7
    // Filter 1 and shift 12 with all residuals zero, so the sample is the prediction alone; with
    // the history lost it would be 0 and not 6.
    blocks[64 * 15] = 0x1C;
    READER r(blocks, 1800);
    ASSERT_EQ(r.read(SREP_QVXA_INT, 1, 0, 1792), 1);
    EXPECT_EQ(r.storage[0][1791], 7);
    // 960 is 64 * 15, the start of the last block. The 7 comes over from the call before in
    // r.states.
    ASSERT_EQ(r.read(SREP_QVXA_INT, 1, 1792, 1, 960), 1);
    EXPECT_EQ(r.storage[0][1792], 6);  // floor(240 * 7 / 256)
}

TEST(QvxaRows, InterleavedLongRangesMatchTheDecoder) {
    // Several pieces of 64 blocks and a partial last block, in one call.
    const int32_t frames = 5000;  // 2 full pieces, then 1416 frames
    std::vector<int16_t> x = adpcmtest::musiclike(frames, 12);
    Bytes mono(static_cast<size_t>((frames + 27) / 28 * 15));
    SCOMPSTATE s{};
    qvxaencode(x.data(), mono.data(), frames, &s, 15);
    // The reader takes only the bytes of the last block that hold wanted
    // values (here 1 + 6); the history it keeps is that of the block with
    // the rest unread (zero).
    const size_t used = (frames / 28) * 15 + 1 + (frames % 28 + 1) / 2;
    Bytes seen(mono.begin(), mono.begin() + static_cast<long>(used));
    // Zeroes what the reader does not take, so that the final histories can be compared as well as
    // the samples.
    seen.resize(mono.size(), 0);
    std::vector<int16_t> want(static_cast<size_t>((frames + 27) / 28 * 28));
    int16_t h1 = 0, h2 = 0;
    qvxadecode(frames, &h1, &h2, seen.data(), want.data());
    READER r(mono, frames);
    ASSERT_EQ(r.read(SREP_QVXA_INT, 1, 0, frames), 1);
    EXPECT_EQ(gtell(r.file), static_cast<int32_t>(used));
    EXPECT_EQ(r.storage[0], std::vector<int16_t>(want.begin(), want.begin() + frames));
    EXPECT_EQ(r.states[0]->hist1, h1);
    EXPECT_EQ(r.states[0]->hist2, h2);
    EXPECT_GT(adpcmtest::snrdb(x, r.storage[0]), 35.0);

    // Stereo blocks of arbitrary bytes (filters 0..3): the reader's pieces
    // against one decoder call.
    Bytes stereo(static_cast<size_t>((frames + 27) / 28 * 30));
    uint32_t seed = 1;
    for (size_t i = 0; i < stereo.size(); i++) {
        seed = seed * 1664525u + 1013904223u;
        stereo[i] = static_cast<uint8_t>(seed >> 24);
        // Keeps both filter numbers of the block within 0..3; the shift byte after it stays
        // arbitrary.
        if (i % 30 == 0) stereo[i] &= 0x33;
    }
    // Stereo has one byte per frame, so the 16 frames of the last block take 16 bytes after its 2
    // header bytes.
    Bytes stereoseen(stereo.begin(), stereo.begin() + static_cast<long>((frames / 28) * 30 + frames % 28 + 2));
    stereoseen.resize(stereo.size(), 0);
    std::vector<int16_t> left(want.size()), right(want.size());
    int16_t l1 = 0, l2 = 0, r1 = 0, r2 = 0;
    qvxadecodestereo(frames, &l1, &l2, &r1, &r2, stereoseen.data(), left.data(), right.data());
    READER rs(stereo, frames);
    ASSERT_EQ(rs.read(SREP_QVXA_INT, 2, 0, frames), 1);
    EXPECT_EQ(rs.storage[0], std::vector<int16_t>(left.begin(), left.begin() + frames));
    EXPECT_EQ(rs.storage[1], std::vector<int16_t>(right.begin(), right.begin() + frames));
    EXPECT_EQ(rs.states[1]->hist1, r1);
    EXPECT_EQ(rs.states[1]->hist2, r2);
}

TEST(QvxaRows, ShortDataAndEmptyRanges) {
    // One whole block and 5 bytes of a second, where 56 frames need 30.
    READER r(concat({block15(0x04, 0x40), Bytes(5, 0)}), 64);
    EXPECT_EQ(r.read(SREP_QVXA_BLK, 1, 0, 56), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't read XA samples.");
    EXPECT_EQ(r.storage[0][0], 1024);  // the whole block read is kept
    EXPECT_EQ(r.storage[0][28], 0x5A5A);
    EXPECT_EQ(r.read(SREP_QVXA_INT, 1, 0, 56), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't read XA samples.");

    // An empty range reads nothing and succeeds, in every form.
    VORAL_reporterror("No Error");
    for (int rep : {SREP_QVXA_INT, SREP_QVXA_BLK, SREP_VAG_BLK, SREP_CDXA}) {
        EXPECT_EQ(r.read(rep, 2, 0, 0), 1) << rep;
        EXPECT_EQ(gtell(r.file), 0);
    }
    EXPECT_STREQ(VORAL_lasterror(), "No Error");
}

TEST(QvxaRows, BlockTracksAtTheirOwnPositions) {
    Bytes file = concat({Bytes(3, 0xEE), block15(0x04, 0x40), block15(0x04, 0x20)});
    READER r(file, 28);
    // Each track is read from its own position, so the tracks may lie in the file in another order
    // than their numbers. The block at 18 gives (2 << 12) >> 4 = 512, the one at 3 gives 1024.
    r.positions[1] = 3;
    ASSERT_EQ(r.read(SREP_QVXA_BLK, 2, 0, 28, 18), 1);  // track 0 is the second block
    EXPECT_EQ(r.storage[0][0], 512);
    EXPECT_EQ(r.storage[1][0], 1024);
}

// ---- VAG ----

Bytes vagblock(uint8_t header, uint8_t flag, uint8_t first = 0) {
    // A VAG block has a flag byte after its header, and its first sample is the low nibble of the
    // third byte: 0x04 at shift 4 gives 1024, where QV-XA needs 0x40.
    Bytes b(16, 0);
    b[0] = header;
    b[1] = flag;
    b[2] = first;
    return b;
}

TEST(VagRows, FramedExportLeadInAndEndBlock) {
    std::vector<int16_t> click(56, 0);
    click[0] = 1000;
    TRACKS f(SREP_VAG_BLK, {click});
    std::vector<int32_t> results;
    // The framed form is an empty lead-in, the two data blocks and an end block with flag 1, 16
    // bytes each. The VAG row returns the number of bytes made, 64 here, whereas the QV-XA row
    // returns -1.
    Bytes out = f.tofile({56}, 0, &results);
    Bytes want = concat({Bytes(16, 0), vagblock(0x04, 0, 0x04), vagblock(0x0C, 0), vagblock(0, 1)});
    EXPECT_EQ(out, want);
    EXPECT_EQ(results, std::vector<int32_t>{64});
    EXPECT_EQ(exportsize(56, SREP_VAG_BLK, 1), 64);
    EXPECT_EQ(f.offsets[0], 0);  // where the track starts, lead-in included
}

TEST(VagRows, StreamFormHasNeitherAndFlagsTwo) {
    TRACKS f(SREP_VAG_BLK, {std::vector<int16_t>(56, 0), std::vector<int16_t>(56, 0)});
    // With streaming set, the lead-in and the end block drop out and the data blocks carry flag 2.
    // The 64 bytes returned are those of both tracks together.
    for (SCOMPSTATE* s : f.states) s->streaming = 1;
    std::vector<int32_t> results;
    Bytes out = f.tofile({56}, 0, &results);
    EXPECT_EQ(out, concat({vagblock(0x0C, 2), vagblock(0x0C, 2), vagblock(0x0C, 2), vagblock(0x0C, 2)}));
    EXPECT_EQ(results, std::vector<int32_t>{64});
    // the second track's data start after the first's two blocks
    EXPECT_EQ(f.offsets[0], 0);
    EXPECT_EQ(f.offsets[1], 32);
}

TEST(VagRows, LoopFlags) {
    TRACKS f(SREP_VAG_BLK, {std::vector<int16_t>(112, 0)});
    // Frame 28 is the first of block 1 and frame 111 the last of block 3, so block 1 gets flag 6
    // and block 3 flag 3. The blocks beside them carry 2, and the loop end takes the place of the
    // end block.
    f.states[0]->vagloopstart = 28;
    f.states[0]->vagloopend = 111;
    std::vector<int32_t> results;
    Bytes out = f.tofile({112}, 0, &results);
    ASSERT_EQ(out.size(), 80u);  // lead-in and four blocks, no end block
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), Bytes(16, 0));
    const uint8_t flags[4] = {2, 6, 2, 3};
    for (int b = 0; b < 4; b++) EXPECT_EQ(out[16 + 16 * b + 1], flags[b]) << b;
    EXPECT_EQ(results, std::vector<int32_t>{80});

    // The same to memory: the block handed out has exactly the bytes made.
    TRACKS m(SREP_VAG_BLK, {std::vector<int16_t>(112, 0)});
    m.states[0]->vagloopstart = 28;
    m.states[0]->vagloopend = 111;
    uint8_t* block = nullptr;
    ASSERT_EQ(exporttomemory(&block, 112, 0, m.states, m.offsets, &m.timbre), 80);
    EXPECT_EQ(Bytes(block, block + 80), out);
    gfree(block);
}

TEST(VagRows, ReaderFindsTheFirstLoopMarks) {
    Bytes file;
    for (int b = 0; b < 12; b++) {
        // Loop starts are marked in blocks 3 and 10, ends in 9 and 11, and the first of each must
        // count. That gives 3 * 28 = 84 for the start and the last frame of block 9, 9 * 28 + 27 =
        // 279, for the end.
        uint8_t flag = b == 3 || b == 10 ? 6 : b == 9 || b == 11 ? 3 : 2;
        Bytes blk = vagblock(0x0C, flag, static_cast<uint8_t>(b));
        file.insert(file.end(), blk.begin(), blk.end());
    }
    READER r(file, 12 * 28);
    ASSERT_EQ(r.read(SREP_VAG_BLK, 1, 0, 12 * 28), 1);
    EXPECT_EQ(r.states[0]->vagloopstart, 84);
    EXPECT_EQ(r.states[0]->vagloopend, 279);
    EXPECT_EQ(r.storage[0][28 * 5], 5);
    EXPECT_EQ(r.states[0]->hist1, 0);
}

TEST(VagRows, LoopMarksOfTheSecondTrackGoToTheFirstState) {
    // Two blocks per track, with both marks in the second track. Its own first block marks the
    // start and its second the end, so the loop is frames 0 to 55 of that track and not 56 to 111
    // of the file. The second state keeps its reset value of -1.
    Bytes file = concat({vagblock(0x0C, 0), vagblock(0x0C, 0), vagblock(0x0C, 6), vagblock(0x0C, 3)});
    READER r(file, 56);
    ASSERT_EQ(r.read(SREP_VAG_BLK, 2, 0, 56), 1);
    EXPECT_EQ(r.states[0]->vagloopstart, 0);
    EXPECT_EQ(r.states[0]->vagloopend, 55);
    EXPECT_EQ(r.states[1]->vagloopstart, -1);
}

TEST(VagRows, PartialBlockAndShortRead) {
    Bytes file = concat({vagblock(0x0C, 0, 0x07), vagblock(0x0C, 0, 0x01), Bytes(3, 0)});
    // 30 frames take two blocks, yet nothing may be stored from frame 30 on, although the second
    // block runs to frame 55. The next read, at byte 32, finds 3 bytes where it needs 16 and
    // fails.
    READER r(file, 64);
    ASSERT_EQ(r.read(SREP_VAG_BLK, 1, 0, 30), 1);
    EXPECT_EQ(r.storage[0][0], 7);
    EXPECT_EQ(r.storage[0][28], 1);
    EXPECT_EQ(r.storage[0][30], 0x5A5A);
    EXPECT_EQ(r.read(SREP_VAG_BLK, 1, 30, 28, 32), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't read VAG samples.");
}

TEST(VagRows, RoundTripGivesTheCodecOutput) {
    const int32_t n = 1000;
    TRACKS f(SREP_VAG_BLK, {adpcmtest::musiclike(n, 9)});
    Bytes file = f.tofile({n});
    ASSERT_EQ(file.size(), static_cast<size_t>(16 + (n + 27) / 28 * 16 + 16));
    // Steps over the lead-in, which would otherwise be decoded as 28 silent frames. 1000 frames
    // need 36 blocks, so the end block stays unread.
    READER r(Bytes(file.begin() + 16, file.end()), n);
    ASSERT_EQ(r.read(SREP_VAG_BLK, 1, 0, n), 1);
    std::vector<int16_t> decoded(static_cast<size_t>((n + 27) / 28 * 28));
    SCOMPSTATE s{};
    int32_t loopstart, loopend;
    vagdecode(n, &s, file.data() + 16, decoded.data(), &loopstart, &loopend);
    decoded.resize(n);
    EXPECT_EQ(r.storage[0], decoded);
    EXPECT_EQ(r.states[0]->vagloopstart, -1);
    EXPECT_GT(adpcmtest::snrdb(f.data[0], decoded), 35.0);
}

// ---- CD-XA ----

TEST(CdxaRows, SectorsSubheadersAndSilencePadding) {
    struct {
        int channels;
        int32_t rate;
        int32_t frames;
        size_t sectors;
        uint8_t coding;
    } cases[] = {{1, 37800, 4032, 1, 0}, {1, 18900, 4033, 2, 4}, {2, 37800, 2016, 1, 1}, {2, 18900, 100, 1, 5}};
    for (auto& c : cases) {
        std::vector<std::vector<int16_t>> tracks;
        for (int t = 0; t < c.channels; t++)
            tracks.push_back(adpcmtest::musiclike(c.frames, static_cast<uint32_t>(t + 1)));
        TRACKS f(SREP_CDXA, tracks);
        // The coding byte follows this rate and not timbre.samplerate, which stays at 37800 in
        // every case. 18900 Hz sets bit 2 and a second track sets bit 0, so stereo at 18900 gives
        // 5.
        for (int t = 0; t < c.channels; t++) f.states[t]->cdxawriter = c.rate;
        std::vector<int32_t> results;
        Bytes out = f.tofile({c.frames}, 0, &results);
        // A sector holds 4032 samples, shared by its channels. 4033 mono frames therefore spill
        // into a second sector, and 100 stereo frames still take a whole one.
        ASSERT_EQ(out.size(), c.sectors * CDXA_SECTORBYTES) << c.frames;
        EXPECT_EQ(results, std::vector<int32_t>{-1});
        for (size_t s = 0; s < c.sectors; s++) {
            const uint8_t* sector = &out[s * CDXA_SECTORBYTES];
            const uint8_t subheader[8] = {1, 1, 0x64, c.coding, 1, 1, 0x64, c.coding};
            EXPECT_EQ(0, memcmp(sector, subheader, 8));
            // The sound data end at 8 + 18 * 128 = 2312, and the rest of the sector is zero.
            EXPECT_EQ(Bytes(sector + 2312, sector + 2336), Bytes(24, 0));
        }
        // Read back: the codec's output, silence after the range.
        int32_t perchannel = static_cast<int32_t>(c.sectors) * 4032 / c.channels;
        READER r(out, perchannel);
        ASSERT_EQ(r.read(SREP_CDXA, c.channels, 0, perchannel), 1);
        for (int t = 0; t < c.channels; t++) {
            std::vector<uint8_t> units(static_cast<size_t>((c.frames + 27) / 28) * 16);
            SCOMPSTATE s{};
            cdxaencode(f.data[t].data(), units.data(), c.frames, &s, 15);
            int32_t h1 = 0, h2 = 0;
            for (size_t u = 0; u < units.size() / 16; u++) {
                int16_t decoded[28];
                cdxadecodeunit(&h2, &h1, &units[16 * u], decoded);
                // Stops at c.frames, although the last unit runs on with encoded zeros; the final
                // frame of the sectors is then checked for silence.
                for (int k = 0; k < 28 && 28 * u + k < static_cast<size_t>(c.frames); k++)
                    ASSERT_EQ(r.storage[t][28 * u + k], decoded[k]) << t << " " << 28 * u + k;
            }
            if (c.frames < perchannel) {
                EXPECT_EQ(r.storage[t][static_cast<size_t>(perchannel) - 1], 0);
            }
        }
    }
}

TEST(CdxaRows, ReadStopsAtTheRangeInsideASector) {
    TRACKS f(SREP_CDXA, {adpcmtest::musiclike(4032, 3)});
    Bytes out = f.tofile({4032});
    READER r(out, 4032);
    // Sectors are read whole: 100 frames move the file on by a full sector, yet storing ends at
    // frame 100.
    ASSERT_EQ(r.read(SREP_CDXA, 1, 0, 100), 1);
    EXPECT_NE(r.storage[0][99], 0x5A5A);
    EXPECT_EQ(r.storage[0][100], 0x5A5A);
    EXPECT_EQ(gtell(r.file), CDXA_SECTORBYTES);

    // 2000 bytes are less than one sector, so even the first one cannot be read.
    READER s(Bytes(out.begin(), out.begin() + 2000), 4032);
    EXPECT_EQ(s.read(SREP_CDXA, 1, 0, 4032), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't read XA samples.");
}

TEST(CdxaRows, RefusedWhereSectorsCannotGo) {
    // The sector form takes one or two tracks. Three are refused both on writing, with no bytes
    // left in the file, and on reading, and the memory exporter refuses the form even for one
    // track.
    TRACKS three(SREP_CDXA, {std::vector<int16_t>(28, 0), std::vector<int16_t>(28, 0), std::vector<int16_t>(28, 0)});
    EXPECT_EQ(three.tofile({28}), Bytes());
    EXPECT_STREQ(VORAL_lasterror(), "Unsupported sample format in isexportsamples.");

    TRACKS mono(SREP_CDXA, {std::vector<int16_t>(28, 0)});
    uint8_t* block = nullptr;
    EXPECT_EQ(exporttomemory(&block, 28, 0, mono.states, mono.offsets, &mono.timbre), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Unsupported compression type in memory exporter.");

    READER r(Bytes(CDXA_SECTORBYTES, 0), 4032);
    EXPECT_EQ(r.read(SREP_CDXA, 3, 0, 28), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Unsupported sample import format.");
}

TEST(CdxaRows, WorkAreaAndWriteFailures) {
    TRACKS f(SREP_CDXA, {adpcmtest::musiclike(4032, 3)});
    TempDir dir;
    // The first pass refuses the first allocation, the second lets one through and refuses the
    // next. Both must end with the same message and with nothing written.
    for (int fail = 0; fail < 2; fail++) {
        GFILE* file = gwopen(dir.file("out.xa").c_str());
        // Reset in each pass, or the message of the pass before could satisfy the check.
        VORAL_reporterror("No Error");
        gfault_allocfailafter(fail);
        EXPECT_EQ(isexportsamples(file, nullptr, 0, 4032, 0, f.states, f.offsets, &f.timbre), 0);
        gfault_reset();
        EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory XA winding.");
        EXPECT_EQ(gtell(file), 0);
        gclose(file);
    }
    GFILE* file = gwopen(dir.file("out.xa").c_str());
    // Allocation works again here, and it is the first write that fails, which has a message of
    // its own.
    gfault_filefailafter(0);
    EXPECT_EQ(isexportsamples(file, nullptr, 0, 4032, 0, f.states, f.offsets, &f.timbre), 0);
    gfault_reset();
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't write CD-XA samples to file stream.");
    gclose(file);

    READER r(Bytes(CDXA_SECTORBYTES, 0), 4032);
    // The reader also allocates more than once. Whichever request is refused, the call must fail
    // before it stores a sample.
    for (int fail = 0; fail < 2; fail++) {
        gfault_allocfailafter(fail);
        EXPECT_EQ(r.read(SREP_CDXA, 1, 0, 4032), 0);
        gfault_reset();
        EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory for XA decompression.");
        EXPECT_EQ(r.storage[0][0], 0x5A5A);
    }
}

TEST(AdpcmRows, ArbitraryBytesStayInsideTheRange) {
    // Random files read with random ranges into buffers that end exactly
    // at the range: any header value decodes, nothing is stored outside
    // the range (the sanitizer build checks), and the result is 0 or 1.
    uint32_t seed = 77;
    // Unsigned arithmetic wraps around, so the fixed seed gives the same files and ranges in every
    // run.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    struct {
        int samplerep, channels;
    } rows[] = {{SREP_QVXA_INT, 1}, {SREP_QVXA_INT, 2}, {SREP_QVXA_BLK, 3}, {SREP_VAG_BLK, 4},
                {SREP_VAG_BLK, 1},  {SREP_CDXA, 1},     {SREP_CDXA, 2}};
    for (int trial = 0; trial < 40; trial++) {
        Bytes file(next() % 12000);
        for (auto& b : file) b = static_cast<uint8_t>(next() >> 24);
        for (auto& row : rows) {
            int32_t start = static_cast<int32_t>(next() % 100);
            int32_t count = static_cast<int32_t>(next() % 5000);
            // The vectors hold start + count samples and no more, so a value stored after the
            // range falls outside them.
            READER r(file, start + count);
            // The position can lie beyond the end of a very short file, and count can be 0.
            int result = r.read(row.samplerep, row.channels, start, count, static_cast<int32_t>(next() % 64));
            EXPECT_TRUE(result == 0 || result == 1);
            for (int t = 0; t < row.channels; t++)
                for (int32_t i = 0; i < start; i++) ASSERT_EQ(r.storage[t][static_cast<size_t>(i)], 0x5A5A);
        }
    }
}

TEST(AdpcmRows, BlockExportersReportProgress) {
    // Static, so that the lambda can reach it without a capture.
    static std::vector<int> seen;
    VORAL_setprogress([](int p) { seen.push_back(p); });
    {
        TRACKS f(SREP_QVXA_BLK, {std::vector<int16_t>(56, 0), std::vector<int16_t>(56, 0)});
        seen.clear();
        f.tofile({56});
        EXPECT_EQ(seen, (std::vector<int>{0, 25, 50, 75}));  // (j + t * 56) * 100 / 112
        // A streaming export reports its first track alone, scaled to that track's own length: the
        // second block gives 28 * 100 / 56 = 50, not 25.
        f.states[0]->streaming = 1;
        seen.clear();
        f.tofile({56});
        EXPECT_EQ(seen, (std::vector<int>{0, 50}));  // track 0 only
    }
    {
        TRACKS f(SREP_VAG_BLK, {std::vector<int16_t>(40, 0)});
        seen.clear();
        f.tofile({40});
        // The first block ends at frame 28, and 28 * 100 / 40 = 70. The second would end at 56 but
        // is held to the 40 frames of the range, which gives 100.
        EXPECT_EQ(seen, (std::vector<int>{70, 100}));  // the frame after each block, within the range
    }
    // The callback stays installed after the test, so without this later exports would go on
    // adding to seen.
    VORAL_setprogress(nullptr);
}

}  // namespace
