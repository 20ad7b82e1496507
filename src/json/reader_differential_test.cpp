// The reader and writer keep their results byte for byte: the values, error texts,
// skips and written texts they give for real session files, generated benchmark lines
// and damaged variants of both are folded into digests and checked against the digests
// stored in tests/fixtures/json-differential/expected.txt (taken before the reader's
// fast paths).
//
// TROVANE_DIFFERENTIAL_WRITE=FILE writes the digests instead of checking them;
// TROVANE_DIFFERENTIAL_DUMP=FOLDER also writes every outcome, one file per source, so
// that two builds can be compared line by line when a digest differs.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/testing/generated_lines.hpp"
#include "json/writer.hpp"
#include "platform/file_lines.hpp"
#include "platform/text.hpp"

namespace trovane::json {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = TROVANE_FIXTURES_DIR;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

// One digest per kind of outcome: "parse" (the value as the value type's own writer
// prints it, or the error text), "skip" (where skip_value ends, or its error),
// "write" (our compact and pretty texts of each value), "utf8" (the validity check).
struct Digests {
  std::map<std::string, std::uint64_t> hash;
  std::map<std::string, std::size_t> count;
  std::ofstream* dump = nullptr;

  void add(const std::string& kind, const std::string& outcome) {
    std::uint64_t& h = hash.try_emplace(kind, 0xcbf29ce484222325ULL).first->second;
    for (unsigned char c : outcome) {
      h ^= c;
      h *= 0x100000001b3ULL;
    }
    h ^= 0xFF;
    h *= 0x100000001b3ULL;
    ++count[kind];
    if (dump) *dump << kind << ' ' << outcome << '\n';
  }
};

void check_text(std::string_view text, Digests& d) {
  auto value = parse(text);
  d.add("parse", value ? "V " + value->dump() : "E " + value.error().text());
  if (value) {
    d.add("write", to_compact(*value));
    d.add("write", to_pretty(*value));
    d.add("write", to_pretty(*value, "\t"));
    if (value->is_object()) {
      for (const auto& [key, item] : value->items()) {
        if (!item.is_string()) continue;
        std::string quoted;
        append_quoted(quoted, item.get_ref<const std::string&>());
        d.add("write", quoted);
      }
    }
  }
  Reader r(text);
  auto skipped = r.skip_value();
  if (!skipped) {
    d.add("skip", "E " + skipped.error().text());
  } else {
    auto end = r.finish();
    d.add("skip", std::to_string(r.offset()) + (end ? "" : " " + end.error().text()));
  }
  d.add("utf8", text::is_valid_utf8(text) ? "1" : "0");
}

// The damaged forms of one text: cut short, one byte replaced, escapes that go wrong
// and invalid UTF-8 put inside its first string, nesting around it.
std::vector<std::string> variants(const std::string& t) {
  std::vector<std::string> out;
  const std::size_t n = t.size();
  if (n == 0) return out;
  for (std::size_t k = 1; k < 8; ++k) out.push_back(t.substr(0, n * k / 8));
  out.push_back(t.substr(0, n - 1));
  static const char kBytes[] = {'"', '\\', '\0', '\x1F', '\x80', '\xC3', '\xED', '\xF4', '\xFF',
                                '}', ']',  ',',  ':',    '0',    'e',    ' ',    '\n',   '-'};
  for (std::size_t at : {n / 7, n * 3 / 7, n * 5 / 7, n - 1}) {
    for (char b : kBytes) {
      std::string v = t;
      v[at] = b;
      out.push_back(std::move(v));
    }
  }
  if (std::size_t q = t.find('"'); q != std::string::npos) {
    for (const char* insert :
         {"\\ud800", "\\udc00", "\\ud800\\u0041", "\\ud800x", "\\ud83d\\ude00", "\\u12", "\\u00e9", "\\x", "\\",
          "\xC3", "\xE2\x9C", "\xF0\x9F\x98", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\t", "\x7F"}) {
      out.push_back(t.substr(0, q + 1) + insert + t.substr(q + 1));
    }
  }
  out.push_back("[" + t + "]");
  out.push_back(std::string(126, '[') + t + std::string(126, ']'));
  out.push_back(std::string(127, '[') + t + std::string(127, ']'));
  out.push_back(" \t\r\n" + t + " \n");
  out.push_back(t + t);
  return out;
}

// Every line of a JSON Lines text, each with its variants (of every `stride`-th line).
void check_lines(const std::string& text, std::size_t stride, Digests& d) {
  const auto lines = split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    check_text(lines[i], d);
    if (i % stride == 0) {
      for (const auto& v : variants(lines[i])) check_text(v, d);
    }
  }
}

// The lines of the file read backwards in small blocks, checked against the forward split.
void check_backward(const fs::path& path, const std::string& text, Digests& d) {
  auto lines = split_lines(text);
  for (std::size_t block : {std::size_t{7}, std::size_t{4096}}) {
    auto file = platform::OpenFile::open(path);
    ASSERT_TRUE(file) << path;
    platform::BackwardLines backward(file->fd(), file->size(), block);
    std::size_t k = lines.size();
    while (auto line = backward.next()) {
      ASSERT_GT(k, 0u) << path;
      --k;
      ASSERT_EQ(*line, lines[k]) << path << " line " << k;
      d.add("backward", std::string(*line));
    }
    EXPECT_EQ(k, 0u) << path;
  }
}

struct Source {
  std::string name;
  std::string text;
  bool whole = false;      // one JSON text (its lines are checked too)
  std::size_t stride = 1;  // variants of every stride-th line
  fs::path file;           // set for files on disk
};

// The files are copies kept in this test's own folder, as they were when the digests
// were taken, so that other tests may change their fixtures freely.
std::vector<Source> sources() {
  const fs::path own = kFixtures / "json-differential";
  std::vector<Source> out;
  for (const char* name : {"claude-code/6c609864-5c1f-474a-9431-42f094aba6d9.jsonl",
                           "claude-write/full-session.jsonl", "format/sample.vintu"}) {
    out.push_back({name, read_bytes(own / name), false, 1, own / name});
  }
  for (const char* name :
       {"json-differential/codex-rollout.jsonl", "json-differential/codex-session-index.jsonl"}) {
    out.push_back({name, read_bytes(kFixtures / name), false, 1, kFixtures / name});
  }
  for (const char* name : {"format/sample.json", "model/session.compact.json", "model/session.pretty.json"}) {
    out.push_back({name, read_bytes(own / name), true, 1, own / name});
  }
  // The first mebibyte of the export benchmark's session, of the listing benchmark's
  // sessions and of the reading benchmark's mixed records.
  out.push_back({"generated/claude-export", testing::claude_session("big-session", 1 << 20, 2), false, 16, {}});
  out.push_back({"generated/claude-list", testing::claude_session("session-0", 1 << 20, 1), false, 16, {}});
  out.push_back({"generated/agent-records", testing::AgentRecords(42).lines(1 << 20), false, 16, {}});
  return out;
}

fs::path expected_file() {
  return kFixtures / "json-differential" / "expected.txt";
}

std::map<std::string, std::string> read_expected() {
  std::map<std::string, std::string> out;
  std::ifstream in(expected_file());
  std::string source, kind, rest;
  while (in >> source >> kind && std::getline(in, rest)) out[source + " " + kind] = rest;
  return out;
}

TEST(JsonDifferential, SameValuesErrorsAndTextsAsBefore) {
  const char* write_to = std::getenv("TROVANE_DIFFERENTIAL_WRITE");
  const char* dump_to = std::getenv("TROVANE_DIFFERENTIAL_DUMP");
  std::map<std::string, std::string> got;
  for (const auto& source : sources()) {
    ASSERT_FALSE(source.text.empty()) << source.name;
    Digests d;
    std::ofstream dump;
    if (dump_to) {
      std::string file = source.name;
      for (char& c : file) c = c == '/' ? '_' : c;
      dump.open(fs::path(dump_to) / file, std::ios::binary);
      d.dump = &dump;
    }
    if (source.whole) {
      check_text(source.text, d);
      for (const auto& v : variants(source.text)) check_text(v, d);
    }
    check_lines(source.text, source.stride, d);
    if (!source.file.empty()) check_backward(source.file, source.text, d);
    for (const auto& [kind, h] : d.hash) {
      char line[64];
      std::snprintf(line, sizeof line, " %zu %016" PRIx64, d.count[kind], h);
      got[source.name + " " + kind] = line;
    }
  }
  if (write_to) {
    std::ofstream out(write_to);
    for (const auto& [key, rest] : got) out << key << rest << '\n';
    GTEST_SKIP() << "digests written to " << write_to;
  }
  const auto expected = read_expected();
  ASSERT_FALSE(expected.empty()) << expected_file();
  EXPECT_EQ(got.size(), expected.size());
  for (const auto& [key, rest] : expected) {
    auto it = got.find(key);
    ASSERT_NE(it, got.end()) << key;
    EXPECT_EQ(it->second, rest) << key << " (count and digest) differ from before";
  }
}

}  // namespace
}  // namespace trovane::json
