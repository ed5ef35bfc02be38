/*
 * Forwards every WriterSink call, one-to-one, to the LineWriter method of the same name, so
 * Reserve hands out the writer's own buffer for Commit.
 */
#include "textfile/string_and_writer_sinks.h"

#include "textfile/line_writer.h"

namespace tessaro {

void WriterSink::Put(std::string_view text) {
  writer_.Write(text);
}
void WriterSink::Line(std::string_view line) {
  writer_.WriteLine(line);
}
char* WriterSink::Reserve(std::size_t size) {
  return writer_.Reserve(size);
}
void WriterSink::Commit(std::size_t size) {
  writer_.Commit(size);
}

}  // namespace tessaro
