// Byte streams: the interfaces every data-file reader and writer goes through, their
// implementations over the C runtime's buffered files, and the file time that hot reload polls.
//
//   FileInputStream in(path, "rb");
//   try { int n = in.readInt(); in.readByteArray(blob); }
//   catch (InputStream::Exception& e) { fatalError("error reading %s : %s", path, e.message); }
//
// An operation that must succeed throws InputStream::Exception or OutputStream::Exception
// (both StreamIOException) by value, with a message and the file position (-1 when no file
// is open or the argument was bad). After an exception the stream stays open. open reports
// failure by its result only. Integers in files are little-endian.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "cont/yx_dynArray.h"

struct StreamIOException {
  char message[512];  // at most 511 characters: a longer text is cut
  int position;
  StreamIOException(const char* text, int pos);
};

class InputStream {
 public:
  struct Exception : StreamIOException {
    Exception(const char* text, int pos) : StreamIOException(text, pos) {}
  };

  // Up to n bytes; how many were read. Never throws.
  virtual int readSome(void* buffer, int n) = 0;
  // Exactly n bytes or throws; returns n.
  virtual int read(void* buffer, int n) = 0;
  virtual int tell() = 0;
  virtual int seek(int position) = 0;
  virtual int seekRelative(int delta) = 0;
  virtual int seekFromEnd(int delta) = 0;

  int readInt();
  // A 4-byte count n, then n bytes into the array, resized to exactly n. A negative count
  // throws "negative size in readByteArray()" (position -1) without reading. A count beyond
  // the end of the data never reserves more than the bytes that are left: the array takes
  // those, and "error reading file" is thrown with the position at the end.
  void readByteArray(yx_dynArray<uint8_t>& array);
  // As many bytes as the array holds, into it.
  void readArrayData(yx_dynArray<uint8_t>& array);
};

class OutputStream {
 public:
  struct Exception : StreamIOException {
    Exception(const char* text, int pos) : StreamIOException(text, pos) {}
  };

  // Exactly n bytes or throws; returns n.
  virtual int write(const void* buffer, int n) = 0;
  virtual int tell() = 0;
  virtual int seek(int position) = 0;
  virtual int seekFromEnd(int delta) = 0;

  void writeInt(int32_t value);
};

// The stream owns its file: it closes it when it is closed, reopened or destroyed.
class FileInputStream : public InputStream {
 public:
  FILE* file;

  FileInputStream() : file(nullptr) {}
  FileInputStream(const char* path, const char* mode) : file(fopen(path, mode)) {}
  explicit FileInputStream(FILE* f) : file(f) {}
  ~FileInputStream() { close(); }

  bool open(const char* path, const char* mode);
  void close();

  int readSome(void* buffer, int n) override;
  int read(void* buffer, int n) override;
  int tell() override;
  int seek(int position) override;
  int seekRelative(int delta) override;
  int seekFromEnd(int delta) override;

 private:
  FileInputStream(const FileInputStream&);
  FileInputStream& operator=(const FileInputStream&);
};

class FileOutputStream : public OutputStream {
 public:
  FILE* file;

  FileOutputStream() : file(nullptr) {}
  FileOutputStream(const char* path, const char* mode) : file(fopen(path, mode)) {}
  explicit FileOutputStream(FILE* f) : file(f) {}
  ~FileOutputStream() { close(); }

  bool open(const char* path, const char* mode);
  void close();

  int write(const void* buffer, int n) override;
  int tell() override;
  int seek(int position) override;
  int seekFromEnd(int delta) override;

 private:
  FileOutputStream(const FileOutputStream&);
  FileOutputStream& operator=(const FileOutputStream&);
};

// Modification time in seconds since 1970 (64-bit stat); 0 when the file cannot be examined.
int64_t getFileTime(const char* path);
