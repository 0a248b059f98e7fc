// Per-request cost of answering from the embedded asset table: resolution, Brotli decoding and
// MIME detection, for the landing page and for the largest script of the web build. The copy of
// the decompressed bytes is the floor any answer pays; the ratio to it is in bench/README.md.
#include <benchmark/benchmark.h>

#include <cstring>

#include "assets/asset_resolver.h"
#include "assets/brotli_decode.h"

namespace {

using brindle::assets::AssetTable;

const AssetTable& table() {
  static const AssetTable t(brindle::assets::embedded_table());
  return t;
}

std::string largest_script() {
  std::string key;
  size_t best = 0;
  table().for_each([&](std::string_view k, std::span<const uint8_t>) {
    if (!k.ends_with(".js")) return;
    const size_t size = brindle::assets::brotli_decompress(*table().find(k))->size();
    if (size > best) best = size, key = std::string(k);
  });
  return key;
}

void Resolve(benchmark::State& state, const std::string& path) {
  size_t bytes = 0;
  for (auto _ : state) {
    auto asset = brindle::assets::resolve_asset(table(), path);
    bytes = asset->bytes.size();
    benchmark::DoNotOptimize(asset);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel(path + " " + std::to_string(bytes) + " bytes");
}

void CopyOnly(benchmark::State& state, const std::string& path) {
  const std::string bytes = brindle::assets::resolve_asset(table(), path)->bytes;
  for (auto _ : state) {
    std::string copy(bytes.size(), '\0');
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.SetLabel(path + " " + std::to_string(bytes.size()) + " bytes");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string script = largest_script();
  benchmark::RegisterBenchmark("resolve/landing_page", Resolve, std::string("/"));
  benchmark::RegisterBenchmark("resolve/largest_script", Resolve, script);
  benchmark::RegisterBenchmark("baseline_copy/landing_page", CopyOnly, std::string("/"));
  benchmark::RegisterBenchmark("baseline_copy/largest_script", CopyOnly, script);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
