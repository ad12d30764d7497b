// Streams of records: varint-length-delimited binary, JSON Lines, and YAML
// documents. A reader cuts the input into batches of whole records; workers
// convert batches in parallel; the batches are written in input order. At
// most a few batches per worker are held at once, so memory is bounded by
// the batch size and the largest record, not by the stream.
#ifndef PBCONV_CLI_STREAM_H_
#define PBCONV_CLI_STREAM_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/buffer.h"
#include "base/result.h"
#include "encoding/pb/pb.h"
#include "pbconv/cli/convert.h"

namespace pbconv::cli {

// One record of a batch: its bytes in the batch's buffer, its number in the
// stream (from 1) and where it starts: the line (from 1) of a text stream, the
// byte offset of its length prefix in a binary one; and the stream offset of
// its bytes.
struct RecordRef {
  std::size_t begin = 0, end = 0;
  std::uint64_t number = 0;
  std::uint64_t position = 0;
  std::uint64_t offset = 0;
};

// A record at fault, as data: its number (from 1), where it starts (as
// RecordRef::position) and the error about it alone, its positions those of
// the stream.
struct RecordFault {
  std::uint64_t number = 0;
  std::uint64_t position = 0;
  base::Error error{""};
};

// The largest record of any framing by default: the binary form's own limit
// on a message.
inline constexpr std::uint64_t kMaxRecordSize = 2147483647;

// Cuts a stream read from a descriptor into records of one framing. A record
// is read as it arrives, into a buffer that grows by a quarter at a time and
// is handed on with a large batch rather than copied, so the bytes held
// before decoding stay within 1.25x of those received, plus a read.
class RecordReader {
 public:
  // Records of at most about `batch_bytes` are gathered a batch (a larger
  // record makes a batch of its own). `name` names the input in error texts.
  // A record of more than `max_record` bytes (without its framing) fails as
  // soon as that many bytes of it are known, before they are all read.
  RecordReader(int fd, std::string name, pb::EncodingType framing, std::size_t batch_bytes,
               std::uint64_t max_record = kMaxRecordSize);

  // Replaces `*data` and `*records` with the next whole records. Returns
  // false at the end of the stream, with no records. Fails, after the
  // records before the fault have been handed out, with "read NAME: reason"
  // or a text that names the faulty record: "NAME: record N (line L): ..."
  // or "NAME: record N (byte B): ...".
  base::Result<bool> Next(base::Buffer* data, std::vector<RecordRef>* records);
  // After Next failed on a record's framing: that record.
  const std::optional<RecordFault>& fault() const { return fault_; }

 private:
  // The next record's extent in buf_ from pos_, or false when more input is
  // needed to know it (at the end of input: a fault, or none left).
  base::Result<bool> Find(RecordRef* rec, bool* skip);
  base::Result<bool> FindDelimited(RecordRef* rec);
  base::Result<bool> FindLine(RecordRef* rec, bool* skip);
  base::Result<bool> FindDocument(RecordRef* rec);
  // Reads more input into buf_; false at its end. Fails with the read error.
  base::Result<bool> Fill();
  // Next's work: the records into found_, their bytes into `*data`.
  base::Result<bool> Gather(base::Buffer* data);
  // Hands the records found to the caller's batch.
  bool HandOut(base::Buffer* data, std::vector<RecordRef>* records);
  // `what`, the fault of the record at pos_, named in the stream; kept in fault_.
  base::Error Fault(base::Error what);
  base::Error TooLarge() const;

  int fd_;
  std::string name_;
  pb::EncodingType framing_;
  std::size_t batch_bytes_;
  std::uint64_t max_record_;
  base::Buffer buf_;
  std::size_t pos_ = 0, end_ = 0;  // unread bytes are buf_[pos_, end_), end_ == buf_.size()
  bool eof_ = false;
  std::uint64_t offset_ = 0;       // stream offset of buf_[0]
  std::uint64_t records_ = 0;      // records handed out
  std::uint64_t line_ = 1;         // line at pos_
  // Where the scan of an incomplete line or document stands (from pos_).
  std::size_t scan_ = 0;
  std::uint64_t scan_line_ = 1;
  std::size_t line_seen_ = 0;      // YAML: bytes of the line at scan_ known to hold no break
  // YAML: the document being gathered.
  bool in_document_ = false;
  // The line of the piece being gathered from pos_; 0 between documents.
  std::uint64_t doc_line_ = 0;
  // YAML: the line at scan_ is the start marker of the document gathered,
  // recognised before the line's end came.
  bool marker_pending_ = false;
  bool started_ = false;
  base::Result<void> failed_;
  std::optional<RecordFault> fault_;
  std::vector<RecordRef> found_;  // the records of the batch being gathered
};

struct StreamOptions {
  ConvertOptions convert;
  // Conversion threads; 1 converts on the calling thread.
  int jobs = 1;
  // Bytes of input records gathered a batch.
  std::size_t batch_bytes = 64 * 1024;
  // The largest record, in bytes without its framing.
  std::uint64_t max_record_size = kMaxRecordSize;
  // Named in error texts: the input's path, or "standard input".
  std::string name;
};

// Converts every record of the stream on `in_fd` as a message of `table`,
// handing each batch's output to `write` in input order; each worker reads
// its records into one arena, reset for every record, so that it holds what
// its largest record needed, not what the stream did. A bad record stops
// the run: everything before it is written, and the error reads
// "NAME: record N (line L): ERROR" (or "(byte B)" for binary input), ERROR
// being the library's text about that record alone (the framing's: "the
// length prefix announces more than MAX bytes", "the record holds more than
// MAX bytes" past `max_record_size`), the error's positions those of the
// stream; `*fault`, when given, then holds that record and ERROR. Fails too
// with the first error of `write`, unchanged.
base::Result<void> ConvertStream(int in_fd, const Table& table, const StreamOptions& options,
                                 const std::function<base::Result<void>(std::string_view)>& write,
                                 std::optional<RecordFault>* fault = nullptr);

}  // namespace pbconv::cli

#endif  // PBCONV_CLI_STREAM_H_
