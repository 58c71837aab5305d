// What show and export share: the output formats of render::OutputFormats by their old
// names, and the writing of their bytes.
#pragma once

#include "render/OutputFormats.h"
#include "render/PageLinks.h"
#include "render/PageTitle.h"
#include "service/PageCache.h"
#include "service/PageGrid.h"
#include "service/PagePresenter.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace quorvia {

// Model and rendering functions that lived here.
using render::CacheHref;
using render::PageTitle;
using service::LinkTarget;
using service::PresentCached;

enum class PageFormat { Text, Ansi, Html, Png };

// "text", "ansi", "html" or "png"; nullopt for anything else.
std::optional<PageFormat> ParsePageFormat(std::string_view name);
// The file name extension of a format, without the dot: txt, ans, html, png.
std::string_view FormatExtension(PageFormat format);

// The subpage in `format`. Text and ANSI show concealed text with `reveal`; HTML always
// carries it behind the page's own Reveal switch, which `reveal` sets checked. PNG needs a
// live OffscreenGui and gives an empty string without one.
std::string RenderCached(const service::PageCache &cache, const service::Subpage &subpage, PageFormat format,
                         bool reveal, const render::PageHref &href);

// Writes `bytes` to the file at `path`, replacing it; 0, or the errno of what failed.
int WriteWholeFile(const std::string &path, std::string_view bytes);

// Writes `bytes` to `out` and flushes. Returns 0; 141 quietly when the reader went away;
// 2 for another failure, named on `err` after "`command`: cannot write `what`: ".
int WriteToStream(std::ostream &out, std::string_view bytes, std::string_view command, std::string_view what,
                  std::ostream &err);

} // namespace quorvia
