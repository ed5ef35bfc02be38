#include "textfile/line_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/system_file.h"

namespace tessaro {

LineWriter::LineWriter(std::size_t block_size) : buffer_(std::max<std::size_t>(block_size, 1)) {}

LineWriter::~LineWriter() {
  Close();
}

bool LineWriter::Create(std::string_view path) {
  Close();
  const OpenResult opened = CreateHeldForWriting(path);
  error_ = opened.error;
  if (opened.fd < 0) return false;
  fd_ = opened.fd;
  owns_fd_ = true;
  return true;
}

void LineWriter::AttachDescriptor(int fd, bool owns) {
  Close();
  error_ = 0;
  fd_ = fd;
  owns_fd_ = owns;
}

void LineWriter::WriteLine(std::string_view line) {
  if (fd_ < 0) return;
  if (line.size() + 2 < buffer_.size() - used_) {
    // The common short line: one copy and two stores instead of two Put calls.
    char* out = buffer_.data() + used_;
    if (!line.empty()) std::memcpy(out, line.data(), line.size());
    out[line.size()] = '\r';
    out[line.size() + 1] = '\n';
    used_ += line.size() + 2;
    return;
  }
  Put(line.data(), line.size());
  Put("\r\n", 2);
}

char* LineWriter::Reserve(std::size_t size) {
  if (fd_ < 0 || size > buffer_.size()) return nullptr;
  if (size > buffer_.size() - used_) WriteBehind();
  return buffer_.data() + used_;
}

FileError LineWriter::error() const {
  Settle();
  return error_;
}

bool LineWriter::Close() {
  if (fd_ < 0) return true;
  Flush();
  thread_.Stop();
  if (owns_fd_) {
    const FileError closed = CloseFile(fd_);
    if (error_ == 0) error_ = closed;
  }
  fd_ = -1;
  owns_fd_ = false;
  return error_ == 0;
}

bool LineWriter::Sync() {
  if (fd_ < 0) return false;
  Flush();
  const FileError synced = SyncFile(fd_);
  if (error_ == 0) error_ = synced;
  return error_ == 0;
}

void LineWriter::Fail(FileError error) {
  Settle();
  if (error_ == 0) error_ = error;
}

void LineWriter::Put(const char* data, std::size_t size) {
  if (size < buffer_.size() - used_) {
    if (size > 0) std::memcpy(buffer_.data() + used_, data, size);
    used_ += size;
    return;
  }
  WriteBehind();
  if (size >= buffer_.size() && buffer_.size() < kPieceMinimum) {
    Settle();
    WriteOut(data, size);  // small buffers (tests of the boundaries) would hand over byte by byte
    return;
  }
  // A piece larger than the buffer (a long line's text) goes through both
  // buffers a buffer at a time, so that the write thread's kernel copy of
  // one runs beside this thread's copy of the next, not all on one core.
  while (size >= buffer_.size()) {
    std::memcpy(buffer_.data(), data, buffer_.size());
    used_ = buffer_.size();
    WriteBehind();
    data += buffer_.size();
    size -= buffer_.size();
  }
  if (size > 0) std::memcpy(buffer_.data(), data, size);
  used_ = size;
}

// Two buffers and one thread: write() runs on the second core.
void LineWriter::WriteBehind() {
  if (used_ == 0) return;
  Settle();  // behind_ is written out and free again
  if (behind_.size() != buffer_.size()) behind_.assign(buffer_.size(), '\0');
  buffer_.swap(behind_);
  const std::size_t size = used_;
  used_ = 0;
  thread_.Start([this, size] { behind_error_ = WriteAll(fd_, behind_.data(), size); });
}

void LineWriter::Flush() {
  Settle();
  if (used_ == 0) return;
  WriteOut(buffer_.data(), used_);
  used_ = 0;
}

void LineWriter::Settle() const {
  thread_.Wait();
  if (error_ == 0) error_ = behind_error_;
  behind_error_ = 0;
}

void LineWriter::WriteOut(const char* data, std::size_t size) {
  // The bytes of a failed write are lost; later writes still go out, and
  // Close() reports the first failure.
  const FileError written = WriteAll(fd_, data, size);
  if (error_ == 0) error_ = written;
}

}  // namespace tessaro
