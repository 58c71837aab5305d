// Speed of the renderers on a busy page: text, ANSI and HTML, and PNG at two scales.
#include "render/HtmlRenderer.h"
#include "render/ImageRenderer.h"
#include "render/OffscreenGui.h"
#include "render/TextRenderer.h"

#include "bench/BusyPage.h"

#include <benchmark/benchmark.h>

namespace {

using namespace quorvia;

void BM_RenderText(benchmark::State &state)
{
    const service::PageGrid page = bench::BusyPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(render::RenderText(page));
}
BENCHMARK(BM_RenderText);

void BM_RenderAnsi(benchmark::State &state)
{
    const service::PageGrid page = bench::BusyPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(render::RenderAnsi(page));
}
BENCHMARK(BM_RenderAnsi);

void BM_RenderHtml(benchmark::State &state)
{
    const service::PageGrid page = bench::BusyPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(render::RenderHtml(page));
}
BENCHMARK(BM_RenderHtml);

void BM_RenderImage(benchmark::State &state)
{
    const service::PageGrid page = bench::BusyPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(render::RenderImage(page, {.scale = static_cast<int>(state.range(0))}));
}
BENCHMARK(BM_RenderImage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_RenderPng(benchmark::State &state)
{
    const service::PageGrid page = bench::BusyPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(render::RenderPng(page, {.scale = static_cast<int>(state.range(0))}));
}
BENCHMARK(BM_RenderPng)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const quorvia::render::OffscreenGui gui;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
