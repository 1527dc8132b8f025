// The capture path's own work on a page of 1 MiB and 20 MiB: decoding the web view's result
// text and building the `load` event script, each beside copying the same number of bytes.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "bridge/shell_event.hpp"
#include "capture_decode_reference.hpp"
#include "common/text.hpp"
#include "fixtures.hpp"
#include "pages/capture_decode.hpp"
#include "platform/linux/large_copy.hpp"

namespace velto::bench {
namespace {

struct CaptureInput {
  std::string html;
  std::string literal;
};

// Built once per kind and size: the 20 MiB inputs take a while to make.
const CaptureInput& capture_input(HtmlKind kind, std::size_t size) {
  static std::map<std::pair<HtmlKind, std::size_t>, CaptureInput> inputs;
  auto [it, inserted] = inputs.try_emplace({kind, size});
  if (inserted) {
    it->second.html = make_html(kind, size);
    it->second.literal = json_literal(kind, it->second.html);
  }
  return it->second;
}

HtmlKind kind_arg(const benchmark::State& state) {
  return static_cast<HtmlKind>(state.range(0));
}
std::size_t size_arg(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(1)) * kMiB;
}

// The limit: the same bytes copied into a buffer that is already there.
void BM_Memcpy(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) * kMiB;
  const std::string source(size, 'x');
  std::string target(size, '\0');
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), size);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

// Copying into a new string: what any operation that hands back a fresh text cannot beat.
void BM_StringCopy(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) * kMiB;
  const std::string source(size, 'x');
  for (auto _ : state) {
    std::string copy = source;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_StringCopy)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

// Copying into memory fresh from the system, as a new page-sized buffer is: the first touch of
// each page costs a fault, which on virtual machines can outweigh the copy itself.
void BM_CopyIntoNewMemory(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) * kMiB;
  const std::string source(size, 'x');
  for (auto _ : state) {
    void* target = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (target == MAP_FAILED) {
      state.SkipWithError("mmap failed");
      break;
    }
    std::memcpy(target, source.data(), size);
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
    munmap(target, size);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CopyIntoNewMemory)->Arg(20)->Unit(benchmark::kMicrosecond);

// The launcher's copy of the engine's string, asking for huge pages (huge:1), beside a plain
// string copy; at 50 MiB both get new memory from the system on every iteration.
void BM_PageCopy(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(1)) * kMiB;
  const std::string source(size, 'x');
  for (auto _ : state) {
    std::string copy = state.range(0) != 0 ? platform::gtk::copy_large_text(source)
                                           : std::string(std::string_view(source));
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_PageCopy)
    ->ArgNames({"huge", "MiB"})
    ->ArgsProduct({{0, 1}, {50}})
    ->Unit(benchmark::kMillisecond);

// Bytes per second of result text read by `decode`.
template <auto decode>
void decode_rate(benchmark::State& state) {
  const auto& input = capture_input(kind_arg(state), size_arg(state));
  for (auto _ : state) {
    // The decoder works in the buffer it is handed (the web view's result, in the launcher);
    // making that buffer is not part of decoding.
    state.PauseTiming();
    std::string result = input.literal;
    state.ResumeTiming();
    auto html = decode(std::move(result));
    if (!html || html->size() != input.html.size()) {
      state.SkipWithError("decoding gave another text");
      break;
    }
    benchmark::DoNotOptimize(html->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.literal.size()));
  state.SetLabel(kind_name(kind_arg(state)));
}
void BM_CaptureDecode(benchmark::State& state) {
  decode_rate<decode_json_string>(state);
}
BENCHMARK(BM_CaptureDecode)
    ->ArgNames({"kind", "MiB"})
    ->ArgsProduct({{0, 1, 2}, {1, 20}})
    ->Unit(benchmark::kMicrosecond);

void BM_CaptureDecodePrevious(benchmark::State& state) {
  decode_rate<fuzz::decode_json_string_reference>(state);
}
BENCHMARK(BM_CaptureDecodePrevious)
    ->ArgNames({"kind", "MiB"})
    ->ArgsProduct({{0, 1, 2}, {20}})
    ->Unit(benchmark::kMicrosecond);

// Bytes per second of captured HTML written into the `load` script.
void BM_LoadEventScript(benchmark::State& state) {
  const auto& input = capture_input(kind_arg(state), size_arg(state));
  const nlohmann::json detail = {{"html", input.html},
                                 {"kind", "load"},
                                 {"page_id", 1},
                                 {"url", "http://127.0.0.1:8080/pages/big.html"}};
  for (auto _ : state) {
    std::string script = shell_event_script(detail);
    benchmark::DoNotOptimize(script.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.html.size()));
  state.SetLabel(kind_name(kind_arg(state)));
}
BENCHMARK(BM_LoadEventScript)
    ->ArgNames({"kind", "MiB"})
    ->ArgsProduct({{0, 1}, {1, 20}})
    ->Unit(benchmark::kMicrosecond);

// The UTF-8 check that both paths above make over the whole page.
void BM_Utf8Check(benchmark::State& state) {
  const auto& input = capture_input(kind_arg(state), size_arg(state));
  for (auto _ : state) {
    bool valid = is_valid_utf8(input.html);
    benchmark::DoNotOptimize(valid);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.html.size()));
  state.SetLabel(kind_name(kind_arg(state)));
}
BENCHMARK(BM_Utf8Check)
    ->ArgNames({"kind", "MiB"})
    ->ArgsProduct({{0, 1}, {20}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velto::bench
