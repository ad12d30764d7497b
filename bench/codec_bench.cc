// In-process codec figures on the benchmark workload (64m by default), built
// in memory by the same generator as the whole-program files, and the
// in-process budgets printed after the runs as ratios with PASS or FAIL.
//
//   codec_bench [--workload=tiny|1m|64m|1g] [Google Benchmark flags]
//
// Each figure is the median of 5 repetitions unless --benchmark_repetitions
// says otherwise.
//
// The all-kinds workload (numbers, enums, maps, timestamps) of the same size
// is built on first use by its benchmarks (kinds/...), with the runtime's own
// JSON utilities beside ours for scale; its rates are printed after the
// budgets, with no budget of their own.
//
// A codec that returns an error on the workload is reported as not
// available, with its error.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <yaml.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/arena.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/json_util.h>

#include "bench/workload.h"
#include "data/all_kinds.pb.h"
#include "demo/demo.pb.h"
#include "encoding/json2yaml/json2yaml.h"
#include "encoding/pb/pb.h"
#include "encoding/yaml2json/yaml2json.h"
#include "proto/internal/record/convert.h"
#include "proto/internal/schema/schema.h"
#include "proto/json.h"
#include "proto/yaml.h"
#include "proto/wire.h"
#include "json/reader.h"
#include "tree/value.h"
#include "yaml/reader.h"
#include "yaml/writer.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

// Whether an operation returns a Result or a plain value, these give the
// value or record the error.
template <typename T>
const T* ValueOf(const base::Result<T>& r, std::string* error) {
  // The returned pointer leads into `r` itself, so the caller must keep the result in a named
  // variable for as long as it uses the value. `error` is written only on failure and otherwise
  // keeps what it held.
  if (!r) {
    *error = r.error().text();
    return nullptr;
  }
  return &*r;
}
// Overload resolution prefers the Result version above whenever the argument is a Result, as it is
// the more specialized template. This one takes the rest and can't fail, so a benchmark compiles
// unchanged if a codec switches between the two return styles.
template <typename T>
const T* ValueOf(const T& v, std::string*) {
  return &v;
}
// A Result<void> has no value to point to, so success comes back as a bool, the shape DecodeFresh
// expects from its `decode` callback.
inline bool Succeeded(const base::Result<void>& r, std::string* error) {
  if (!r) *error = r.error().text();
  return r.ok();
}

// One message in several forms, each derived from an earlier one: `bin` from the generator's
// message, `msg` parsed from `bin`, `json` and `yaml` encoded from `msg`, and `tree` read from
// `json`. BuildWorkload fills them in that order.
struct Workload {
  std::string name;
  foo::bar::A msg;
  std::string bin, json, yaml;
  std::string yaml_error;  // why `yaml` is empty
  // Stays empty when the JSON text can't be read back; BM_YamlWrite then skips itself with
  // `tree_error`.
  std::optional<tree::Value> tree;  // what JSON2Yaml hands the YAML writer
  std::string tree_error;
};

// Doesn't own the workload: main does, and sets this before any benchmark runs. Benchmark
// functions take only a State, so their input has to be reached through globals.
Workload* g_workload = nullptr;
// Kept so that Kinds() can build a workload of the same size later, long after main has parsed the
// command line.
bench::WorkloadSize g_size;

// The all-kinds workload: a decoded message and its JSON text, ours when our
// writer takes it, else the runtime's (`json_note` says why).
struct KindsWorkload {
  demo::kinds::AllKinds3 msg;
  std::string bin, json, json_note;
};

// Null until a kinds benchmark first asks for it; PrintKinds takes null to mean that none of them
// ran and prints nothing.
KindsWorkload* g_kinds = nullptr;

// Builds on the first call and returns the same object afterwards; it is never freed. Callers ask
// for it before their timing loop, so the building isn't measured. There is no lock, which is
// enough while the benchmarks are registered without threads. `g_workload` must already be set,
// because its name is printed here.
KindsWorkload& Kinds() {
  if (g_kinds != nullptr) return *g_kinds;
  g_kinds = new KindsWorkload;
  {
    // The inner scope frees the generator's message before the parsed copy is made, so two
    // messages of full size are never held at once.
    demo::kinds::AllKinds3 built;
    bench::BuildKindsWorkload(g_size.json_bytes, built);
    g_kinds->bin = built.SerializeAsString();
  }
  if (!g_kinds->msg.ParseFromString(g_kinds->bin)) {
    std::fprintf(stderr, "codec_bench: the runtime cannot parse the all-kinds workload\n");
    std::exit(1);
  }
  // Unlike in BuildWorkload, a JSON failure here doesn't end the program. The runtime's text
  // stands in, so the read benchmarks still have input, while kinds/WriteJson reports the error on
  // its own.
  base::Result<std::string> json = pb::Objet2Bytes(g_kinds->msg, pb::EncodingTypeJSON);
  if (json) {
    g_kinds->json = std::move(*json);
  } else {
    g_kinds->json_note = "the runtime's text: WriteJson fails with " + json.error().text();
    (void)google::protobuf::util::MessageToJsonString(g_kinds->msg, &g_kinds->json);
  }
  std::fprintf(stderr, "all-kinds workload %s: bin %zu bytes, JSON %zu bytes%s%s\n", g_workload->name.c_str(),
               g_kinds->bin.size(), g_kinds->json.size(), g_kinds->json_note.empty() ? "" : ", ",
               g_kinds->json_note.c_str());
  return *g_kinds;
}

// Binary and JSON are required, so their failure exits with status 1. YAML and the tree are
// optional: the error is stored, and only the benchmarks that need that form are skipped.
void BuildWorkload(Workload& w, const bench::WorkloadSize& size) {
  w.name = std::string(size.name);
  {
    foo::bar::A built;
    bench::BuildWorkload(size.json_bytes, built);
    base::Result<std::string> bin = pb::Objet2Bytes(built, pb::EncodingTypeBinaryPB);
    if (!bin) {
      std::fprintf(stderr, "codec_bench: cannot encode the workload: %s\n", bin.error().text().c_str());
      std::exit(1);
    }
    w.bin = std::move(*bin);
  }
  // The writers get a decoded message, laid out in memory as the program's
  // is; the generator's own interleaves its lists.
  if (!w.msg.ParseFromString(w.bin)) {
    std::fprintf(stderr, "codec_bench: the runtime cannot parse the workload\n");
    std::exit(1);
  }
  base::Result<std::string> json = pb::Objet2Bytes(w.msg, pb::EncodingTypeJSON);
  if (!json) {
    std::fprintf(stderr, "codec_bench: cannot encode the workload: %s\n", json.error().text().c_str());
    std::exit(1);
  }
  w.json = std::move(*json);
  base::Result<std::string> yaml = pb::Objet2Bytes(w.msg, pb::EncodingTypeYaml);
  if (yaml) {
    w.yaml = std::move(*yaml);
  } else {
    w.yaml_error = yaml.error().text();
  }
  // `read` has to stay a named variable: `t` points into it while j2yConvert runs.
  auto read = json::Read(w.json);
  if (const tree::Value* t = ValueOf(read, &w.tree_error)) w.tree = json2yaml::j2yConvert(*t);
}

// Bytes of the input or output that a benchmark's rate is counted in.
void CountBytes(benchmark::State& state, std::size_t bytes) {
  // The library wants the total over all iterations, so this must be called after the loop, when
  // the count is final: 10 iterations of 1,000 bytes give 10,000. Both factors are widened before
  // multiplying. The library turns the total into the `bytes_per_second` counter that
  // BudgetReporter collects.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// Decodes into a fresh message per iteration, as the program does once; the
// destruction of the message is left out of the time.
template <typename M = foo::bar::A, typename Fn>
void DecodeFresh(benchmark::State& state, std::size_t bytes, Fn decode) {
  std::string error;
  for (auto _ : state) {
    // Creating the empty message is part of the measured time; only its destruction is excluded.
    auto msg = std::make_unique<M>();
    if (!decode(*msg, &error)) {
      // After SkipWithError the loop must be left at once, and returning also avoids counting
      // bytes for a run that failed.
      state.SkipWithError(("not available: " + error).c_str());
      return;
    }
    state.PauseTiming();
    // The explicit reset is what moves the destruction into the pause. Left to the end of the loop
    // body, it would happen after ResumeTiming and be measured.
    msg.reset();
    state.ResumeTiming();
  }
  CountBytes(state, bytes);
}

void BM_RuntimeParse(benchmark::State& state) {
  const std::string& bin = g_workload->bin;
  DecodeFresh(state, bin.size(), [&](foo::bar::A& m, std::string* error) {
    if (m.ParseFromString(bin)) return true;
    *error = "ParseFromString failed";
    return false;
  });
}

void BM_RuntimeSerialize(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new string per iteration makes each one pay for its own allocation, rather than reusing
    // the capacity left by the one before.
    std::string out;
    if (!g_workload->msg.SerializeToString(&out)) {
      state.SkipWithError("SerializeToString failed");
      return;
    }
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  CountBytes(state, bytes);
}

void BM_DecodeBinary(benchmark::State& state) {
  const std::string& bin = g_workload->bin;
  DecodeFresh(state, bin.size(),
              [&](foo::bar::A& m, std::string* error) { return Succeeded(proto::DecodeBinary(bin, m), error); });
}

// Runs `produce` (a call returning Result<std::string> or std::string) and
// counts the bytes it produced.
template <typename Fn>
void Produce(benchmark::State& state, Fn produce) {
  // Holds the size of the last output. Every iteration encodes the same input, so one size stands
  // for all of them when it is multiplied by the iteration count.
  std::size_t bytes = 0;
  std::string error;
  for (auto _ : state) {
    // The output is freed at the end of each iteration with the clock running, unlike the messages
    // in DecodeFresh.
    auto out = produce();
    const std::string* text = ValueOf(out, &error);
    if (text == nullptr) {
      state.SkipWithError(("not available: " + error).c_str());
      return;
    }
    bytes = text->size();
    benchmark::DoNotOptimize(text->data());
  }
  CountBytes(state, bytes);
}

// Same, but counts the bytes of the input instead.
template <typename Fn>
void Convert(benchmark::State& state, std::size_t input_bytes, Fn convert) {
  std::string error;
  for (auto _ : state) {
    auto out = convert();
    // Only success matters here, so the pointer is compared and dropped; the rate comes from
    // `input_bytes`, whatever the size of the result.
    if (ValueOf(out, &error) == nullptr) {
      state.SkipWithError(("not available: " + error).c_str());
      return;
    }
    benchmark::DoNotOptimize(&out);
  }
  CountBytes(state, input_bytes);
}

void BM_EncodeBinary(benchmark::State& state) {
  Produce(state, [] { return proto::EncodeBinary(g_workload->msg); });
}

// The workload as a DynamicMessage, as pbconv holds a schema it compiled:
// the demo schema copied into a pool of its own, the message decoded on an
// arena there.
struct DynamicWorkload {
  // The order of the members matters: they are destroyed in reverse, so the arena with its message
  // goes first, then the factory that owns the message's type, and last the pool holding the
  // descriptors both rely on.
  google::protobuf::DescriptorPool pool;
  google::protobuf::DynamicMessageFactory factory{&pool};
  google::protobuf::Arena arena;
  // Owned by `arena`, so it must not be deleted.
  google::protobuf::Message* msg = nullptr;
};

DynamicWorkload* g_dynamic = nullptr;

// Built once on first use and kept until the process ends, like Kinds(). BM_DynamicConvert also
// uses the message held here as its prototype.
DynamicWorkload& Dynamic() {
  if (g_dynamic != nullptr) return *g_dynamic;
  g_dynamic = new DynamicWorkload;
  google::protobuf::FileDescriptorProto file;
  foo::bar::A::descriptor()->file()->CopyTo(&file);
  // The new pool holds nothing but this file, so an import in the demo schema couldn't be
  // resolved: BuildFile would return null and the program would exit below.
  const google::protobuf::FileDescriptor* built = g_dynamic->pool.BuildFile(file);
  // The lookup is within the file, so it takes the name without the package: "A", not "foo.bar.A".
  const google::protobuf::Descriptor* type = built == nullptr ? nullptr : built->FindMessageTypeByName("A");
  if (type == nullptr) {
    std::fprintf(stderr, "codec_bench: cannot copy the demo schema\n");
    std::exit(1);
  }
  g_dynamic->msg = g_dynamic->factory.GetPrototype(type)->New(&g_dynamic->arena);
  if (base::Result<void> r = proto::DecodeBinary(g_workload->bin, *g_dynamic->msg); !r) {
    std::fprintf(stderr, "codec_bench: cannot decode the workload as a dynamic message: %s\n",
                 r.error().text().c_str());
    std::exit(1);
  }
  return *g_dynamic;
}

// As pbconv writes: a fresh buffer, the strings as the decoder left them.
void BM_EncodeBinaryDynamic(benchmark::State& state) {
  // Fetching the message before the loop keeps the schema copy and the first decode out of the
  // measured time.
  const google::protobuf::Message& msg = *Dynamic().msg;
  std::size_t bytes = 0;
  for (auto _ : state) {
    base::Buffer out;
    // kDecoder fits because Dynamic() filled this message with proto::DecodeBinary, not with the
    // runtime's parser.
    if (base::Result<void> r = proto::EncodeBinary(msg, out, proto::StringsFrom::kDecoder); !r) {
      state.SkipWithError(("not available: " + r.error().text()).c_str());
      return;
    }
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  CountBytes(state, bytes);
}

// The runtime's serializer on the same message, for scale.
void BM_RuntimeSerializeDynamic(benchmark::State& state) {
  const google::protobuf::Message& msg = *Dynamic().msg;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    if (!msg.SerializeToString(&out)) {
      state.SkipWithError("SerializeToString failed");
      return;
    }
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  CountBytes(state, bytes);
}

void BM_ReadJson(benchmark::State& state) {
  const std::string& json = g_workload->json;
  DecodeFresh(state, json.size(),
              [&](foo::bar::A& m, std::string* error) { return Succeeded(proto::ReadJson(json, m), error); });
}

void BM_WriteJson(benchmark::State& state) {
  Produce(state, [] { return proto::WriteJson(g_workload->msg); });
}

void BM_GenericJsonRead(benchmark::State& state) {
  Convert(state, g_workload->json.size(), [] { return json::Read(g_workload->json); });
}

void BM_KindsReadJson(benchmark::State& state) {
  // This may be the runtime's text instead of WriteJson's, in which case `json_note` is printed
  // next to the rates.
  const std::string& json = Kinds().json;
  DecodeFresh<demo::kinds::AllKinds3>(state, json.size(), [&](demo::kinds::AllKinds3& m, std::string* error) {
    return Succeeded(proto::ReadJson(json, m), error);
  });
}

void BM_KindsWriteJson(benchmark::State& state) {
  const demo::kinds::AllKinds3& msg = Kinds().msg;
  Produce(state, [&] { return proto::WriteJson(msg); });
}

void BM_KindsRuntimeRead(benchmark::State& state) {
  const std::string& json = Kinds().json;
  DecodeFresh<demo::kinds::AllKinds3>(state, json.size(), [&](demo::kinds::AllKinds3& m, std::string* error) {
    const auto status = google::protobuf::util::JsonStringToMessage(json, &m);
    if (!status.ok()) *error = status.ToString();
    return status.ok();
  });
}

void BM_KindsRuntimeWrite(benchmark::State& state) {
  const demo::kinds::AllKinds3& msg = Kinds().msg;
  // The return type is spelled out because the two returns have different types, an Error and a
  // string, from which none could be deduced.
  Produce(state, [&]() -> base::Result<std::string> {
    std::string out;
    const auto status = google::protobuf::util::MessageToJsonString(msg, &out);
    if (!status.ok()) return base::Error(status.ToString());
    return out;
  });
}

void BM_JSON2Yaml(benchmark::State& state) {
  Convert(state, g_workload->json.size(), [] { return json2yaml::JSON2Yaml(g_workload->json); });
}

// An empty text marks a YAML form that couldn't be encoded. On false the state has already been
// marked as skipped, so the caller has to return without entering its loop.
bool NeedYaml(benchmark::State& state) {
  if (!g_workload->yaml.empty()) return true;
  state.SkipWithError(("not available: no YAML workload: " + g_workload->yaml_error).c_str());
  return false;
}

void BM_Yaml2JSON(benchmark::State& state) {
  if (!NeedYaml(state)) return;
  Convert(state, g_workload->yaml.size(), [] { return yaml2json::Yaml2JSON(g_workload->yaml); });
}

// YAML read by the schema (pbconv's rules) into the message.
void BM_ReadYaml(benchmark::State& state) {
  if (!NeedYaml(state)) return;
  const std::string& yaml = g_workload->yaml;
  DecodeFresh(state, yaml.size(),
              [&](foo::bar::A& m, std::string* error) { return Succeeded(proto::ReadYaml(yaml, m), error); });
}

void BM_YamlWrite(benchmark::State& state) {
  if (!g_workload->tree) {
    state.SkipWithError(("not available: " + g_workload->tree_error).c_str());
    return;
  }
  Produce(state, [] { return yaml::Write(*g_workload->tree); });
}

void BM_YamlRead(benchmark::State& state) {
  if (!NeedYaml(state)) return;
  const std::string& yaml = g_workload->yaml;
  std::string error;
  for (auto _ : state) {
    // Held in `tree` first so that `auto` and ValueOf cope with either return style; the move
    // below then works on whatever type that is.
    auto tree = yaml::Read(yaml);
    if (ValueOf(tree, &error) == nullptr) {
      state.SkipWithError(("not available: " + error).c_str());
      return;
    }
    state.PauseTiming();
    { auto dropped = std::move(tree); }
    state.ResumeTiming();
  }
  CountBytes(state, yaml.size());
}

// libyaml's parser alone: every event of the text, nothing built from them.
class YamlParser {
 public:
  explicit YamlParser(std::string_view text) {
    yaml_parser_initialize(&parser_);
    // libyaml keeps the pointer and doesn't copy the text, so the text must outlive the parser.
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~YamlParser() { yaml_parser_delete(&parser_); }
  // `parser_` holds buffers that libyaml allocated; a member-wise copy would have both destructors
  // free the same ones.
  YamlParser(const YamlParser&) = delete;
  YamlParser& operator=(const YamlParser&) = delete;

  // The number of events, or -1 on a syntax error.
  long CountEvents() {
    long events = 0;
    for (;;) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser_, &event)) return -1;
      ++events;
      // The type is read before the delete because yaml_event_delete clears the event.
      bool end = event.type == YAML_STREAM_END_EVENT;
      yaml_event_delete(&event);
      if (end) return events;
    }
  }

 private:
  yaml_parser_t parser_;
};

void BM_LibyamlEvents(benchmark::State& state) {
  if (!NeedYaml(state)) return;
  const std::string& yaml = g_workload->yaml;
  for (auto _ : state) {
    // Each iteration needs a new parser, so its setup and release are part of the time. The
    // resulting rate is the reference for the three YAML read budgets.
    YamlParser parser(yaml);
    long events = parser.CountEvents();
    if (events < 0) {
      state.SkipWithError("libyaml rejects the YAML workload");
      return;
    }
    benchmark::DoNotOptimize(events);
  }
  CountBytes(state, yaml.size());
}

// Whole conversions, input bytes to output bytes, through a record and
// through a runtime message (generated, as demo has it; dynamic on an arena,
// as pbconv has it), each made and freed once per iteration.
using proto::record::Form;

// Whatever `run` creates is freed before it returns, so destruction counts towards the time here,
// unlike in DecodeFresh. The output buffer is declared outside the loop and passed to every
// iteration. Rates count input bytes, so different paths in the same direction can be compared
// directly.
template <typename Fn>
void Whole(benchmark::State& state, std::size_t input_bytes, Fn run) {
  base::Buffer out;
  for (auto _ : state) {
    if (base::Result<void> r = run(out); !r) {
      state.SkipWithError(("not available: " + r.error().text()).c_str());
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  CountBytes(state, input_bytes);
}

// Returns a reference into the global workloads, which outlive the benchmark run. Asking with
// `kinds` set builds the all-kinds workload if needed, so callers do this before timing starts.
// Any form other than kBinary gets the JSON text.
const std::string& InputOf(Form from, bool kinds) {
  if (kinds) return from == Form::kBinary ? Kinds().bin : Kinds().json;
  return from == Form::kBinary ? g_workload->bin : g_workload->json;
}

// `m` is expected to be newly made; the callers create one per iteration. If decoding fails, its
// error is returned and `out` isn't touched.
base::Result<void> ThroughMessage(google::protobuf::Message& m, std::string_view in, Form from, Form to,
                                  base::Buffer& out) {
  base::Result<void> r = from == Form::kBinary ? proto::DecodeBinary(in, m) : proto::ReadJson(in, m);
  if (!r) return r;
  return to == Form::kBinary ? proto::EncodeBinary(m, out, proto::StringsFrom::kDecoder) : proto::WriteJson(m, out);
}

// Also counts the arena's blocks per input byte (arena_per_byte): what the
// record holds of the input, besides the input it views.
template <Form kFrom, Form kTo, bool kKinds>
void BM_RecordConvert(benchmark::State& state) {
  const std::string& in = InputOf(kFrom, kKinds);
  // The schema table is looked up once, outside the timed part, so the figures cover the
  // conversion alone.
  proto::schema::Context& context = proto::schema::Context::Generated();
  const proto::schema::Message& table =
      context.Of(kKinds ? demo::kinds::AllKinds3::descriptor() : foo::bar::A::descriptor());
  std::size_t reserved = 0;
  Whole(state, in.size(), [&](base::Buffer& out) -> base::Result<void> {
    // The record is allocated in this arena and views `in`, so it has to be written out before the
    // lambda returns and the arena goes away.
    proto::record::Arena arena;
    base::Result<proto::record::Rec*> r = proto::record::ReadRecord(table, context, in, kFrom, {}, arena);
    if (!r) return r.error();
    // Overwritten in each iteration, so the counter shows the last one. As an example, 96,000,000
    // bytes reserved for 64,000,000 bytes of input print as 1.5.
    reserved = arena.reserved();
    return proto::record::WriteRecord(*r, context, kTo, out);
  });
  state.counters["arena_per_byte"] = static_cast<double>(reserved) / static_cast<double>(in.size());
}

template <Form kFrom, Form kTo, bool kKinds>
void BM_GeneratedConvert(benchmark::State& state) {
  const std::string& in = InputOf(kFrom, kKinds);
  Whole(state, in.size(), [&](base::Buffer& out) {
    // An ordinary `if` is enough: both branches compile for either value of kKinds, and only one
    // of them runs.
    if (kKinds) {
      demo::kinds::AllKinds3 m;
      return ThroughMessage(m, in, kFrom, kTo, out);
    }
    foo::bar::A m;
    return ThroughMessage(m, in, kFrom, kTo, out);
  });
}

template <Form kFrom, Form kTo>
void BM_DynamicConvert(benchmark::State& state) {
  const std::string& in = InputOf(kFrom, false);
  // Serves only for its type: New() makes an empty message of the same type and copies none of the
  // fields already decoded into this one.
  const google::protobuf::Message* prototype = Dynamic().msg;
  Whole(state, in.size(), [&](base::Buffer& out) {
    google::protobuf::Arena arena;
    google::protobuf::Message* m = prototype->New(&arena);
    return ThroughMessage(*m, in, kFrom, kTo, out);
  });
}

// Registers the five ways of converting in one direction, under names such as
// "convert/record_json2bin". The all-kinds workload has no dynamic variant. The true it returns
// only lets the calls be chained in the initializer below.
template <Form kFrom, Form kTo>
bool AddConvert(const std::string& direction) {
  auto add = [&](const std::string& what, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(("convert/" + what + "_" + direction).c_str(), fn)->Unit(benchmark::kMillisecond);
  };
  add("record", BM_RecordConvert<kFrom, kTo, false>);
  add("generated", BM_GeneratedConvert<kFrom, kTo, false>);
  add("dynamic", BM_DynamicConvert<kFrom, kTo>);
  add("kinds_record", BM_RecordConvert<kFrom, kTo, true>);
  add("kinds_generated", BM_GeneratedConvert<kFrom, kTo, true>);
  return true;
}

// Registration happens while this constant is initialized, before main runs. As every call returns
// true, `&&` goes through all four directions, which makes 20 benchmarks.
[[maybe_unused]] const bool kConvertAdded = AddConvert<Form::kJson, Form::kBinary>("json2bin") &&
                                            AddConvert<Form::kBinary, Form::kJson>("bin2json") &&
                                            AddConvert<Form::kBinary, Form::kBinary>("bin2bin") &&
                                            AddConvert<Form::kJson, Form::kJson>("json2json");

// The names given here are also the keys by which PrintBudgets and PrintKinds look up rates.
// Renaming a benchmark in one place only makes its line say "not run (filtered out)". The unit
// affects just the console table.
BENCHMARK(BM_RuntimeParse)->Name("binary/runtime_ParseFromString")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuntimeSerialize)->Name("binary/runtime_SerializeToString")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBinary)->Name("binary/DecodeBinary")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBinary)->Name("binary/EncodeBinary")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBinaryDynamic)->Name("binary/EncodeBinary_dynamic")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuntimeSerializeDynamic)->Name("binary/runtime_SerializeToString_dynamic")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJson)->Name("json/ReadJson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJson)->Name("json/WriteJson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenericJsonRead)->Name("json/GenericRead")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KindsReadJson)->Name("kinds/ReadJson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KindsWriteJson)->Name("kinds/WriteJson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KindsRuntimeRead)->Name("kinds/runtime_JsonStringToMessage")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KindsRuntimeWrite)->Name("kinds/runtime_MessageToJsonString")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSON2Yaml)->Name("bridge/JSON2Yaml")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yaml2JSON)->Name("bridge/Yaml2JSON")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadYaml)->Name("yaml/ReadYaml_by_schema")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YamlWrite)->Name("yaml/Write")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YamlRead)->Name("yaml/Read")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyamlEvents)->Name("yaml/libyaml_events")->Unit(benchmark::kMillisecond);

// Keeps each benchmark's rate (bytes per second of CPU time; the median when
// repetitions are asked for) or its error, for the budget lines.
class BudgetReporter : public benchmark::ConsoleReporter {
 public:
  // A reporter handed to RunSpecifiedBenchmarks ignores --benchmark_color, so
  // colour follows the terminal.
  BudgetReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  // Passes the runs on to the console first, then keeps one figure per benchmark. `function_name`
  // carries no suffix such as "_median", so repetitions and aggregates share a key and a later
  // value replaces an earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.error_occurred) {
        errors_[name] = run.error_message;
        continue;
      }
      // Drops the mean, the standard deviation and other aggregates, which would overwrite the
      // median. With a single repetition there are no aggregates, and the plain run is kept.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[name] = it->second.value;
    }
  }

  std::optional<double> Rate(const std::string& name) const {
    auto it = rates_.find(name);
    if (it == rates_.end()) return std::nullopt;
    return it->second;
  }

  // Why `name` has no rate.
  std::string Missing(const std::string& name) const {
    // A name found in neither map never reached ReportRuns, which is what a benchmark filter
    // causes.
    auto it = errors_.find(name);
    if (it != errors_.end()) return it->second;
    return "not run (filtered out)";
  }

 private:
  std::map<std::string, double> rates_;
  std::map<std::string, std::string> errors_;
};

// `limit` is only printed; the verdict is the caller's `pass`. Whoever changes a threshold has to
// change the text and the comparison together.
void PrintBudget(const char* what, const std::string& figure, double ratio, const char* limit, bool pass) {
  std::printf("  %-52s %-22s ratio %6.2f  %-8s %s\n", what, figure.c_str(), ratio, limit, pass ? "PASS" : "FAIL");
}

void PrintMissing(const char* what, const std::string& why) { std::printf("  %-52s not available (%s)\n", what, why.c_str()); }

std::string MBs(double bytes_per_second) {
  char buf[32];
  // Uses decimal megabytes, so 157,286,400 bytes per second print as "157.3 MB/s".
  std::snprintf(buf, sizeof buf, "%.1f MB/s", bytes_per_second / 1e6);
  return buf;
}

// A rate of at least `floor_mbs` MB/s.
void RateBudget(const BudgetReporter& r, const char* what, const std::string& name, double floor_mbs, const char* limit) {
  std::optional<double> rate = r.Rate(name);
  if (!rate) return PrintMissing(what, r.Missing(name));
  // Dividing by the floor makes 1.0 the limit for any floor: 180 MB/s against 150 gives 1.20 and
  // passes. The comparison uses the unrounded ratio, so 149.9 MB/s prints as 1.00 and still fails.
  double ratio = *rate / 1e6 / floor_mbs;
  PrintBudget(what, MBs(*rate), ratio, limit, ratio >= 1.0);
}

// Our rate against a reference's on the same bytes, at least `share` of it.
void ShareBudget(const BudgetReporter& r, const char* what, const std::string& ours, const std::string& theirs,
                 double share, const char* limit) {
  std::optional<double> a = r.Rate(ours), b = r.Rate(theirs);
  if (!a) return PrintMissing(what, r.Missing(ours));
  if (!b) return PrintMissing(what, r.Missing(theirs));
  // With the same input bytes on both sides, the ratio of rates is the inverse ratio of times. For
  // instance, 60 MB/s against 100 gives 0.60, which passes a share of 0.5.
  double ratio = *a / *b;
  PrintBudget(what, MBs(*a) + " vs " + MBs(*b), ratio, limit, ratio >= share);
}

void PrintBudgets(const BudgetReporter& r, const Workload& w) {
  std::printf("\nBudgets on workload %s (bin %.1f MB, JSON %.1f MB, YAML %.1f MB; MB = 10^6 bytes):\n", w.name.c_str(),
              static_cast<double>(w.bin.size()) / 1e6, static_cast<double>(w.json.size()) / 1e6,
              static_cast<double>(w.yaml.size()) / 1e6);

  // Binary: time per round trip, ours over the runtime's, at most 3.
  const char* binary = "binary DecodeBinary+EncodeBinary vs runtime";
  std::optional<double> dec = r.Rate("binary/DecodeBinary"), enc = r.Rate("binary/EncodeBinary");
  std::optional<double> parse = r.Rate("binary/runtime_ParseFromString"), ser = r.Rate("binary/runtime_SerializeToString");
  // The round trip needs all four rates; the first one missing is named with its reason, ours
  // before the runtime's.
  if (!dec || !enc) {
    PrintMissing(binary, r.Missing(!dec ? "binary/DecodeBinary" : "binary/EncodeBinary"));
  } else if (!parse || !ser) {
    PrintMissing(binary, r.Missing(!parse ? "binary/runtime_ParseFromString" : "binary/runtime_SerializeToString"));
  } else {
    double size = static_cast<double>(w.bin.size());
    // Times are added, not rates, so the slower half weighs more. For 64 MB, decoding at 800 MB/s
    // and encoding at 1600 take 80 + 40 = 120 ms; a runtime at 1600 and 3200 takes 60 ms, so the
    // ratio is 2.00. Here lower is better, the reverse of the other budgets. The size cancels out
    // of the ratio and matters only for the milliseconds shown.
    double ours = size / *dec + size / *enc, theirs = size / *parse + size / *ser;
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.0f ms vs %.0f ms", ours * 1e3, theirs * 1e3);
    PrintBudget(binary, figure, ours / theirs, "<= 3x", ours / theirs <= 3.0);
  }
  RateBudget(r, "JSON read, ReadJson (MB/s of JSON read)", "json/ReadJson", 150, ">= 1");
  RateBudget(r, "JSON write, WriteJson (MB/s of JSON written)", "json/WriteJson", 150, ">= 1");
  RateBudget(r, "YAML write, yaml::Write (MB/s of YAML written)", "yaml/Write", 100, ">= 1");
  ShareBudget(r, "YAML read, yaml::Read vs libyaml events", "yaml/Read", "yaml/libyaml_events", 0.5, ">= 0.5");
  ShareBudget(r, "YAML to JSON text, Yaml2JSON vs libyaml events", "bridge/Yaml2JSON", "yaml/libyaml_events", 0.5,
              ">= 0.5");
  ShareBudget(r, "YAML by the schema, ReadYaml vs libyaml events", "yaml/ReadYaml_by_schema", "yaml/libyaml_events",
              0.5, ">= 0.5");
  std::optional<double> j2y = r.Rate("bridge/JSON2Yaml");
  if (j2y) {
    std::printf("  %-52s %s of JSON read (no budget of its own)\n", "JSON text to YAML, JSON2Yaml", MBs(*j2y).c_str());
  } else {
    PrintMissing("JSON text to YAML, JSON2Yaml", r.Missing("bridge/JSON2Yaml"));
  }
}

// The all-kinds rates, ours and the runtime's on the same message and text.
void PrintKinds(const BudgetReporter& r) {
  if (g_kinds == nullptr) return;
  std::printf("\nAll-kinds workload %s (bin %.1f MB, JSON %.1f MB%s%s; rates only, no budget):\n",
              g_workload->name.c_str(), static_cast<double>(g_kinds->bin.size()) / 1e6,
              static_cast<double>(g_kinds->json.size()) / 1e6, g_kinds->json_note.empty() ? "" : "; ",
              g_kinds->json_note.c_str());
  struct Line {
    const char* what;
    const char* ours;
    const char* theirs;
  };
  constexpr Line kLines[] = {
      {"JSON read, ReadJson (MB/s of JSON read)", "kinds/ReadJson", "kinds/runtime_JsonStringToMessage"},
      {"JSON write, WriteJson (MB/s of JSON written)", "kinds/WriteJson", "kinds/runtime_MessageToJsonString"},
  };
  for (const Line& line : kLines) {
    // Without our rate the line gives the reason; without the runtime's it still shows ours. With
    // both, 300 MB/s against 100 prints as 3.00x, so above 1 means ours is faster.
    std::optional<double> ours = r.Rate(line.ours), theirs = r.Rate(line.theirs);
    if (!ours) {
      PrintMissing(line.what, r.Missing(line.ours));
    } else if (!theirs) {
      std::printf("  %-52s %s\n", line.what, MBs(*ours).c_str());
    } else {
      std::printf("  %-52s %s (runtime %s, %.2fx)\n", line.what, MBs(*ours).c_str(), MBs(*theirs).c_str(),
                  *ours / *theirs);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view size_name = "64m";
  // Medians of five by default, as in the whole-program figures; flags given
  // on the command line come later and win.
  static char kRepetitions[] = "--benchmark_repetitions=5";
  static char kAggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  // These are writable arrays because Initialize takes `char**`. They stand before the user's
  // arguments so that a repeated flag from the command line is parsed last.
  std::vector<char*> args = {argv[0], kRepetitions, kAggregatesOnly};
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // The flag is ours, so it is kept out of `args`: the library wouldn't know it and the check
    // below would end the program. 11 is the length of "--workload=", so "--workload=1m" leaves
    // "1m".
    if (arg.substr(0, 11) == "--workload=") {
      size_name = arg.substr(11);
    } else {
      args.push_back(argv[i]);
    }
  }
  std::optional<bench::WorkloadSize> size = bench::FindWorkloadSize(size_name);
  if (!size) {
    std::fprintf(stderr, "codec_bench: unknown workload %.*s (tiny, 1m, 64m, 1g)\n", static_cast<int>(size_name.size()),
                 size_name.data());
    return 2;
  }
  int bench_argc = static_cast<int>(args.size());
  // Removes the flags it recognizes and lowers `bench_argc`; anything left besides the program
  // name is an unknown argument and ends the run with status 2, before time is spent on building
  // the workload.
  benchmark::Initialize(&bench_argc, args.data());
  if (benchmark::ReportUnrecognizedArguments(bench_argc, args.data())) return 2;

  auto workload = std::make_unique<Workload>();
  g_size = *size;
  BuildWorkload(*workload, *size);
  // Must be set before the benchmarks run. `workload` stays alive to the end of main, so the
  // pointer is still valid when PrintKinds reads the name through it.
  g_workload = workload.get();
  std::fprintf(stderr, "workload %s: bin %zu bytes, JSON %zu bytes, YAML %zu bytes%s%s\n", workload->name.c_str(),
               workload->bin.size(), workload->json.size(), workload->yaml.size(),
               workload->yaml.empty() ? ": " : "", workload->yaml_error.c_str());

  BudgetReporter reporter;
  // Fills `reporter` as the benchmarks finish, so the budget lines can only be printed afterwards.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintBudgets(reporter, *workload);
  PrintKinds(reporter);
  std::fflush(stdout);
  benchmark::Shutdown();
  // The exit status doesn't reflect the budgets: a FAIL shows only in the printed text.
  return 0;
}
