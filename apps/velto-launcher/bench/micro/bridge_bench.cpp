// The shell bridge's per-request work: answering the private scheme from files, and turning a
// shell message into an event.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "bridge/shell_message.hpp"
#include "fixtures.hpp"
#include "platform/event_loop.hpp"
#include "platform/os.hpp"
#include "shell/scheme_server.hpp"

namespace velto::bench {
namespace {

struct SchemeFiles {
  TempFolder root;
  SchemeFiles() {
    root.write("small.js", std::string(1024, 'j'));
    root.write("large.wasm", std::string(10 * kMiB, 'w'));
  }
};

const SchemeFiles& scheme_files() {
  static const SchemeFiles files;
  return files;
}

const char* file_name(const benchmark::State& state) {
  return state.range(0) == 0 ? "small.js" : "large.wasm";
}

// The limit: open, size and read the whole file into a new string, as any server must.
void BM_PlainRead(benchmark::State& state) {
  const std::string path = (scheme_files().root.path() / file_name(state)).string();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
      state.SkipWithError("cannot open the file");
      break;
    }
    std::string body(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < body.size()) {
      const ssize_t got = ::read(fd, body.data() + done, body.size() - done);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    benchmark::DoNotOptimize(body.data());
    bytes += done;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PlainRead)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SchemeRequest(benchmark::State& state) {
  const auto os = platform::make_os_services(0, nullptr);
  const std::string root = scheme_files().root.path().string();
  const std::string uri = std::string("velto://localhost/") + file_name(state) + "?v=1";
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto response = serve_scheme_request(*os, root, uri);
    if (response.status != 200 ||
        response.body.size() != (state.range(0) == 0 ? 1024 : 10 * kMiB)) {
      state.SkipWithError("the file was not served whole");
      break;
    }
    bytes += response.body.size();
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SchemeRequest)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Takes every event and keeps only a count, so that the queue costs next to nothing.
class CountingQueue final : public platform::EventQueue {
 public:
  std::expected<void, EventLoopClosed> post(AppEvent event) override {
    benchmark::DoNotOptimize(event);
    ++posted;
    return {};
  }
  // Nothing here waits for a timer.
  void post_after(std::chrono::milliseconds, AppEvent) override {}
  std::size_t posted = 0;
};

void BM_ShellMessageOpenPage(benchmark::State& state) {
  auto queue = std::make_shared<CountingQueue>();
  const platform::EventProxy proxy(queue);
  const std::string message =
      R"({"cmd":"open_page","url":"https://docs.example.com/guide/getting-started?lang=en"})";
  for (auto _ : state) handle_shell_message(message, proxy);
  if (queue->posted != static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("a message was not posted");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ShellMessageOpenPage);

}  // namespace
}  // namespace velto::bench
