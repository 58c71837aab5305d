// QuorviaView: a Teletext viewer on the built-in card, a capture driver or a file.
#include "app/QtCallPump.h"
#include "app/ViewWindow.h"
#include "driver/StandardDrivers.h"
#include "tools/Options.h"

#include <CLI/CLI.hpp>

#include <QApplication>

#include <cstdint>
#include <optional>
#include <string>

int main(int argc, char **argv)
{
    // Qt's painter caches glyphs only up to 64 pixels and draws larger ones as outlines, ten
    // times slower: a page at 4× (68-pixel letters, 136 when double height) would then take
    // longer than a frame to redraw.
    if (qEnvironmentVariableIsEmpty("QT_MAX_CACHED_GLYPH_SIZE"))
        qputenv("QT_MAX_CACHED_GLYPH_SIZE", "320");
    // Then: Qt takes its own options (-platform, -geometry, …) out of argv.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuorviaView"));

    CLI::App cli{"QuorviaView: a Teletext viewer. Without a source it shows the built-in card."};
    std::string file;
    std::string driver;
    std::string language;
    std::optional<std::uint16_t> pid;
    bool atOnce = false;
    cli.add_option("FILE", file, "A T42 file or transport stream, played at its pace unless --at-once");
    // The tool's options, with its rules for their values.
    quorvia::AddDriverOption(cli, driver)
        ->excludes(cli.get_option("FILE"))
        ->description("A capture driver instead: a device node, a raw VBI file, a recording");
    quorvia::AddPidOption(cli, pid)->description("A transport stream's Teletext stream by PID (read at once)");
    quorvia::AddLanguageOption(cli, language)
        ->description("A transport stream's Teletext stream by language, e.g. fra (read at once)");
    cli.add_flag("--at-once", atOnce, "Read FILE whole at once rather than play it at its pace");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // 2 for a bad command line, as the quorvia tool ends.
        return cli.exit(error) == 0 ? 0 : 2;
    }

    quorvia::view::SourceChoice choice = quorvia::view::BuiltInCard();
    if (!file.empty())
        choice.path = file;
    if (!driver.empty())
        choice.path = driver;
    choice.atOnce = atOnce && driver.empty();
    choice.pid = pid;
    choice.language = language;

    // Declaration order is tear-down order in reverse: the window (its source, capture server
    // and reader thread, its loading thread) goes first, then the pump, the drivers.
    const auto drivers = quorvia::RegisterStandardDrivers();
    quorvia::QtCallPump pump;
    quorvia::view::ViewWindow window;
    window.loadAtOnceAction->setChecked(choice.atOnce);
    window.OpenSource(choice);
    window.show();
    return app.exec();
}
