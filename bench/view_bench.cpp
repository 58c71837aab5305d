// QuorviaView's drawing: a full page painted at 1×, 2× and 4× the 480 × 500 page, and the
// page widget's whole redraw at 4×, as a window that size repaints it.
#include "app/PageWidget.h"
#include "render/ImageRenderer.h"

#include "bench/BusyPage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace {

using namespace quorvia;

void BM_PaintPage(benchmark::State &state)
{
    const int scale = static_cast<int>(state.range(0));
    const service::PageGrid page = bench::BusyPage(U"Météo 101 Straße 202 Sport 303 £4 ");
    QImage image(480 * scale, 500 * scale, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        render::PaintPage(painter, page, QRectF(0, 0, image.width(), image.height()));
    }
    state.SetLabel(std::to_string(image.width()) + "x" + std::to_string(image.height()));
}
BENCHMARK(BM_PaintPage)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The widget's paint event as a 1920 × 2000 window runs it: background, page, flash phase.
void BM_PageWidgetRedraw4x(benchmark::State &state)
{
    view::PageWidget widget;
    widget.SetGrid(bench::BusyPage(U"Météo 101 Straße 202 Sport 303 £4 "));
    widget.resize(1920, 2000);
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        widget.render(&image);
}
BENCHMARK(BM_PageWidgetRedraw4x)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As QuorviaView sets it: large glyphs cached, not drawn as outlines.
    if (qEnvironmentVariableIsEmpty("QT_MAX_CACHED_GLYPH_SIZE"))
        qputenv("QT_MAX_CACHED_GLYPH_SIZE", "320");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
