// Streams: the abstract stream with 64-bit positions, memory and byte-array streams, and file streams
// whose share modes are kept between streams (in this and other processes) with advisory locks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/classes.h"
#include "rtl/dynarray.h"
#include "rtl/exceptions.h"

namespace bigcommerce {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream : public TObject {
  BC_CLASS(TStream, TObject)
public:
  // Transfer up to count bytes; the result is the number moved (0 at the end).
  virtual int32_t Read(void *buffer, int32_t count) = 0;
  virtual int32_t Write(const void *buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  virtual int64_t Size();
  // Truncates or extends; the default raises EStreamError for streams that cannot.
  virtual void SetSize(int64_t newSize);

  // Raise EReadError "Stream read error" / EWriteError "Stream write error" on a short transfer.
  void ReadBuffer(void *buffer, int64_t count);
  void WriteBuffer(const void *buffer, int64_t count);
  void ReadBuffer(TBytes &buffer, int64_t count) { ReadBuffer(buffer.data(), count); }
  void WriteBuffer(const TBytes &buffer, int64_t count) { WriteBuffer(buffer.data(), count); }
  int32_t Read(TBytes &buffer, int32_t offset, int32_t count);
  int32_t Write(const TBytes &buffer, int32_t offset, int32_t count);
  // Copies count bytes from source (count 0: all of source from its beginning); returns bytes copied.
  int64_t CopyFrom(TStream &source, int64_t count);
};

// A stream over memory it owns.
class TMemoryStream : public TStream {
  BC_CLASS(TMemoryStream, TStream)
public:
  int32_t Read(void *buffer, int32_t count) override;
  int32_t Write(const void *buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t newSize) override;
  void *Memory() { return data_.data(); }
  const void *Memory() const { return data_.data(); }
  void Clear();
  void LoadFromStream(TStream &source);
  void SaveToStream(TStream &dest);
  void LoadFromFile(const std::string &fileName);
  void SaveToFile(const std::string &fileName);

protected:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

// A stream over a byte array; Bytes() shares the array's storage (length = capacity, may exceed Size).
class TBytesStream : public TStream {
  BC_CLASS(TBytesStream, TStream)
public:
  TBytesStream() = default;
  explicit TBytesStream(const TBytes &bytes) : bytes_(bytes), size_(static_cast<int64_t>(bytes.Length())) {}
  int32_t Read(void *buffer, int32_t count) override;
  int32_t Write(const void *buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  void SetSize(int64_t newSize) override;
  const TBytes &Bytes() const { return bytes_; }

private:
  TBytes bytes_;
  int64_t size_ = 0, position_ = 0;
};

// A stream over a string's bytes.
class TStringStream : public TMemoryStream {
  BC_CLASS(TStringStream, TMemoryStream)
public:
  TStringStream() = default;
  explicit TStringStream(const std::string &s);
  std::string DataString() const { return std::string(data_.begin(), data_.end()); }
};

// Open modes and share modes (or-ed together), and the create mode.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

// A stream over a file descriptor it owns.
class THandleStream : public TStream {
  BC_CLASS(THandleStream, TStream)
public:
  explicit THandleStream(int handle) : handle_(handle) {}
  int32_t Read(void *buffer, int32_t count) override;
  int32_t Write(const void *buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int Handle() const { return handle_; }

protected:
  int handle_;
};

// Opens or creates a file. fmCreate creates or truncates (read/write); the share bits are honoured
// between file streams through advisory locks, so a stream that denies writing makes a later writer
// fail, and the other way round. Raises EFOpenError / EFCreateError with the system's reason.
class TFileStream : public THandleStream {
  BC_CLASS(TFileStream, THandleStream)
public:
  TFileStream(const std::string &fileName, uint16_t mode, uint32_t rights = 0666);
  ~TFileStream() override;
  TFileStream(const TFileStream &) = delete;
  TFileStream &operator=(const TFileStream &) = delete;
  const std::string &FileName() const { return fileName_; }

private:
  std::string fileName_;
  int lockHandle_ = -1;
};

} // namespace bigcommerce
