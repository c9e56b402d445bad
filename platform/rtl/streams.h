// Byte streams: the abstract TStream and its memory, file and text forms.
//
// Read and Write move up to Count bytes and say how many they moved;
// ReadBuffer and WriteBuffer move exactly Count bytes or raise EReadError
// "Stream read error" / EWriteError "Stream write error".
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/object.h"

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
  virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
  // The new position.
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t NewSize) = 0;

  void ReadBuffer(void* Buffer, std::int64_t Count);
  void WriteBuffer(const void* Buffer, std::int64_t Count);
  // Copies Count bytes from Source's position on; Count 0 copies the whole of
  // Source from its start. The number of bytes copied.
  std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

class TMemoryStream : public TStream {
 public:
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  // Positions beyond the end are allowed; a write there fills the gap with 0.
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t NewSize) override;

  const std::uint8_t* Memory() const { return data_.data(); }
  void Clear();
  // Replace the content with the whole of the stream or file, position 0.
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const String& FileName);
  // Write the whole content, whatever the position.
  void SaveToStream(TStream& Stream) const;
  void SaveToFile(const String& FileName) const;

 protected:
  std::vector<std::uint8_t> data_;
  std::int64_t position_ = 0;
};

// A memory stream over text; DataString is the whole content as text.
class TStringStream : public TMemoryStream {
 public:
  explicit TStringStream(const String& text = String());
  String DataString() const { return String(data_.begin(), data_.end()); }
  void WriteString(const String& text) { WriteBuffer(text.data(), static_cast<std::int64_t>(text.size())); }
};

enum TFileMode { fmOpenRead, fmOpenWrite, fmOpenReadWrite, fmCreate };

// A file opened for the stream's life. fmCreate makes the file anew (an
// existing one is emptied) and opens it for reading and writing. Failing to
// open raises EFOpenError, failing to create EFCreateError, each naming the
// file and the system's reason.
class TFileStream : public TStream {
 public:
  TFileStream(const String& FileName, TFileMode Mode);
  ~TFileStream() override;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;

  const String& FileName() const { return fileName_; }

 private:
  String fileName_;
  int fd_ = -1;
};
