// Reading ".vintu" files leniently: whatever a line cannot give is passed over or
// filled with a fallback, and only unreadable or unparsable lines end the import. The
// lines are read in batches on a few threads while the next batch is gathered; what
// they give is taken in file order, so the first fault in the file still ends it.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "format/vintu_file.hpp"
#include "format/vintu_line.hpp"
#include "json/reader.hpp"
#include "platform/file_lines.hpp"
#include "platform/line_batches.hpp"
#include "platform/system.hpp"
#include "platform/text.hpp"

namespace trovane::format {

namespace {

std::string read_failure(std::size_t number, const std::string& path_text) {
  return "Failed to read line " + std::to_string(number) + " from " + path_text;
}

// What one batch of lines gave, up to its first fault.
struct LinesRead {
  std::size_t bytes = 0;  // of the lines read
  std::vector<TrovaneMessage> messages;
  std::optional<std::pair<TrovaneMeta, SessionInfo>> meta;  // the batch's last meta line
  std::optional<Error> failure;
};

// `line` is trimmed and not blank.
std::optional<Error> read_line(std::string_view line, std::size_t number, const std::string& path_text,
                               VintuLine& read, LinesRead& out) {
  if (!read_vintu_line(line, read)) {
    // Trimming takes off whole white-space characters only, so the trimmed line is
    // UTF-8 exactly when the whole line is.
    if (!text::is_valid_utf8(line)) {
      return Error("stream did not contain valid UTF-8").context(read_failure(number, path_text));
    }
    // The line reader refuses exactly what the parser refuses; the parser says why.
    auto parsed = json::parse(line);
    json::ReadError why = parsed ? json::ReadError("the line could not be read") : std::move(parsed.error());
    return why.to_error().context("Failed to parse JSON at line " + std::to_string(number) + " in " + path_text);
  }
  if (read.kind == VintuLine::Kind::Meta) {
    if (!*read.meta) return read.meta->error().to_error();
    if (!*read.info) return read.info->error().to_error();
    out.meta.emplace(std::move(**read.meta), std::move(**read.info));
  } else if (read.kind == VintuLine::Kind::Message) {
    read.message.timestamp = read.timestamp ? *read.timestamp : platform::now_utc();
    out.messages.push_back(std::move(read.message));
  }
  return std::nullopt;
}

}  // namespace

Result<TrovaneSession> read_vintu_file(const std::string& path_text) {
  // Read from start to end without seeking, so that a named pipe imports too.
  auto file = platform::OpenFile::open_stream(path_text);
  if (!file) {
    return fail(std::move(file.error()).context("Failed to open vintu file: " + path_text));
  }
  std::optional<TrovaneMeta> meta;
  SessionInfo info;
  std::vector<TrovaneMessage> messages;
  std::optional<Error> failure;
  const auto file_bytes = static_cast<std::size_t>(file->is_regular() && file->size() > 0 ? file->size() : 0);
  auto read_batch = [&path_text](const platform::LineBatch& batch) {
    LinesRead out;
    VintuLine read;
    for (const platform::LineBatch::Line& l : batch.lines) {
      out.failure = read_line(batch.line(l), l.number, path_text, read, out);
      if (out.failure) break;
    }
    out.bytes = batch.text.size();
    return out;
  };
  auto take = [&](LinesRead&& part) {
    // Appended as each batch comes, so that the messages are not held twice at the end;
    // room for the whole file's is made after the first batch, from its share of the
    // file, so that the list is not moved again and again as it grows.
    if (messages.empty()) {
      messages = std::move(part.messages);
      if (part.bytes > 0 && file_bytes > part.bytes) {
        const double share = static_cast<double>(file_bytes) / static_cast<double>(part.bytes);
        const auto estimate = static_cast<std::size_t>(static_cast<double>(messages.size()) * share * 1.05) + 16;
        // A first batch unlike the rest of the file never makes the list larger than it.
        messages.reserve(std::min(estimate, file_bytes / sizeof(TrovaneMessage)));
      }
    } else {
      messages.insert(messages.end(), std::make_move_iterator(part.messages.begin()),
                      std::make_move_iterator(part.messages.end()));
    }
    // The last meta line of the file wins, wherever it stands.
    if (part.meta) {
      meta = std::move(part.meta->first);
      info = std::move(part.meta->second);
    }
    failure = std::move(part.failure);
    return !failure;
  };
  platform::LineBatches<LinesRead> batches(read_batch, take);

  platform::ForwardLines lines(file->fd());
  std::optional<Error> stop;  // a fault of the file itself, at the line it stopped
  for (std::size_t number = 1;; ++number) {
    const std::optional<std::string_view> line = lines.next();
    if (!line) {
      if (lines.error() != 0) stop = Error::from_os(lines.error()).context(read_failure(number, path_text));
      break;
    }
    if (lines.overlong()) {
      stop = Error("line is longer than " + std::to_string(platform::kMaxLineBytes >> 20) + " MiB")
                 .context(read_failure(number, path_text));
      break;
    }
    // A line that is not valid UTF-8 is never blank.
    const std::string_view trimmed = text::trim(*line);
    if (trimmed.empty()) continue;
    if (!batches.add(trimmed, number)) break;
  }
  // A line before the one the file stopped at fails first.
  batches.finish();
  if (failure) return fail(std::move(*failure));
  if (stop) return fail(std::move(*stop));
  if (!meta) return fail("Missing meta line in vintu file");
  return TrovaneSession{std::move(*meta), std::move(info), std::move(messages)};
}

}  // namespace trovane::format
