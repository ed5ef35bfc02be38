// fuzz_line_reader: the input bytes are the file. Reads it three ways and
// demands the same lines from each: with a read-ahead of 1 to 7 bytes (byte 0
// picks, and its top bit asks AtEnd twice per line), with the default
// read-ahead, and with the byte-at-a-time model below, which states the
// splitting and repair rules as plainly as possible. Then the same lines
// again through the runs of lines the conversion takes.

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_support.h"
#include "textfile/line_reader.h"

namespace tessaro::fuzz {
namespace {

using Byte = unsigned char;
using Lines = std::vector<std::string>;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// How many continuation bytes a start byte 0xC0..0xF7 announces.
std::size_t Announced(Byte lead) {
  return lead <= 0xDF ? 1 : lead <= 0xEF ? 2 : 3;
}

bool IsContinuation(Byte b) {
  return b >= 0x80 && b <= 0xBF;
}

// Appends the text of one sequence: a start byte and the continuation bytes it
// took. Well-formed and complete: its bytes. Otherwise one U+FFFD for the
// longest beginning that could still have become a character (at least the
// start byte), then one for every byte after it.
void AppendSequence(std::string_view sequence, std::string& line) {
  const bool complete = sequence.size() == 1 + Announced(static_cast<Byte>(sequence[0]));
  if (complete && CanBeginWellFormed(sequence, sequence.size())) {
    line.append(sequence);
    return;
  }
  std::size_t maximal = 1;
  while (maximal < sequence.size() && CanBeginWellFormed(sequence, maximal + 1)) ++maximal;
  for (std::size_t i = 0; i < 1 + sequence.size() - maximal; ++i) line.append(kReplacement);
}

// The lines of `file`, one byte at a time.
Lines ModelLines(std::string_view file) {
  Lines lines;
  std::string line;
  bool line_open = false;  // a byte of the current line has been consumed
  std::size_t i = 0;       // next byte to look at
  while (i < file.size()) {
    const Byte b = static_cast<Byte>(file[i]);
    if (b == '\0' || b == '\n' || b == '\r') {
      ++i;
      if (b == '\r' && i < file.size() && file[i] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      line_open = false;
      continue;
    }
    line_open = true;
    if (b < 0x80) {
      line.push_back(static_cast<char>(b));
      ++i;
    } else if (b >= 0xC0 && b <= 0xF7) {
      std::size_t end = i + 1;
      while (end < file.size() && end - i - 1 < Announced(b) &&
             IsContinuation(static_cast<Byte>(file[end]))) {
        ++end;
      }
      const bool cut_by_end_of_file = end == file.size() && end - i - 1 < Announced(b);
      if (!cut_by_end_of_file) AppendSequence(file.substr(i, end - i), line);
      i = end;
    } else {
      line.push_back('?');
      ++i;
    }
  }
  if (line_open) lines.push_back(line);
  return lines;
}

// Keeps the reads of the padding from being optimised away.
volatile unsigned padding_sink = 0;

// `ask_twice`: AtEnd is asked again before every line, which must change nothing.
Lines ReaderLines(MemoryFile& file, std::size_t block_size, bool ask_twice) {
  file.Rewind();
  LineReader reader(block_size);
  reader.AttachDescriptor(file.fd());
  Lines lines;
  while (!reader.AtEnd()) {
    if (ask_twice) TESSARO_CHECK(!reader.AtEnd());
    const std::string_view line = reader.ReadLine();
    // The padding promised after every line must be readable (ASan checks).
    unsigned padding_sum = 0;
    for (std::size_t i = 0; i < LineReader::kLinePadding; ++i) {
      padding_sum += static_cast<unsigned char>(line.data()[line.size() + i]);
    }
    padding_sink = padding_sum;
    lines.emplace_back(line);
  }
  // Past the end the reader stays at the end and hands out empty lines.
  TESSARO_CHECK(reader.ReadLine().empty());
  TESSARO_CHECK(reader.AtEnd());
  TESSARO_CHECK(reader.error() == 0);
  reader.Close();
  return lines;
}

// The lines as the conversion run takes them: whole runs of lines with
// TakeBufferedText (or, with `views`, TakeBufferedLines three at a time)
// wherever the reader gives some, ReadLine elsewhere. A run holds only lines
// ReadLine would give unchanged, so the lines must be the same.
Lines RunLines(MemoryFile& file, std::size_t block_size, bool views) {
  file.Rewind();
  LineReader reader(block_size);
  reader.AttachDescriptor(file.fd());
  Lines lines;
  for (;;) {
    if (views) {
      std::string_view taken[3];
      const std::size_t count = reader.TakeBufferedLines(taken, 3);
      lines.insert(lines.end(), taken, taken + count);
      if (count != 0) continue;
    } else if (const std::string_view text = reader.TakeBufferedText(); !text.empty()) {
      const Byte last = static_cast<Byte>(text.back());
      TESSARO_CHECK(last == '\n' || last == '\r' || last == '\0');
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find_first_of(std::string_view("\r\n\0", 3), at);
        lines.emplace_back(text.substr(at, end - at));
        at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
      }
      continue;
    }
    if (reader.AtEnd()) break;
    lines.emplace_back(reader.ReadLine());
  }
  reader.Close();
  return lines;
}

}  // namespace

int CheckLineReader(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static MemoryFile file;
  file.Assign(bytes);

  const std::uint8_t steer = size == 0 ? 0 : data[0];
  const Lines tiny = ReaderLines(file, 1 + steer % 7, (steer & 0x80) != 0);
  const Lines large = ReaderLines(file, LineReader::kDefaultBlockSize, false);
  const Lines model = ModelLines(bytes);

  for (const std::string& line : large) {
    TESSARO_CHECK(IsWellFormedUtf8(line));
    TESSARO_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
  }
  TESSARO_CHECK(tiny.size() == large.size());
  TESSARO_CHECK(tiny == large);
  TESSARO_CHECK(model.size() == large.size());
  TESSARO_CHECK(model == large);

  // Byte 1 picks the runs' block size, 1 to 61.
  const std::size_t run_block = 1 + (size < 2 ? 0 : data[1] % 61);
  TESSARO_CHECK(RunLines(file, run_block, false) == large);
  TESSARO_CHECK(RunLines(file, run_block, true) == large);
  TESSARO_CHECK(RunLines(file, LineReader::kDefaultBlockSize, false) == large);
  return 0;
}

}  // namespace tessaro::fuzz
