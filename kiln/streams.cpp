#include "streams.h"

#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

StreamIOException::StreamIOException(const char* text, int pos) : position(pos) {
  size_t n = text ? strlen(text) : 0;
  if (n > sizeof(message) - 1) n = sizeof(message) - 1;
  memcpy(message, text ? text : "", n);
  message[n] = 0;
}

// ---- operations over any input or output stream

int InputStream::readInt() {
  uint8_t b[4];
  read(b, 4);
  return (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
}

void InputStream::readByteArray(yx_dynArray<uint8_t>& array) {
  int n = readInt();
  if (n < 0) throw Exception("negative size in readByteArray()", -1);
  if (n == 0) {
    array.resize(0);
    return;
  }
  // never size the array beyond the data that is there: a bad count is not an allocation
  int here = tell();
  seekFromEnd(0);
  int end = tell();
  seek(here);
  int left = end > here ? end - here : 0;
  if (n > left) {
    array.resize(left);
    read(array.getData(), left);
    throw Exception("error reading file", tell());
  }
  array.resize(n);
  read(array.getData(), n);
}

void InputStream::readArrayData(yx_dynArray<uint8_t>& array) {
  read(array.getData(), array.getNum());
}

void OutputStream::writeInt(int32_t value) {
  uint32_t v = (uint32_t)value;
  uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  write(b, 4);
}

// ---- files

bool FileInputStream::open(const char* path, const char* mode) {
  close();
  file = fopen(path, mode);
  return file != nullptr;
}

void FileInputStream::close() {
  if (file) {
    fclose(file);
    file = nullptr;
  }
}

int FileInputStream::readSome(void* buffer, int n) {
  if (!file || n <= 0) return 0;
  return (int)fread(buffer, 1, (size_t)n, file);
}

int FileInputStream::read(void* buffer, int n) {
  if (!file) throw Exception("file not opened", -1);
  if (n < 0) throw Exception("negative size in read()", -1);
  if (n == 0) return 0;
  size_t got = fread(buffer, 1, (size_t)n, file);
  if (got != (size_t)n) throw Exception("error reading file", (int)ftell(file));
  return n;
}

int FileInputStream::tell() {
  if (!file) throw Exception("file not opened", -1);
  return (int)ftell(file);
}

int FileInputStream::seek(int position) {
  if (!file) throw Exception("file not opened", -1);
  if (fseek(file, position, SEEK_SET) != 0) throw Exception("file seek error", (int)ftell(file));
  return 0;
}

int FileInputStream::seekRelative(int delta) {
  if (!file) throw Exception("file not opened", -1);
  if (fseek(file, delta, SEEK_CUR) != 0) throw Exception("file seek error", (int)ftell(file));
  return 0;
}

int FileInputStream::seekFromEnd(int delta) {
  if (!file) throw Exception("file not opened", -1);
  if (fseek(file, delta, SEEK_END) != 0) throw Exception("file seek error", (int)ftell(file));
  return 0;
}

bool FileOutputStream::open(const char* path, const char* mode) {
  close();
  file = fopen(path, mode);
  return file != nullptr;
}

void FileOutputStream::close() {
  if (file) {
    fclose(file);
    file = nullptr;
  }
}

int FileOutputStream::write(const void* buffer, int n) {
  if (!file) throw Exception("file not opened", -1);
  if (n < 0) throw Exception("negative size in write()", -1);
  if (n == 0) return 0;
  size_t put = fwrite(buffer, 1, (size_t)n, file);
  if (put != (size_t)n) throw Exception("error writing file", (int)ftell(file));
  return n;
}

int FileOutputStream::tell() {
  if (!file) throw Exception("file not opened", -1);
  return (int)ftell(file);
}

int FileOutputStream::seek(int position) {
  if (!file) throw Exception("file not opened", -1);
  if (fseek(file, position, SEEK_SET) != 0) throw Exception("file seek error", (int)ftell(file));
  return 0;
}

int FileOutputStream::seekFromEnd(int delta) {
  if (!file) throw Exception("file not opened", -1);
  if (fseek(file, delta, SEEK_END) != 0) throw Exception("file seek error", (int)ftell(file));
  return 0;
}

int64_t getFileTime(const char* path) {
#ifdef _WIN32
  struct __stat64 st;
  if (_stat64(path, &st) != 0) return 0;
#else
  struct stat st;
  if (stat(path, &st) != 0) return 0;
#endif
  return (int64_t)st.st_mtime;
}
