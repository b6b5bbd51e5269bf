#include <gtest/gtest.h>

#include <stdio.h>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <sys/utime.h>
#else
#include <utime.h>
#endif

#include "streams.h"

namespace {

// A file in the working folder named after the running test, removed afterwards.
class StreamFile : public ::testing::Test {
 protected:
  std::string path;
  void SetUp() override {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    path = std::string("stream_") + t->name() + ".bin";
    remove(path.c_str());
  }
  void TearDown() override { remove(path.c_str()); }
  void put(const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  std::vector<uint8_t> get() {
    std::vector<uint8_t> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = fgetc(f)) != EOF) out.push_back((uint8_t)c);
    fclose(f);
    return out;
  }
};

template <typename E, typename F>
void expectThrow(F f, const char* message, int position, const char* what) {
  try {
    f();
    ADD_FAILURE() << what << ": nothing thrown";
  } catch (E& e) {
    EXPECT_STREQ(e.message, message) << what;
    EXPECT_EQ(e.position, position) << what;
  }
}

}  // namespace

TEST_F(StreamFile, ReadPastTheEndThrowsWithPositionAtTheEnd) {
  put({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  FileInputStream in(path.c_str(), "rb");
  ASSERT_NE(in.file, nullptr);
  uint8_t buf[16];
  EXPECT_EQ(in.read(buf, 4), 4);
  EXPECT_EQ(buf[3], 4);
  expectThrow<InputStream::Exception>([&] { in.read(buf, 10); }, "error reading file", 10, "read");
  // the stream stays open; readSome at the end gives 0
  EXPECT_NE(in.file, nullptr);
  EXPECT_EQ(in.readSome(buf, 4), 0);
  // catchable as the common base
  in.seek(8);
  try {
    in.read(buf, 3);
    ADD_FAILURE() << "nothing thrown";
  } catch (StreamIOException& e) {
    EXPECT_STREQ(e.message, "error reading file");
    EXPECT_EQ(e.position, 10);
  }
}

TEST_F(StreamFile, ZeroSizedReadsSucceed) {
  put({1, 2});
  FileInputStream in(path.c_str(), "rb");
  uint8_t b;
  EXPECT_EQ(in.read(&b, 0), 0);
  EXPECT_EQ(in.readSome(&b, 0), 0);
  EXPECT_EQ(in.readSome(&b, -3), 0);
  EXPECT_EQ(in.tell(), 0);
  EXPECT_EQ(in.readSome(&b, 1), 1);
  EXPECT_EQ(b, 1);
}

TEST_F(StreamFile, EveryOperationWithoutFileThrows) {
  FileInputStream in;
  EXPECT_FALSE(in.open("no_such_folder/missing.bin", "rb"));
  EXPECT_EQ(in.file, nullptr);
  uint8_t b[4];
  yx_dynArray<uint8_t> arr;
  EXPECT_EQ(in.readSome(b, 4), 0);
  in.close();
  struct {
    const char* what;
    std::function<void()> f;
  } inputs[] = {
      {"read", [&] { in.read(b, 4); }},
      {"read 0", [&] { in.read(b, 0); }},
      {"tell", [&] { in.tell(); }},
      {"seek", [&] { in.seek(0); }},
      {"seekRelative", [&] { in.seekRelative(1); }},
      {"seekFromEnd", [&] { in.seekFromEnd(0); }},
      {"readInt", [&] { in.readInt(); }},
      {"readByteArray", [&] { in.readByteArray(arr); }},
  };
  for (auto& c : inputs) expectThrow<InputStream::Exception>(c.f, "file not opened", -1, c.what);

  FileOutputStream out;
  EXPECT_FALSE(out.open("no_such_folder/missing.bin", "wb"));
  out.close();
  struct {
    const char* what;
    std::function<void()> f;
  } outputs[] = {
      {"write", [&] { out.write(b, 4); }},
      {"tell", [&] { out.tell(); }},
      {"seek", [&] { out.seek(0); }},
      {"seekFromEnd", [&] { out.seekFromEnd(0); }},
      {"writeInt", [&] { out.writeInt(1); }},
  };
  for (auto& c : outputs) expectThrow<OutputStream::Exception>(c.f, "file not opened", -1, c.what);
}

TEST_F(StreamFile, BadArgumentsAndSeeks) {
  put({1, 2, 3, 4});
  FileInputStream in(path.c_str(), "rb");
  uint8_t b[4];
  expectThrow<InputStream::Exception>([&] { in.read(b, -1); }, "negative size in read()", -1, "read");
  in.seek(2);
  expectThrow<InputStream::Exception>([&] { in.seek(-5); }, "file seek error", 2, "seek");
  expectThrow<InputStream::Exception>([&] { in.seekRelative(-10); }, "file seek error", 2, "relative");
  EXPECT_EQ(in.seekFromEnd(-1), 0);
  EXPECT_EQ(in.tell(), 3);
  EXPECT_EQ(in.seekRelative(-2), 0);
  EXPECT_EQ(in.tell(), 1);

  FileOutputStream out(path.c_str(), "wb");
  expectThrow<OutputStream::Exception>([&] { out.write(b, -1); }, "negative size in write()", -1, "write");
}

TEST_F(StreamFile, WriteToReadOnlyFileThrows) {
  put({1, 2, 3});
  FileOutputStream out(fopen(path.c_str(), "rb"));
  ASSERT_NE(out.file, nullptr);
  uint8_t b[2] = {9, 9};
  try {
    out.write(b, 2);
    ADD_FAILURE() << "nothing thrown";
  } catch (OutputStream::Exception& e) {
    EXPECT_STREQ(e.message, "error writing file");
    EXPECT_EQ(e.position, out.tell());
  }
}

TEST_F(StreamFile, IntegersAreLittleEndian) {
  put({0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF});
  {
    FileInputStream in(path.c_str(), "rb");
    EXPECT_EQ(in.readInt(), 0x12345678);
    EXPECT_EQ(in.readInt(), -1);
  }
  {
    FileOutputStream out(path.c_str(), "wb");
    out.writeInt(0x01020304);
    out.writeInt(-2);
    EXPECT_EQ(out.tell(), 8);
  }
  EXPECT_EQ(get(), (std::vector<uint8_t>{4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST_F(StreamFile, ReadByteArray) {
  put({5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 9});
  FileInputStream in(path.c_str(), "rb");
  yx_dynArray<uint8_t> a;
  in.readByteArray(a);
  ASSERT_EQ(a.getNum(), 5);
  EXPECT_EQ(a.cap, 5);
  EXPECT_EQ(std::string((char*)a.getData(), 5), "hello");
  // a count of 0 empties the array, keeps its storage, reads nothing more
  in.readByteArray(a);
  EXPECT_EQ(a.getNum(), 0);
  EXPECT_EQ(a.cap, 5);
  EXPECT_EQ(in.tell(), 13);
  EXPECT_EQ(in.readSome(a.getData(), 1), 1);
}

TEST_F(StreamFile, ReadByteArrayShrinkKeepsStorageAndReadArrayData) {
  put({2, 0, 0, 0, 7, 8, 1, 2, 3});
  FileInputStream in(path.c_str(), "rb");
  yx_dynArray<uint8_t> a;
  a.resize(100);
  in.readByteArray(a);
  EXPECT_EQ(a.getNum(), 2);
  EXPECT_EQ(a.cap, 100);
  EXPECT_EQ(a[1], 8);
  a.resize(3);
  in.readArrayData(a);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[2], 3);
}

TEST_F(StreamFile, ByteArrayCountBeyondTheDataIsNotAnAllocation) {
  struct {
    std::vector<uint8_t> count;
  } cases[] = {
      {{0xE8, 0x03, 0, 0}},     // 1000
      {{0xFF, 0xFF, 0xFF, 0x7F}},  // the largest count: never reserved
  };
  for (auto& c : cases) {
    std::vector<uint8_t> bytes = c.count;
    bytes.insert(bytes.end(), {'a', 'b', 'c'});
    put(bytes);
    FileInputStream in(path.c_str(), "rb");
    yx_dynArray<uint8_t> a;
    expectThrow<InputStream::Exception>([&] { in.readByteArray(a); }, "error reading file", 7, "count");
    // the array holds the bytes that were there, and no more storage than that
    EXPECT_EQ(a.getNum(), 3);
    EXPECT_LE(a.cap, 3);
  }
}

TEST_F(StreamFile, NegativeByteArrayCountIsRejectedWithoutReading) {
  put({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3});
  FileInputStream in(path.c_str(), "rb");
  yx_dynArray<uint8_t> a;
  a.resize(2);
  expectThrow<InputStream::Exception>([&] { in.readByteArray(a); }, "negative size in readByteArray()", -1,
                                      "negative");
  EXPECT_EQ(a.getNum(), 2);
  EXPECT_EQ(in.tell(), 4);
}

TEST_F(StreamFile, OpenClosesTheOldFile) {
  put({1});
  FileInputStream in(path.c_str(), "rb");
  EXPECT_TRUE(in.open(path.c_str(), "rb"));
  uint8_t b = 0;
  EXPECT_EQ(in.read(&b, 1), 1);
  EXPECT_FALSE(in.open("no_such_folder/x", "rb"));
  EXPECT_EQ(in.file, nullptr);
  in.close();
  in.close();
}

TEST(StreamException, MessageIsCutTo511Characters) {
  std::string text(600, 'm');
  text[510] = 'L';
  InputStream::Exception e(text.c_str(), 12);
  EXPECT_EQ(strlen(e.message), 511u);
  EXPECT_EQ(e.message[510], 'L');
  EXPECT_EQ(e.position, 12);
  OutputStream::Exception o("short", -1);
  EXPECT_STREQ(o.message, "short");
}

TEST_F(StreamFile, FileTime) {
  EXPECT_EQ(getFileTime("no_such_file.bin"), 0);
  put({1});
  int64_t t = getFileTime(path.c_str());
  EXPECT_NE(t, 0);
  EXPECT_EQ(getFileTime(path.c_str()), t);
  // a time past 2038 needs the 64-bit stat
  const int64_t later = 2208988800LL;  // 2040-01-01
#ifdef _WIN32
  struct __utimbuf64 times = {later, later};
  int rc = _utime64(path.c_str(), &times);
#else
  struct utimbuf times = {(time_t)later, (time_t)later};
  int rc = utime(path.c_str(), &times);
#endif
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(getFileTime(path.c_str()), later);
}
