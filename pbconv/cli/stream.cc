#include "pbconv/cli/stream.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "base/errno_text.h"
#include "base/out_of_memory.h"
#include "base/input_file.h"
#include "proto/internal/binary/format.h"
#include "yaml/line_break.h"

namespace pbconv::cli {
namespace {

// Texts of framing faults, behind "record N (line L): " or "(byte B): ".
constexpr std::string_view kTruncatedLength = "the stream ends inside a length prefix";
constexpr std::string_view kBadLength = "the length prefix is longer than a 64-bit varint";
constexpr std::string_view kHugeRecord = "the length prefix announces more than ";  // then the limit
constexpr std::string_view kLargeRecord = "the record holds more than ";  // then the limit
constexpr std::string_view kTruncatedRecord = "the stream ends inside the record: ";  // then the counts
constexpr std::string_view kNotUtf8 = "a YAML stream must be UTF-8";

// The least room a read is given, and the most bytes one read takes.
constexpr std::size_t kReadChunk = 256 * 1024;
constexpr std::size_t kMaxRead = 512 * 1024;
// A batch that spans this much of the read buffer takes the buffer itself
// rather than a copy of its records.
constexpr std::size_t kHandOver = 1024 * 1024;

std::string RecordPlace(std::uint64_t number, std::uint64_t position, bool binary) {
  return "record " + std::to_string(number) + (binary ? " (byte " : " (line ") + std::to_string(position) + "): ";
}

// The stream's error about a record: "NAME: record N (...): ERROR", keeping
// ERROR's positions.
base::Error Named(const std::string& name, const RecordFault& fault, bool binary) {
  base::Error e(name + ": " + RecordPlace(fault.number, fault.position, binary));
  e.Append(fault.error);
  return e;
}

// The end of the YAML line that starts at `p`, and where the next starts
// (yaml/line_break.h). False when the line may go on past `end` (more input
// could change it); `*seen` then tells how far the line is known to hold no
// break, and the next call for the same line starts there, so a long line is
// scanned once.
bool YamlLineEnd(const char* p, const char* end, bool eof, std::size_t* seen, const char** line_end,
                 const char** next) {
  for (const char* q = p + *seen; q < end; ++q) {
    const int n = yaml::LineBreakAt(q, end, /*more=*/!eof);
    if (n == 0) continue;
    if (n == yaml::kBreakUndecided) {
      *seen = static_cast<std::size_t>(q - p);
      return false;
    }
    *line_end = q;
    *next = q + n;
    return true;
  }
  if (!eof) {
    *seen = static_cast<std::size_t>(end - p);
    return false;
  }
  *line_end = end;
  *next = end;
  return true;
}

// A document marker: three hyphens (start) or dots (end) at the start of a
// line, followed by a blank or the line's end.
bool IsMarker(std::string_view line, char c) {
  return line.size() >= 3 && line[0] == c && line[1] == c && line[2] == c &&
         (line.size() == 3 || line[3] == ' ' || line[3] == '\t');
}

bool IsBlankOrComment(std::string_view line) {
  std::size_t i = line.find_first_not_of(" \t");
  return i == std::string_view::npos || line[i] == '#';
}

bool IsJsonBlank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

void AppendVarint(std::string* out, std::uint64_t v) {
  char bytes[10];
  const char* begin = proto::internal::PutVarint(bytes + sizeof bytes, v);
  out->append(begin, static_cast<std::size_t>(bytes + sizeof bytes - begin));
}

}  // namespace

RecordReader::RecordReader(int fd, std::string name, pb::EncodingType framing, std::size_t batch_bytes,
                           std::uint64_t max_record)
    : fd_(fd), name_(std::move(name)), framing_(framing), batch_bytes_(batch_bytes), max_record_(max_record) {}

base::Error RecordReader::Fault(base::Error what) {
  const bool binary = framing_ == pb::EncodingTypeBinaryPB;
  fault_ = RecordFault{records_ + 1, binary ? offset_ + pos_ : line_, std::move(what)};
  return Named(name_, *fault_, binary);
}

base::Error RecordReader::TooLarge() const { return base::Error(std::string(kLargeRecord) + std::to_string(max_record_) + " bytes"); }

base::Result<bool> RecordReader::Fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    offset_ += pos_;
    end_ -= pos_;
    pos_ = 0;
    buf_.Resize(end_);
  }
  // A quarter more at a time, never the length a prefix announces: the
  // buffer follows the bytes that came, whatever the record claims.
  if (buf_.capacity() - end_ < kReadChunk) buf_.Reserve(end_ + std::max(kReadChunk, end_ / 4));
  const std::size_t room = std::min(buf_.capacity() - end_, kMaxRead);
  long got = base::ReadSome(fd_, buf_.Room(room), room);
  if (got < 0) return base::Error(base::ErrnoText("read", name_, errno));
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  buf_.Resize(end_);
  return true;
}

base::Result<bool> RecordReader::FindDelimited(RecordRef* rec) {
  const std::size_t avail = end_ - pos_;
  if (avail == 0) return false;
  const auto* start = reinterpret_cast<const std::uint8_t*>(buf_.data() + pos_);
  const std::uint8_t* p = start;
  std::uint64_t len = 0;
  switch (proto::internal::ReadVarint(p, start + avail, &len)) {
    case proto::internal::Fault::kNone:
      break;
    case proto::internal::Fault::kEof:
      if (eof_) return base::Error(std::string(kTruncatedLength));
      return false;
    default:
      return base::Error(std::string(kBadLength));
  }
  const auto n = static_cast<std::size_t>(p - start);
  // Judged on the prefix alone, before any of the record is read.
  if (len > max_record_) return base::Error(std::string(kHugeRecord) + std::to_string(max_record_) + " bytes");
  if (avail - n < len) {
    if (eof_) {
      return base::Error(std::string(kTruncatedRecord) + std::to_string(len) + " bytes announced, " +
                         std::to_string(avail - n) + " present");
    }
    return false;
  }
  rec->position = offset_ + pos_;
  rec->begin = pos_ + n;
  rec->end = pos_ + n + static_cast<std::size_t>(len);
  pos_ = rec->end;
  return true;
}

base::Result<bool> RecordReader::FindLine(RecordRef* rec, bool* skip) {
  const std::size_t left = end_ - pos_ - scan_;
  const void* nl = left == 0 ? nullptr : std::memchr(buf_.data() + pos_ + scan_, '\n', left);
  std::size_t stop;
  if (nl != nullptr) {
    stop = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data());
  } else if (eof_ && end_ > pos_) {
    stop = end_;
  } else {
    scan_ = end_ - pos_;
    if (scan_ > max_record_) return TooLarge();
    return false;
  }
  if (stop - pos_ > max_record_) return TooLarge();
  rec->begin = pos_;
  rec->end = stop;
  rec->position = line_;
  *skip = IsJsonBlank(std::string_view(buf_.data() + pos_, stop - pos_));
  pos_ = std::min(stop + 1, end_);
  ++line_;
  scan_ = 0;
  return true;
}

base::Result<bool> RecordReader::FindDocument(RecordRef* rec) {
  if (!started_) {
    if (end_ - pos_ < 3 && !eof_) return false;
    started_ = true;
    const auto b0 = static_cast<unsigned char>(end_ > pos_ ? buf_.data()[pos_] : 'x');
    const auto b1 = static_cast<unsigned char>(end_ > pos_ + 1 ? buf_.data()[pos_ + 1] : 'x');
    // UTF-16 and UTF-32 have a zero byte or their byte-order mark up front.
    if (b0 == 0 || b1 == 0 || (b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE))
      return base::Error(std::string(kNotUtf8));
    if (end_ - pos_ >= 3 && std::memcmp(buf_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
    scan_ = 0;
    scan_line_ = line_;
  }
  // A piece of the stream is gathered from pos_: directives, then a document
  // begun by a start marker or by content, up to the next start marker
  // (excluded) or end marker (included). Blank lines, comments and stray end
  // markers between documents are dropped.
  for (;;) {
    const char* ls = buf_.data() + pos_ + scan_;
    const char* end = buf_.data() + end_;
    const bool gathering = in_document_ || doc_line_ != 0;
    if (ls == end && eof_) {
      if (!gathering) return false;
      if (end_ - pos_ > max_record_) return TooLarge();
      rec->begin = pos_;
      rec->end = end_;
      rec->position = line_;
      pos_ = end_;
      scan_ = 0;
      in_document_ = false;
      doc_line_ = 0;
      return true;
    }
    const char* le;
    const char* next;
    if (!YamlLineEnd(ls, end, eof_, &line_seen_, &le, &next)) {
      if (in_document_ && !marker_pending_ && end - ls >= 4 && IsMarker(std::string_view(ls, 4), '-')) {
        // The next document starts on this line: the one gathered ends
        // before it, whatever the rest of the line holds.
        if (static_cast<std::size_t>(ls - buf_.data()) - pos_ > max_record_) return TooLarge();
        rec->begin = pos_;
        rec->end = static_cast<std::size_t>(ls - buf_.data());
        rec->position = line_;
        pos_ = rec->end;
        line_ = scan_line_;
        scan_ = 0;
        doc_line_ = scan_line_;
        marker_pending_ = true;
        return true;
      }
      // The line so far counts unless it may yet be the next start marker.
      const auto pending = static_cast<std::size_t>(end - ls);
      const bool may_be_marker = pending < 4 && std::string_view("---", pending) == std::string_view(ls, pending);
      if (in_document_ && scan_ + (may_be_marker ? 0 : line_seen_) > max_record_) return TooLarge();
      return false;
    }
    line_seen_ = 0;
    const std::string_view line(ls, static_cast<std::size_t>(le - ls));
    const std::size_t line_at = static_cast<std::size_t>(ls - buf_.data());
    const std::size_t next_at = static_cast<std::size_t>(next - buf_.data());
    const std::uint64_t number = scan_line_;
    scan_ = next_at - pos_;
    ++scan_line_;

    const bool start = IsMarker(line, '-');
    const bool finish = IsMarker(line, '.');
    if (in_document_) {
      if (marker_pending_) {  // the start marker of this document, judged early
        marker_pending_ = false;
        continue;
      }
      if (!start && !finish) continue;
      if ((start ? line_at : next_at) - pos_ > max_record_) return TooLarge();
      rec->begin = pos_;
      rec->end = start ? line_at : next_at;
      rec->position = line_;
      pos_ = rec->end;
      line_ = start ? number : number + 1;
      scan_ = start ? next_at - pos_ : 0;
      scan_line_ = number + 1;
      in_document_ = start;
      doc_line_ = start ? number : 0;
      return true;
    }
    if (doc_line_ == 0) {  // between documents
      if (finish || IsBlankOrComment(line)) {
        pos_ = next_at;
        line_ = number + 1;
        scan_ = 0;
        continue;
      }
      doc_line_ = number;
      in_document_ = line.empty() || line[0] != '%';
      continue;
    }
    // After directives: the document must follow.
    if (start || (!finish && !IsBlankOrComment(line) && line[0] != '%')) {
      in_document_ = true;
    } else if (finish) {
      if (next_at - pos_ > max_record_) return TooLarge();
      rec->begin = pos_;
      rec->end = next_at;
      rec->position = line_;
      pos_ = next_at;
      line_ = number + 1;
      scan_ = 0;
      doc_line_ = 0;
      return true;
    }
  }
}

base::Result<bool> RecordReader::Find(RecordRef* rec, bool* skip) {
  *skip = false;
  switch (framing_) {
    case pb::EncodingTypeBinaryPB:
      return FindDelimited(rec);
    case pb::EncodingTypeJSON:
      return FindLine(rec, skip);
    case pb::EncodingTypeYaml:
      return FindDocument(rec);
  }
  return false;
}

bool RecordReader::HandOut(base::Buffer* data, std::vector<RecordRef>* records) {
  const std::size_t from = records->front().begin, to = records->back().end;
  if (to - from < kHandOver) {
    data->Append(std::string_view(buf_.data() + from, to - from));
    for (RecordRef& r : *records) {
      r.begin -= from;
      r.end -= from;
    }
    return true;
  }
  // A large batch (a large record, mostly) takes the read buffer as it is,
  // not a copy; the bytes after its last record go on in the batch's old
  // buffer, and are at most what the last read brought.
  std::swap(*data, buf_);
  buf_.Append(std::string_view(data->data() + pos_, end_ - pos_));
  data->Resize(to);
  offset_ += pos_;
  end_ -= pos_;
  pos_ = 0;
  return true;
}

base::Result<bool> RecordReader::Next(base::Buffer* data, std::vector<RecordRef>* records) {
  // A buffer that held a large batch goes back to the system, not on to
  // the next batch.
  if (data->capacity() > kHandOver + 2 * batch_bytes_) *data = base::Buffer();
  data->Clear();
  records->clear();
  base::Result<bool> more = Gather(data);
  // The batch's list was last read by the thread that converted it: filled
  // record by record, each store waited for its line to come back from that
  // thread (at eight jobs, the reader's main cost); copied whole, it does not.
  records->assign(found_.begin(), found_.end());
  return more;
}

base::Result<bool> RecordReader::Gather(base::Buffer* data) {
  std::vector<RecordRef>* records = &found_;
  records->clear();
  if (!failed_) return failed_.error();
  for (;;) {
    RecordRef r;
    bool skip = false;
    base::Result<bool> found = Find(&r, &skip);
    if (!found) {
      failed_ = Fault(found.error());
      if (records->empty()) return failed_.error();
      return HandOut(data, records);
    }
    if (*found) {
      if (skip) continue;
      r.offset = offset_ + r.begin;
      r.number = ++records_;
      records->push_back(r);
      if (r.end - records->front().begin >= batch_bytes_) return HandOut(data, records);
      continue;
    }
    if (eof_) return !records->empty() && HandOut(data, records);
    // Hand out what is complete before waiting for more input.
    if (!records->empty()) return HandOut(data, records);
    base::Result<bool> more = Fill();
    if (!more) {
      failed_ = more.error();
      return failed_.error();
    }
  }
}

namespace {

// Why a batch (or the run) stopped: the error as the stream words it, and
// the record at fault where there is one.
struct Failure {
  base::Error error;
  std::optional<RecordFault> record;
};

// Converts the records of one batch, appending each one's output in its
// framing; stops at the first bad record with its failure in `*failure`.
class BatchConverter {
 public:
  BatchConverter(const Table& table, const StreamOptions& options) : table_(table), options_(options) {}

  bool Run(std::string_view in, const std::vector<RecordRef>& records, std::string* out,
           std::optional<Failure>* failure) {
    try {
      return RunBatch(in, records, out, failure);
    } catch (const std::bad_alloc&) {  // a worker thread must not end the process
      failure->emplace(Failure{base::Error(options_.name + ": " + std::string(base::kOutOfMemory)), std::nullopt});
      return false;
    }
  }

 private:
  bool RunBatch(std::string_view in, const std::vector<RecordRef>& records, std::string* out,
                std::optional<Failure>* failure) {
    for (const RecordRef& r : records) {
      const InputStart start{r.offset, options_.convert.from == pb::EncodingTypeBinaryPB ? 1 : r.position};
      // Each record resets the worker's arena, so the worker holds one
      // block (as large as its largest record needed) whatever the stream.
      base::Result<void> done =
          Convert(table_, in.substr(r.begin, r.end - r.begin), options_.convert, reading_, scratch_, start);
      if (!done) {
        RecordFault fault{r.number, r.position, done.error()};
        base::Error named = Named(options_.name, fault, options_.convert.from == pb::EncodingTypeBinaryPB);
        failure->emplace(Failure{std::move(named), std::move(fault)});
        return false;
      }
      switch (options_.convert.to) {
        case pb::EncodingTypeBinaryPB:
          AppendVarint(out, scratch_.size());
          out->append(scratch_.view());
          break;
        case pb::EncodingTypeJSON:
          out->append(scratch_.view());
          out->push_back('\n');
          break;
        case pb::EncodingTypeYaml:
          if (r.number > 1) out->append("---\n");
          out->append(scratch_.view());
          break;
      }
    }
    return true;
  }

  const Table table_;
  const StreamOptions& options_;
  Reading reading_;
  base::Buffer scratch_;
};

struct Batch {
  std::uint64_t seq = 0;
  base::Buffer in;
  std::vector<RecordRef> records;
  std::string out;
  // A bad record (or the input's fault): the run stops after `out`.
  bool failed = false;
  std::optional<Failure> failure;
};

// Hands the record of `failure` on to `*fault`, where asked, and returns its error.
base::Error Fail(Failure failure, std::optional<RecordFault>* fault) {
  if (fault != nullptr) *fault = std::move(failure.record);
  return std::move(failure.error);
}

base::Result<void> RunSerial(RecordReader& reader, const Table& table,
                             const StreamOptions& options,
                             const std::function<base::Result<void>(std::string_view)>& write,
                             std::optional<RecordFault>* fault) {
  BatchConverter converter(table, options);
  Batch b;
  for (;;) {
    base::Result<bool> more = reader.Next(&b.in, &b.records);
    if (!more) return Fail(Failure{more.error(), reader.fault()}, fault);
    if (!*more) return {};
    b.out.clear();
    const bool ok = converter.Run(b.in, b.records, &b.out, &b.failure);
    PBCONV_RETURN_IF_ERROR(write(b.out));
    if (!ok) return Fail(std::move(*b.failure), fault);
  }
}

// The reader runs on the calling thread, `jobs` workers convert, one writer
// hands the batches on in order. At most `window` batches exist at once.
class Pipeline {
 public:
  Pipeline(const Table& table, const StreamOptions& options,
           const std::function<base::Result<void>(std::string_view)>& write)
      : table_(table), options_(options), write_(write),
        window_(static_cast<std::size_t>(options.jobs) * 2 + 2), slots_(window_) {}

  base::Result<void> Run(RecordReader& reader, std::optional<RecordFault>* fault) {
    std::vector<std::thread> workers;
    for (int i = 0; i < options_.jobs; ++i) workers.emplace_back([this] { Work(); });
    std::thread writer([this] { Write(); });
    try {
      Read(reader);
    } catch (const std::bad_alloc&) {
      // Every thread is stopped and joined before the error goes up.
      std::lock_guard<std::mutex> lock(mu_);
      if (!failure_) failure_ = Failure{base::Error(options_.name + ": " + std::string(base::kOutOfMemory)), {}};
      stop_ = true;
      work_.notify_all();
      done_.notify_all();
      space_.notify_all();
    }
    for (std::thread& t : workers) t.join();
    writer.join();
    if (failure_) return Fail(std::move(*failure_), fault);
    return {};
  }

 private:
  void Read(RecordReader& reader) {
    for (std::uint64_t seq = 0;; ++seq) {
      std::unique_ptr<Batch> b;
      {
        std::unique_lock<std::mutex> lock(mu_);
        space_.wait(lock, [&] { return stop_ || in_flight_ < window_; });
        if (stop_) break;
        ++in_flight_;
        if (!free_.empty()) {
          b = std::move(free_.back());
          free_.pop_back();
        }
      }
      if (!b) b = std::make_unique<Batch>();
      b->seq = seq;
      b->out.clear();
      b->failed = false;
      base::Result<bool> more = reader.Next(&b->in, &b->records);
      std::lock_guard<std::mutex> lock(mu_);
      if (!more || !*more) {
        if (!more) {
          b->failed = true;
          b->failure = Failure{more.error(), reader.fault()};
          b->records.clear();
          slots_[seq % window_] = std::move(b);
          ++produced_;
        } else {
          --in_flight_;
        }
        input_done_ = true;
        work_.notify_all();
        done_.notify_all();
        break;
      }
      ++produced_;
      todo_.push_back(std::move(b));
      work_.notify_one();
    }
    std::lock_guard<std::mutex> lock(mu_);
    input_done_ = true;
    work_.notify_all();
    done_.notify_all();
  }

  void Work() {
    BatchConverter converter(table_, options_);
    for (;;) {
      std::unique_ptr<Batch> b;
      {
        std::unique_lock<std::mutex> lock(mu_);
        work_.wait(lock, [&] { return stop_ || !todo_.empty() || input_done_; });
        if (stop_ || todo_.empty()) return;
        b = std::move(todo_.front());
        todo_.pop_front();
      }
      b->failed = !converter.Run(b->in, b->records, &b->out, &b->failure);
      std::lock_guard<std::mutex> lock(mu_);
      const std::uint64_t seq = b->seq;
      slots_[seq % window_] = std::move(b);
      if (seq == written_) done_.notify_one();
    }
  }

  void Write() {
    for (;;) {
      std::unique_ptr<Batch> b;
      {
        std::unique_lock<std::mutex> lock(mu_);
        done_.wait(lock, [&] {
          return stop_ || slots_[written_ % window_] != nullptr || (input_done_ && written_ == produced_);
        });
        if (stop_ || slots_[written_ % window_] == nullptr) return;
        b = std::move(slots_[written_ % window_]);
      }
      base::Result<void> wrote = write_(b->out);
      std::lock_guard<std::mutex> lock(mu_);
      ++written_;
      --in_flight_;
      if (!wrote || b->failed) {
        if (wrote) {
          failure_ = std::move(b->failure);
        } else {
          failure_ = Failure{wrote.error(), std::nullopt};
        }
        stop_ = true;
        work_.notify_all();
        space_.notify_all();
        return;
      }
      free_.push_back(std::move(b));
      space_.notify_one();
    }
  }

  const Table& table_;
  const StreamOptions& options_;
  const std::function<base::Result<void>(std::string_view)>& write_;
  const std::size_t window_;

  std::mutex mu_;
  std::condition_variable work_, done_, space_;
  std::deque<std::unique_ptr<Batch>> todo_;
  std::vector<std::unique_ptr<Batch>> slots_;  // converted, by seq % window_
  std::vector<std::unique_ptr<Batch>> free_;
  std::size_t in_flight_ = 0;
  std::uint64_t produced_ = 0, written_ = 0;
  bool input_done_ = false, stop_ = false;
  std::optional<Failure> failure_;
};

}  // namespace

base::Result<void> ConvertStream(int in_fd, const Table& table, const StreamOptions& options,
                                 const std::function<base::Result<void>(std::string_view)>& write,
                                 std::optional<RecordFault>* fault) {
  RecordReader reader(in_fd, options.name, options.convert.from, options.batch_bytes, options.max_record_size);
  if (options.jobs <= 1) return RunSerial(reader, table, options, write, fault);
  Pipeline pipeline(table, options, write);
  return pipeline.Run(reader, fault);
}

}  // namespace pbconv::cli
