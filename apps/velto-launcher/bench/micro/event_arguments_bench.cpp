// Handing a captured page to the shell as values: the arguments of the event function, built
// with the page adopted by the variant (as the launcher does) or copied into it (the plain
// g_variant_new_string way). Each variant is then read as the engine reads it: the page's
// string looked up and its bytes taken.
#include <benchmark/benchmark.h>

#include <string>

#include "fixtures.hpp"
#include "platform/linux/event_arguments.hpp"

namespace velto::bench {
namespace {

using platform::gtk::gvariant_ptr;

gvariant_ptr copied_arguments(const std::string& html) {
  GVariantBuilder detail;
  g_variant_builder_init(&detail, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&detail, "{sv}", "html", g_variant_new_string(html.c_str()));
  g_variant_builder_add(&detail, "{sv}", "kind", g_variant_new_string("load"));
  g_variant_builder_add(&detail, "{sv}", "page_id", g_variant_new_double(1));
  g_variant_builder_add(&detail, "{sv}", "url", g_variant_new_string("https://a.example/"));
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string("velto-page"));
  g_variant_builder_add(&arguments, "{sv}", "detail", g_variant_builder_end(&detail));
  return gvariant_ptr{g_variant_ref_sink(g_variant_builder_end(&arguments))};
}

std::size_t page_length(GVariant* arguments) {
  gvariant_ptr detail{g_variant_lookup_value(arguments, "detail", G_VARIANT_TYPE_VARDICT)};
  gvariant_ptr html{g_variant_lookup_value(detail.get(), "html", G_VARIANT_TYPE_STRING)};
  gsize length = 0;
  benchmark::DoNotOptimize(g_variant_get_string(html.get(), &length));
  return length;
}

void BM_EventArguments(benchmark::State& state) {
  const bool copy = state.range(0) != 0;
  const auto kind = static_cast<HtmlKind>(state.range(1));
  const std::size_t size = static_cast<std::size_t>(state.range(2)) * kMiB;
  const std::string html = make_html(kind, size);
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string page = html;  // the launcher's own copy, which the event takes over
    state.ResumeTiming();
    gvariant_ptr arguments;
    if (copy) {
      arguments = copied_arguments(page);
      std::string().swap(page);
    } else {
      platform::EventDetail detail;
      detail.push_back({"html", std::move(page)});
      detail.push_back({"kind", std::string("load")});
      detail.push_back({"page_id", std::uint64_t{1}});
      detail.push_back({"url", std::string("https://a.example/")});
      arguments = platform::gtk::event_arguments("velto-page", std::move(detail));
    }
    if (page_length(arguments.get()) != size) {
      state.SkipWithError("the page did not reach the variant whole");
      break;
    }
    bytes += size;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_EventArguments)
    ->ArgNames({"copy", "kind", "MiB"})
    ->ArgsProduct({{0, 1}, {0, 1}, {20}})
    // Adopting takes microseconds against the untimed copy's milliseconds: a time-based count
    // would run for many minutes.
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velto::bench
