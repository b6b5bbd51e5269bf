// The PNG reader against the corpus: every valid file decodes as host libpng
// decodes it (the manifest corpus/expected.txt, checked against libpng by
// png_ref_check), every damaged file fails with the expected message, and
// the libpng-style interface behaves as libpng's does.
#include "png_describe.h"
#include "png_test_read.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kCorpus = PNGT_CORPUS;

std::string corpusPath(const std::string &name) { return kCorpus + "/" + name; }

// name -> description, from the manifest
const std::map<std::string, std::string> &manifest()
{
    static std::map<std::string, std::string> m = [] {
        std::map<std::string, std::string> r;
        std::ifstream in(corpusPath("expected.txt"), std::ios::binary);
        std::string line, name;
        while (std::getline(in, line)) {
            if (line.compare(0, 3, "== ") == 0)
                name = line.substr(3);
            else
                r[name] += line + "\n";
        }
        return r;
    }();
    return m;
}

bool isDamaged(const std::string &name) { return name.compare(0, 4, "bad_") == 0; }

std::vector<std::string> validNames()
{
    std::vector<std::string> v;
    for (const auto &e : manifest())
        if (!isDamaged(e.first))
            v.push_back(e.first);
    return v;
}

std::string describe(const std::string &path)
{
    char *d = pngt_describe(path.c_str());
    std::string s = d;
    std::free(d);
    return s;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const char *kTemp = "png_tests_tmp.png";

std::string describeBytes(const std::string &bytes)
{
    FILE *f = std::fopen(kTemp, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return describe(kTemp);
}

std::string safeName(std::string s)
{
    for (char &c : s)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s;
}

}  // namespace

TEST(PngCorpus, ManifestListsTheCorpus)
{
    EXPECT_GT(validNames().size(), 100u);
    EXPECT_GT(manifest().size() - validNames().size(), 60u);
}

class PngValid : public ::testing::TestWithParam<std::string> {};

// Each line of the description covers one transform set of png_read_png.
TEST_P(PngValid, DecodesAsLibpngDoes)
{
    const std::string &name = GetParam();
    EXPECT_EQ(describe(corpusPath(name)), manifest().at(name));
}

INSTANTIATE_TEST_SUITE_P(Corpus, PngValid, ::testing::ValuesIn(validNames()),
                         [](const ::testing::TestParamInfo<std::string> &i) { return safeName(i.param); });

struct Damage {
    const char *file;
    const char *message;  // part of our error message
    bool libpngAccepts;   // host libpng only warns (or says nothing) about this one
};

const Damage kDamage[] = {
    {"bad_signature", "Not a PNG file", false},
    {"bad_signature_ascii", "corrupted by ASCII conversion", false},
    {"bad_empty", "Read Error", false},
    {"bad_trunc_signature", "Read Error", false},
    {"bad_trunc_ihdr", "Read Error", false},
    {"bad_trunc_idat", "Read Error", false},
    {"bad_no_iend", "Read Error", false},
    {"bad_trunc_iend", "Read Error", false},
    {"bad_crc_ihdr", "IHDR: CRC error", false},
    {"bad_crc_idat", "IDAT: CRC error", false},
    {"bad_crc_iend", "IEND: CRC error", false},
    {"bad_crc_plte", "PLTE: CRC error", false},
    {"bad_crc_text", "tEXt: CRC error", true},
    {"bad_crc_unknown", "prVt: CRC error", true},
    {"bad_order_idat_first", "IDAT: missing IHDR", false},
    {"bad_order_ancillary_first", "gAMA: missing IHDR", false},
    {"bad_order_two_ihdr", "IHDR: out of place", false},
    {"bad_order_plte_after_idat", "Missing PLTE before IDAT", false},
    {"bad_order_two_plte", "PLTE: out of place", false},
    {"bad_order_trns_before_plte", "tRNS: missing PLTE", true},
    {"bad_order_gama_after_plte", "gAMA: out of place", true},
    {"bad_order_text_between_idat", "Not enough image data", false},
    {"bad_order_idat_after_text", "Too many IDATs found", true},
    {"bad_order_phys_after_idat", "pHYs: out of place", true},
    {"bad_order_two_gama", "gAMA: out of place", true},
    {"bad_missing_plte", "Missing PLTE before IDAT", false},
    {"bad_no_idat", "IEND: missing IDAT", false},
    {"bad_plte_in_gray", "PLTE: not allowed in a grayscale image", true},
    {"bad_plte_length", "PLTE: Invalid palette length", false},
    {"bad_plte_too_many", "PLTE: more entries than the bit depth allows", true},
    {"bad_palette_index", "palette index exceeding num_palette", true},
    {"bad_trns_in_rgba", "tRNS: invalid with alpha channel", true},
    {"bad_trns_too_long", "tRNS: invalid length", true},
    {"bad_trns_gray_range", "tRNS: sample out of range", true},
    {"bad_trns_rgb_length", "tRNS: invalid length", true},
    {"bad_ihdr_length", "IHDR: invalid length", false},
    {"bad_width_zero", "Image width is zero in IHDR", false},
    {"bad_height_zero", "Image height is zero in IHDR", false},
    {"bad_width_2g", "Invalid image width in IHDR", false},
    {"bad_width_limit", "Image width exceeds user limit in IHDR", false},
    {"bad_height_limit", "Image height exceeds user limit in IHDR", false},
    {"bad_huge_short_data", "Not enough image data", false},
    {"bad_huge_interlaced_short_data", "Not enough image data", false},
    {"bad_depth", "Invalid bit depth in IHDR", false},
    {"bad_color_type", "Invalid color type in IHDR", false},
    {"bad_depth_for_color_type", "Invalid color type/bit depth combination in IHDR", false},
    {"bad_palette_depth16", "Invalid color type/bit depth combination in IHDR", false},
    {"bad_interlace_method", "Unknown interlace method in IHDR", false},
    {"bad_compression_method", "Unknown compression method in IHDR", false},
    {"bad_filter_method", "Unknown filter method in IHDR", false},
    {"bad_filter_type", "bad adaptive filter value", false},
    {"bad_zlib_header", "incorrect header check", false},
    {"bad_zlib_checksum", "incorrect data check", false},
    {"bad_zlib_dictionary", "Decompression error", false},
    {"bad_zlib_truncated", "Not enough image data", false},
    {"bad_short_data", "Not enough image data", false},
    {"bad_extra_data", "Extra compressed data", true},
    {"bad_bytes_after_stream", "Extra compressed data", true},
    {"bad_idat_after_stream", "Extra compressed data", true},
    {"bad_ztxt_stream", "zTXt: ", true},
    {"bad_ztxt_truncated", "zTXt: truncated compressed text", true},
    {"bad_ztxt_method", "zTXt: unknown compression method", true},
    {"bad_itxt_flag", "iTXt: unknown compression method", true},
    {"bad_itxt_no_separator", "iTXt: missing field separator", true},
    {"bad_text_no_separator", "tEXt: missing field separator", true},
    {"bad_text_empty_keyword", "tEXt: invalid keyword length", true},
    {"bad_text_long_keyword", "tEXt: invalid keyword length", true},
    {"bad_text_null_in_text", "tEXt: null byte in text", true},
    {"bad_unknown_critical", "ABCD: unknown critical chunk", false},
    {"bad_chunk_type", "invalid chunk type", false},
    {"bad_chunk_length", "prVt: chunk length out of range", false},
    {"bad_iend_length", "IEND: invalid length", true},
    {"bad_gama_length", "gAMA: invalid length", true},
    {"bad_bkgd_length", "bKGD: invalid length", true},
};

void PrintTo(const Damage &d, std::ostream *os) { *os << d.file; }

class PngDamaged : public ::testing::TestWithParam<Damage> {};

TEST_P(PngDamaged, FailsWithItsMessage)
{
    const Damage &d = GetParam();
    const std::string name = std::string(d.file) + ".png";
    const std::string ours = describe(corpusPath(name));
    EXPECT_EQ(ours.compare(0, 7, "error: "), 0) << ours;
    EXPECT_NE(ours.find(d.message), std::string::npos) << ours;
    ASSERT_TRUE(manifest().count(name)) << name;
    if (manifest().at(name).compare(0, 8, "skipped:") == 0)
        return;  // too big for libpng's way of reading
    const bool libpngFails = manifest().at(name).compare(0, 7, "error: ") == 0;
    EXPECT_EQ(libpngFails, !d.libpngAccepts) << "libpng: " << manifest().at(name);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PngDamaged, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<Damage> &i) { return safeName(i.param.file); });

TEST(PngCorpus, EveryDamagedFileHasAnExpectation)
{
    for (const auto &e : manifest()) {
        if (!isDamaged(e.first))
            continue;
        bool found = false;
        for (const Damage &d : kDamage)
            found = found || e.first == std::string(d.file) + ".png";
        EXPECT_TRUE(found) << e.first;
    }
}

// A file cut short anywhere lacks IEND at least, so every prefix must fail.
TEST(PngRobust, EveryTruncationFails)
{
    for (const char *name : {"c3_d4_i.png", "text_all.png", "trns_gray2_i.png", "idat_split.png"}) {
        const std::string bytes = readFile(corpusPath(name));
        ASSERT_GT(bytes.size(), 100u);
        for (size_t n = 0; n < bytes.size(); n++) {
            const std::string d = describeBytes(bytes.substr(0, n));
            ASSERT_EQ(d.compare(0, 7, "error: "), 0) << name << " cut at " << n << ": " << d;
        }
    }
    std::remove(kTemp);
}

// Every byte after the signature is covered by a length, a CRC, or both.
TEST(PngRobust, EveryCorruptedByteFails)
{
    for (const char *name : {"c0_d1_i.png", "plte_trns_part.png", "text_voxel.png"}) {
        const std::string bytes = readFile(corpusPath(name));
        for (size_t i = 0; i < bytes.size(); i++) {
            for (unsigned char flip : {0x01, 0x80}) {
                std::string bad = bytes;
                bad[i] = static_cast<char>(bad[i] ^ flip);
                const std::string d = describeBytes(bad);
                ASSERT_EQ(d.compare(0, 7, "error: "), 0) << name << " byte " << i << " ^ " << int(flip);
            }
        }
    }
    std::remove(kTemp);
}

TEST(PngApi, AcceptsEvery15VersionOnly)
{
    const struct {
        const char *version;
        bool accepted;
    } cases[] = {{"1.5.2", true}, {"1.5.0", true}, {"1.5.14", true}, {"1.5", true}, {"1.4.12", false},
                 {"1.6.37", false}, {"1.50", false}, {"2.5.2", false}, {"", false}};
    for (const auto &c : cases) {
        pngt_run r = {};
        r.version = c.version;
        r.own_handlers = 1;
        pngt_read(corpusPath("c2_d8_n.png").c_str(), &r);
        EXPECT_EQ(r.created, c.accepted) << c.version;
        EXPECT_EQ(r.ok, c.accepted) << c.version;
        if (!c.accepted) {
            EXPECT_EQ(r.warning_calls, 1) << c.version;
            EXPECT_NE(std::string(r.message).find("Application built with libpng-"), std::string::npos);
        }
    }
}

TEST(PngApi, DefaultErrorHandlerWritesAndJumps)
{
    pngt_run r = {};
    ::testing::internal::CaptureStderr();
    pngt_read(corpusPath("bad_crc_idat.png").c_str(), &r);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.created);
    EXPECT_TRUE(r.jumped);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(err, "libpng error: IDAT: CRC error\n");
}

TEST(PngApi, ErrorHandlerThatReturnsFallsBackToTheDefault)
{
    pngt_run r = {};
    r.own_handlers = 2;
    ::testing::internal::CaptureStderr();
    pngt_read(corpusPath("bad_signature.png").c_str(), &r);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.error_calls, 1);
    EXPECT_TRUE(r.jumped);
    EXPECT_STREQ(r.message, "Not a PNG file");
    EXPECT_EQ(err, "libpng error: Not a PNG file\n");
}

TEST(PngApi, OwnErrorHandlerGetsTheMessage)
{
    pngt_run r = {};
    r.own_handlers = 1;
    ::testing::internal::CaptureStderr();
    pngt_read(corpusPath("bad_missing_plte.png").c_str(), &r);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(r.jumped);
    EXPECT_EQ(r.error_calls, 1);
    EXPECT_STREQ(r.message, "Missing PLTE before IDAT");
}

TEST(PngApi, RefusesWhatItDoesNotImplement)
{
    const int unsupported[] = {0x0008, 0x0020, 0x0040, 0x0100, 0x0400, 0x0800, 0x1000, 0x2000, 0x10000};
    for (int t : unsupported) {
        pngt_run r = {};
        r.own_handlers = 1;
        r.transforms = t | 0x0004;
        pngt_read(corpusPath("c2_d8_n.png").c_str(), &r);
        EXPECT_TRUE(r.jumped) << t;
        EXPECT_STREQ(r.message, "png_read_png: unsupported transform") << t;
    }
}

TEST(PngApi, ReadWithoutInitIoFails)
{
    pngt_run r = {};
    r.own_handlers = 1;
    r.skip_init_io = 1;
    pngt_read(corpusPath("c2_d8_n.png").c_str(), &r);
    EXPECT_TRUE(r.jumped);
}

TEST(PngApi, UserLimits)
{
    pngt_run r = {};
    r.own_handlers = 1;
    r.width_max = 13;
    r.height_max = 10;
    pngt_read(corpusPath("c2_d8_n.png").c_str(), &r);  // 13 x 11
    EXPECT_STREQ(r.message, "Image height exceeds user limit in IHDR");
    pngt_run ok = {};
    ok.width_max = 13;
    ok.height_max = 11;
    pngt_read(corpusPath("c2_d8_n.png").c_str(), &ok);
    EXPECT_EQ(ok.ok, 1);
}

// What the sprite loader relies on: an RGBA pixel read with PACKING | BGR is
// B, G, R, A in memory (0xAARRGGBB as a little-endian word); a palette image
// of fewer than 8 bits reads as one index byte a pixel and says bit depth 8.
TEST(PngApi, SpriteLoaderTransforms)
{
    pngt_run rgba = {}, bgra = {};
    bgra.transforms = 0x0084;
    pngt_read(corpusPath("text_voxel.png").c_str(), &rgba);
    pngt_read(corpusPath("text_voxel.png").c_str(), &bgra);
    ASSERT_EQ(rgba.ok, 1);
    ASSERT_EQ(bgra.ok, 1);
    EXPECT_EQ(bgra.color_type, 6);
    EXPECT_EQ(bgra.bit_depth, 8);
    EXPECT_EQ(bgra.channels, 4);
    EXPECT_EQ(bgra.first_pixel[0], rgba.first_pixel[2]);
    EXPECT_EQ(bgra.first_pixel[1], rgba.first_pixel[1]);
    EXPECT_EQ(bgra.first_pixel[2], rgba.first_pixel[0]);
    EXPECT_EQ(bgra.first_pixel[3], rgba.first_pixel[3]);

    for (const char *name : {"c3_d1_n.png", "c3_d2_i.png", "c3_d4_n.png"}) {
        pngt_run r = {};
        r.transforms = 0x0084;
        pngt_read(corpusPath(name).c_str(), &r);
        ASSERT_EQ(r.ok, 1) << name;
        EXPECT_EQ(r.color_type, 3) << name;
        EXPECT_EQ(r.bit_depth, 8) << name;
        EXPECT_EQ(r.channels, 1) << name;
        EXPECT_EQ(r.rowbytes, r.width) << name;
    }
}

// The sprite loader's own pattern, from C++: the recovery point in the
// caller's frame (only trivially destructible locals live across it), and
// the caller raising its own failure through png_error after the read.
static int readLikeTheSpriteLoader(const char *path, bool raise, unsigned *width)
{
    FILE *fp = std::fopen(path, "rb");
    if (fp == nullptr)
        return 0;
    png_structp png = png_create_read_struct("1.5.2", nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(fp);
        return -1;
    }
    png_init_io(png, fp);
    png_read_png(png, info, PNG_TRANSFORM_PACKING | PNG_TRANSFORM_BGR, nullptr);
    *width = png_get_image_width(png, info);
    if (raise)
        png_error(png, "no voxel grid dimensions in PNG");
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    return 1;
}

TEST(PngApi, RecoveryPointInACppCaller)
{
    unsigned width = 0;
    EXPECT_EQ(readLikeTheSpriteLoader(corpusPath("text_voxel.png").c_str(), false, &width), 1);
    EXPECT_EQ(width, 12u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(readLikeTheSpriteLoader(corpusPath("text_voxel.png").c_str(), true, &width), -1);
    EXPECT_EQ(readLikeTheSpriteLoader(corpusPath("bad_crc_text.png").c_str(), false, &width), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "libpng error: no voxel grid dimensions in PNG\nlibpng error: tEXt: CRC error\n");
}

// The voxel sprite's dimension keys, the later duplicate included, in file order.
TEST(PngApi, TextEntriesInFileOrder)
{
    const std::string d = describe(corpusPath("text_voxel.png"));
    EXPECT_NE(d.find("text 0 comp=-1 key=\"VoxelGridDimX\" text=\"3\" tl=1 il=0 lang=(null)"), std::string::npos);
    EXPECT_NE(d.find("text 1 comp=0 key=\"VoxelGridDimY\" text=\"4\" tl=1 il=0"), std::string::npos);
    EXPECT_NE(d.find("text 2 comp=1 key=\"VoxelGridDimZ\" text=\"4\" tl=0 il=1 lang=\"\" lkey=\"\""),
              std::string::npos);
    EXPECT_NE(d.find("text 3 comp=-1 key=\"VoxelGridDimX\" text=\"4\""), std::string::npos);
    EXPECT_EQ(d.find("text 4 "), std::string::npos);
}
