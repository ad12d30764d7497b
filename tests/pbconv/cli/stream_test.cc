// Streams of records: the record reader's framing, and whole-stream
// conversions (serial and parallel, fed through a pipe in random pieces)
// against the same records converted one at a time.
#include "pbconv/cli/stream.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.pb.h"
#include "pbconv/cli/convert.h"
#include "pbconv/cli/schema.h"
#include "tests/testing/escaped.h"
#include "tests/testing/random_message.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using demo_testing::Escaped;
using google::protobuf::Message;
using pb::EncodingType;

constexpr EncodingType kEncodings[] = {pb::EncodingTypeJSON, pb::EncodingTypeYaml, pb::EncodingTypeBinaryPB};

// Writes `data` into a pipe in random pieces from a thread of its own; the
// read end is the descriptor to convert from.
class Feeder {
 public:
  // The thread keeps a pointer to this object and reads data_ through it, so a Feeder must stay
  // where it was built until its destructor has joined the thread. The same seed gives the same
  // piece sizes.
  Feeder(std::string data, std::uint64_t seed, std::size_t max_piece = 300) : data_(std::move(data)) {
    // A reader that stops at a bad record closes the pipe under the writer.
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    read_fd_ = fds[0];
    // The write end belongs to the thread, which closes it; the read end stays with the Feeder and
    // is closed in the destructor.
    thread_ = std::thread([this, fd = fds[1], seed, max_piece] {
      std::mt19937_64 rng(seed);
      std::size_t at = 0;
      while (at < data_.size()) {
        // The 1 + keeps a piece from being empty: with the default the sizes run from 1 to 300,
        // and a max_piece of 1 feeds single bytes.
        std::size_t n = std::min<std::size_t>(data_.size() - at, 1 + rng() % max_piece);
        ssize_t w = write(fd, data_.data() + at, n);
        // With SIGPIPE ignored, writing to a pipe without a reader returns -1 instead of ending
        // the process. A short write is no failure: `at` moves on by what was taken.
        if (w <= 0) break;  // the reader stopped early
        at += static_cast<std::size_t>(w);
      }
      // Closing the write end is what the reader sees as the end of the stream; without it the
      // reader would wait for more.
      close(fd);
    });
  }
  ~Feeder() {
    // The close has to come before the join. A writer blocked on a full pipe wakes up only when
    // the read end goes away, and joining first would wait for it forever.
    close(read_fd_);  // unblocks a writer whose reader stopped at a bad record
    thread_.join();
  }
  int fd() const { return read_fd_; }

 private:
  std::string data_;
  int read_fd_ = -1;
  std::thread thread_;
};

// Both parts count when a run fails: `out` keeps what was delivered before the error in `result`.
struct StreamRun {
  base::Result<void> result;
  std::string out;
};

StreamRun RunStream(const std::string& input, EncodingType from, EncodingType to, int jobs, std::size_t batch,
                    std::uint64_t seed = 1, const Message& prototype = foo::bar::A::default_instance()) {
  Feeder feeder(input, seed);
  cli::StreamOptions o;
  o.convert.from = from;
  o.convert.to = to;
  o.jobs = jobs;
  o.batch_bytes = batch;
  o.name = "in";
  StreamRun r;
  // The sink copies the bytes at once and takes no lock, so it relies on ConvertStream not calling
  // it from two threads at the same time.
  r.result = cli::ConvertStream(feeder.fd(), prototype, o, [&](std::string_view b) {
    r.out.append(b);
    return base::Result<void>();
  });
  return r;
}

// A stream of `n` random records in `from` framing, and the expected output
// in `to`, built from one-at-a-time conversions.
struct Streams {
  std::string input, expected;
  // Each record's framed input and output.
  std::vector<std::string> inputs, outputs;
};

// Adds what separates records in a stream: a line break after a JSON record, a "---" line before
// each YAML document but the first, and a varint length before a binary record. `index` matters
// for YAML only.
std::string Framed(const std::string& record, EncodingType e, std::size_t index) {
  std::string out;
  switch (e) {
    case pb::EncodingTypeJSON:
      return record + "\n";
    case pb::EncodingTypeYaml:
      return (index > 0 ? "---\n" : "") + record;
    case pb::EncodingTypeBinaryPB: {
      std::size_t n = record.size();
      while (n >= 0x80) {
        // Writes seven bits at a time, lowest first, with the top bit saying that more follow; the
        // cast keeps the low eight bits. For 300 this gives AC, then n becomes 2 and the last byte
        // is 02.
        out.push_back(static_cast<char>(n | 0x80));
        n >>= 7;
      }
      out.push_back(static_cast<char>(n));
      return out + record;
    }
  }
  return out;
}

// Makes the input and the expected output side by side, keeping the pieces too, so that a test can
// cut the stream at a record. The same seed gives the same records.
Streams MakeStreams(int n, EncodingType from, EncodingType to, std::uint64_t seed) {
  demo_testing::RandomMessage gen(seed);
  Streams s;
  for (int i = 0; i < n; ++i) {
    foo::bar::A a;
    gen.Fill(a);
    base::Result<std::string> in = pb::Objet2Bytes(a, from);
    EXPECT_TRUE(in) << in.error();
    // One record at a time by pbconv's own rules.
    cli::ConvertOptions one;
    one.from = from;
    one.to = to;
    foo::bar::A b;
    // The record is read back from its encoded form instead of being written from `a` directly, so
    // whatever the `from` encoding changes shows up in the expected output as well.
    base::Result<void> read = cli::ReadMessage(b, *in, one);
    EXPECT_TRUE(read) << read.error();
    base::Buffer out;
    base::Result<void> wrote = cli::WriteMessage(b, one, out);
    EXPECT_TRUE(wrote) << wrote.error();
    s.inputs.push_back(Framed(*in, from, static_cast<std::size_t>(i)));
    s.outputs.push_back(Framed(std::string(out.view()), to, static_cast<std::size_t>(i)));
    s.input += s.inputs.back();
    s.expected += s.outputs.back();
  }
  return s;
}

TEST(ConvertStream, MatchesOneAtATimeInEveryDirection) {
  std::uint64_t seed = 1;
  for (EncodingType from : kEncodings) {
    for (EncodingType to : kEncodings) {
      for (int n : {0, 1, 2, 300}) {
        // The records are made once for each direction and size; all nine pairs of jobs and batch
        // below must then give the same bytes. n = 0 covers the empty stream, whose output must be
        // empty.
        const Streams s = MakeStreams(n, from, to, ++seed);
        for (int jobs : {1, 2, 5}) {
          for (std::size_t batch : {std::size_t{1}, std::size_t{700}, std::size_t{1} << 20}) {
            SCOPED_TRACE(std::to_string(from) + "->" + std::to_string(to) + " n=" + std::to_string(n) +
                         " jobs=" + std::to_string(jobs) + " batch=" + std::to_string(batch));
            StreamRun r = RunStream(s.input, from, to, jobs, batch, seed);
            ASSERT_TRUE(r.result) << r.result.error();
            EXPECT_EQ(r.out, s.expected);
          }
        }
      }
    }
  }
}

TEST(ConvertStream, DynamicMessagesOfTheSchemaCompiledAtRunTime) {
  // What pbconv does: messages of foo.bar.A compiled from demo.proto at run
  // time, converted on several threads, give the generated code's bytes.
  cli::SchemaSource source;
  source.proto_paths = {DEMO_SOURCE_DIR};
  source.protos = {"demo/demo.proto"};
  source.type = "foo.bar.A";
  base::Result<cli::Schema> schema = cli::LoadSchema(source);
  ASSERT_TRUE(schema) << schema.error();
  for (EncodingType from : kEncodings) {
    for (EncodingType to : kEncodings) {
      SCOPED_TRACE(std::to_string(from) + "->" + std::to_string(to));
      const Streams s = MakeStreams(150, from, to, 40 + from * 3 + to);
      // Only this run uses the prototype compiled at run time; MakeStreams built the expected
      // bytes with the generated foo::bar::A.
      StreamRun r = RunStream(s.input, from, to, 4, 256, 1, *schema->prototype);
      ASSERT_TRUE(r.result) << r.result.error();
      EXPECT_EQ(r.out, s.expected);
    }
  }
}

TEST(ConvertStream, BadRecordStopsAfterEveryEarlierRecord) {
  // A record of the wrong shape at a random place of a long stream: the
  // output is every record before it, whatever the threads and batches.
  std::mt19937_64 rng(7);
  for (EncodingType from : kEncodings) {
    for (int round = 0; round < 6; ++round) {
      const Streams s = MakeStreams(200, from, pb::EncodingTypeJSON, 100 + round);
      // Lies between 0 and 199. At 0 the bad record comes first and the expected output is empty.
      const std::size_t bad = rng() % 200;
      std::string input, good_out;
      for (std::size_t i = 0; i < bad; ++i) {
        input += s.inputs[i];
        good_out += s.outputs[i];
      }
      // Offset and line are taken before the bad record is added, so they name its start: the byte
      // of its length prefix, or for YAML the line of its "---".
      const std::size_t offset = input.size();
      std::size_t line = 1;
      for (char c : input) line += c == '\n';
      // The framing is sound in each case and only the content fails. The binary one announces 3
      // bytes, which hold field 1 with a length of 5 but just one byte of data; the JSON one gives
      // abc an array; the YAML one leaves a bracket open.
      input += from == pb::EncodingTypeBinaryPB ? std::string("\x03\x0a\x05x", 4)
               : from == pb::EncodingTypeJSON   ? std::string("{\"abc\":[]}\n")
                                                : std::string(bad > 0 ? "---\n" : "") + "abc: [\n";
      // Good records follow the bad one, so a run that skipped it and went on would show up in the
      // output.
      for (std::size_t i = bad; i < s.inputs.size(); ++i) input += s.inputs[i];
      const std::string place = "in: record " + std::to_string(bad + 1) +
                                (from == pb::EncodingTypeBinaryPB ? " (byte " + std::to_string(offset)
                                                                  : " (line " + std::to_string(line)) +
                                "): ";
      for (int jobs : {1, 3}) {
        SCOPED_TRACE("from " + std::to_string(from) + " bad " + std::to_string(bad) + " jobs " + std::to_string(jobs));
        StreamRun r = RunStream(input, from, pb::EncodingTypeJSON, jobs, 300, static_cast<std::uint64_t>(round));
        ASSERT_FALSE(r.result);
        EXPECT_EQ(r.out, good_out);
        // Only the start of the message is compared, since what follows the place depends on the
        // parser of the format. Records are numbered from 1, hence bad + 1.
        EXPECT_EQ(r.result.error().text().substr(0, place.size()), place) << r.result.error();
      }
    }
  }
}

// The records a reader hands out: their texts and positions.
std::string Records(const std::string& input, EncodingType framing, std::uint64_t max_record = cli::kMaxRecordSize,
                    std::size_t max_piece = 300) {
  Feeder feeder(input, 3, max_piece);
  cli::RecordReader reader(feeder.fd(), "in", framing, 1, max_record);
  std::string got;
  base::Buffer data;
  std::vector<cli::RecordRef> recs;
  // Next has three outcomes: an error, false at the end of the stream, or true with records in
  // `recs`. Records handed out before an error stay in `got`, so the expected strings can show
  // both, as in "1@0{x}error{...}".
  for (;;) {
    base::Result<bool> more = reader.Next(&data, &recs);
    if (!more) return got + "error{" + more.error().text() + "}";
    if (!*more) return got;
    for (const cli::RecordRef& r : recs) {
      // Writes number@position{bytes}. The position is a line counted from 1 for JSON and YAML,
      // and a byte offset counted from 0 for binary, where it points at the length prefix: "2@3{}"
      // is an empty second record whose prefix is byte 3.
      got += std::to_string(r.number) + "@" + std::to_string(r.position) + "{" +
             Escaped(data.view().substr(r.begin, r.end - r.begin)) + "}";
      // The stream offset that moves an error's positions is where the
      // record's bytes stand in the input.
      EXPECT_EQ(Escaped(std::string_view(input).substr(r.offset, r.end - r.begin)),
                Escaped(data.view().substr(r.begin, r.end - r.begin)))
          << "record " << r.number;
    }
  }
}

struct FramingCase {
  const char* name;
  EncodingType framing;
  std::string input;
  const char* records;
};

TEST(RecordReader, CutsRecords) {
  // Binary lengths by the numbers: 81 00 is a padded 1. 80 80 80 80 08 is 8 * 2^28 = 2147483648,
  // one more than allowed. A tenth byte has room for bit 63 only, so 7F there is too long for a
  // varint, while 01 is a valid 2^63 that fails for its size.
  const FramingCase cases[] = {
      {"json: blank lines hold no record", pb::EncodingTypeJSON, "\n{}\n \t\r\n{\"a\":1}\r\n", "1@2{{}}2@4{{\"a\":1}\\x0d}"},
      {"json: last line without a break", pb::EncodingTypeJSON, "{}\n{}", "1@1{{}}2@2{{}}"},
      {"json: empty stream", pb::EncodingTypeJSON, "", ""},
      {"yaml: implicit then explicit documents", pb::EncodingTypeYaml, "a: 1\n---\nb: 2\n--- c\n",
       "1@1{a: 1\\x0a}2@2{---\\x0ab: 2\\x0a}3@4{--- c\\x0a}"},
      {"yaml: comments, directives, end markers", pb::EncodingTypeYaml,
       "# head\n\n%YAML 1.1\n---\na: 1\n...\n# between\n...\n--- b\n",
       "1@3{%YAML 1.1\\x0a---\\x0aa: 1\\x0a...\\x0a}2@9{--- b\\x0a}"},
      {"yaml: markers need a blank or a line end after them", pb::EncodingTypeYaml, "---x: 1\n----\n...x\n",
       "1@1{---x: 1\\x0a----\\x0a...x\\x0a}"},
      {"yaml: a marker after CR, NEL, LS and PS breaks", pb::EncodingTypeYaml,
       "a\r---\tb\r\n---\xC2\x85" "c\xE2\x80\xA8---\xE2\x80\xA9" "d",
       "1@1{a\\x0d}2@2{---\\x09b\\x0d\\x0a}3@3{---\\xc2\\x85c\\xe2\\x80\\xa8}4@5{---\\xe2\\x80\\xa9d}"},
      {"yaml: byte-order mark dropped", pb::EncodingTypeYaml, "\xEF\xBB\xBF---\na\n", "1@1{---\\x0aa\\x0a}"},
      {"yaml: empty and comment-only streams", pb::EncodingTypeYaml, "# only\n\n", ""},
      {"yaml: an empty document is a record", pb::EncodingTypeYaml, "---\n---\n", "1@1{---\\x0a}2@2{---\\x0a}"},
      {"yaml: UTF-16 refused", pb::EncodingTypeYaml, std::string("\xFF\xFE" "a\0", 4),
       "error{in: record 1 (line 1): a YAML stream must be UTF-8}"},
      {"bin: records and an empty one", pb::EncodingTypeBinaryPB, std::string("\x02\x08\x01\x00\x01\x0a", 6),
       "1@0{\\x08\\x01}2@3{}3@4{\\x0a}"},
      {"bin: padded length", pb::EncodingTypeBinaryPB, std::string("\x81\x00x", 3), "1@0{x}"},
      {"bin: cut inside the length", pb::EncodingTypeBinaryPB, std::string("\x01x\x80", 3),
       "1@0{x}error{in: record 2 (byte 2): the stream ends inside a length prefix}"},
      {"bin: cut inside the record", pb::EncodingTypeBinaryPB, "\x05xy",
       "error{in: record 1 (byte 0): the stream ends inside the record: 5 bytes announced, 2 present}"},
      {"bin: length of 11 bytes", pb::EncodingTypeBinaryPB, std::string(11, '\x80') + "\x01",
       "error{in: record 1 (byte 0): the length prefix is longer than a 64-bit varint}"},
      {"bin: 2 GiB announced", pb::EncodingTypeBinaryPB, "\x80\x80\x80\x80\x08",
       "error{in: record 1 (byte 0): the length prefix announces more than 2147483647 bytes}"},
      {"bin: tenth byte past 64 bits", pb::EncodingTypeBinaryPB, std::string(9, '\x80') + "\x7f",
       "error{in: record 1 (byte 0): the length prefix is longer than a 64-bit varint}"},
      {"bin: 2^63 announced", pb::EncodingTypeBinaryPB, std::string(9, '\x80') + "\x01",
       "error{in: record 1 (byte 0): the length prefix announces more than 2147483647 bytes}"},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Records(c.input, c.framing), c.records);
    // Byte by byte, a record is judged on what has come so far.
    EXPECT_EQ(Records(c.input, c.framing, cli::kMaxRecordSize, 1), c.records);
  }
}

TEST(RecordReader, RecordsBeyondTheLimitFail) {
  const FramingCase cases[] = {
      {"json: a line of the limit", pb::EncodingTypeJSON, "1234\n", "1@1{1234}"},
      {"json: one byte more", pb::EncodingTypeJSON, "1\n12345\n", "1@1{1}error{in: record 2 (line 2): the record holds more than 4 bytes}"},
      {"json: a last line without its break", pb::EncodingTypeJSON, "12345",
       "error{in: record 1 (line 1): the record holds more than 4 bytes}"},
      {"json: a blank line counts too", pb::EncodingTypeJSON, "     \n1\n",
       "error{in: record 1 (line 1): the record holds more than 4 bytes}"},
      {"yaml: a document of the limit, its end marker not counted", pb::EncodingTypeYaml, "a: 1\n--- 1",
       "1@1{a: 1\\x0a}2@2{--- 1}"},
      {"yaml: one byte more", pb::EncodingTypeYaml, "ab: 1\n--- b\n",
       "error{in: record 1 (line 1): the record holds more than 5 bytes}"},
      {"yaml: a long line of the next document", pb::EncodingTypeYaml, "a: 1\n--- bbbbbbbbbbbb\n",
       "1@1{a: 1\\x0a}error{in: record 2 (line 2): the record holds more than 5 bytes}"},
      {"bin: the limit announced", pb::EncodingTypeBinaryPB, "\x05" "12345", "1@0{12345}"},
      {"bin: one more announced", pb::EncodingTypeBinaryPB, "\x06" "123456",
       "error{in: record 1 (byte 0): the length prefix announces more than 5 bytes}"},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // What counts differs by format. A JSON line is measured without its break, so "1234" fits in
    // 4. A YAML document includes it, so "a: 1" and its break make 5. A binary record is measured
    // without its prefix.
    const std::uint64_t limit = c.framing == pb::EncodingTypeJSON ? 4 : 5;
    EXPECT_EQ(Records(c.input, c.framing, limit), c.records);
    // Fed byte by byte, the limit must give the same records and the same error as in larger
    // pieces.
    EXPECT_EQ(Records(c.input, c.framing, limit, 1), c.records);
  }
}

// Issue 23: a prefix announcing 2 GiB on a pipe held 6 GiB before the record
// was judged. It fails when the input ends, and at once past the limit.
TEST(RecordReader, HugePrefixOnAPipe) {
  // The prefix is 2^31 - 1 = 2147483647, the largest length accepted by default. It passes the
  // check of the length and fails only because the input ends.
  EXPECT_EQ(Records("\xff\xff\xff\xff\x07", pb::EncodingTypeBinaryPB),
            "error{in: record 1 (byte 0): the stream ends inside the record: 2147483647 bytes announced, 0 present}");
  // A bare pipe stands in for the Feeder here, because the Feeder closes its write end once the
  // data is out and the reader would then see the end of the stream.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string head = "\xff\xff\xff\xff\x07" + std::string(100, 'x');
  // The 105 bytes fit into the pipe's buffer, so writing them from the test's own thread does not
  // block although nobody reads yet.
  ASSERT_EQ(write(fds[1], head.data(), head.size()), static_cast<ssize_t>(head.size()));
  // The writer stays open: the reader must not wait for the rest.
  cli::RecordReader reader(fds[0], "in", pb::EncodingTypeBinaryPB, 1024, 1000);
  base::Buffer data;
  std::vector<cli::RecordRef> recs;
  // With a limit of 1000 the prefix alone decides. A reader that waited for the announced bytes
  // would hang here, as fds[1] is still open.
  base::Result<bool> more = reader.Next(&data, &recs);
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().text(), "in: record 1 (byte 0): the length prefix announces more than 1000 bytes");
  close(fds[0]);
  close(fds[1]);
}

// The buffer a large record is read into grows by a quarter at a time and is
// handed on as it is: its capacity stays under 1.3x the record (it doubled,
// and the record was copied once more, before).
TEST(RecordReader, LargeRecordBufferStaysCloseToItsSize) {
  const std::string record(40 << 20, 'r');
  // The prefix decodes to 20 * 2^21 = 41943040, which is 40 << 20.
  std::string input = std::string("\x80\x80\x80\x14", 4) + record;  // 40 MiB announced
  Feeder feeder(input, 5, 1 << 16);
  cli::RecordReader reader(feeder.fd(), "in", pb::EncodingTypeBinaryPB, 64 << 10);
  base::Buffer data;
  std::vector<cli::RecordRef> recs;
  base::Result<bool> more = reader.Next(&data, &recs);
  ASSERT_TRUE(more) << more.error();
  ASSERT_EQ(recs.size(), 1u);
  // Comparing inside EXPECT_TRUE keeps 40 MiB of text out of a failure message.
  EXPECT_TRUE(data.view().substr(recs[0].begin, recs[0].end - recs[0].begin) == record);
  // The bound is 52 MiB for this record. Growth by a quarter overshoots to 50 MiB at most, while
  // doubling could go well past it.
  EXPECT_LT(static_cast<double>(data.capacity()), 1.3 * static_cast<double>(record.size()));
}

TEST(RecordReader, RecordLargerThanItsBatchAndTheReadBuffer) {
  // One line of a little over 3 MiB against a batch of 1024 bytes. The small records around it
  // show that order is kept and that reading goes on after the large one.
  const std::string big = "{\"abc\":\"" + std::string(3 << 20, 'x') + "\"}";
  const StreamRun r = RunStream("{}\n" + big + "\n{}\n", pb::EncodingTypeJSON, pb::EncodingTypeJSON, 2, 1024);
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.out, "{}\n" + big + "\n{}\n");
}

TEST(ConvertStream, WriteFailureStopsTheRun) {
  const Streams s = MakeStreams(100, pb::EncodingTypeJSON, pb::EncodingTypeBinaryPB, 9);
  for (int jobs : {1, 4}) {
    Feeder feeder(s.input, 5);
    cli::StreamOptions o;
    o.convert.from = pb::EncodingTypeJSON;
    o.convert.to = pb::EncodingTypeBinaryPB;
    o.jobs = jobs;
    // The batch has to be small enough for 100 records to take at least three sink calls; with
    // fewer, the failure below would never happen and the run would succeed.
    o.batch_bytes = 200;
    int calls = 0;
    base::Result<void> r = cli::ConvertStream(feeder.fd(), foo::bar::A::default_instance(), o,
                                                 [&](std::string_view) -> base::Result<void> {
                                                   if (++calls == 3) return base::Error("write out: disk full");
                                                   return {};
                                                 });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "write out: disk full");
    // The count must stop at 3 with four jobs as well: batches already converted by other threads
    // are not written after a failure. The error itself comes back with its text unchanged.
    EXPECT_EQ(calls, 3);
  }
}

}  // namespace
