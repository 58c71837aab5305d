// The page list of the viewer: every cached subpage with its title, filtered by text.
#pragma once

#include "service/PageCache.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace quorvia::view {

struct PageListEntry {
    int page = 0;
    std::uint16_t subcode = 0;
    QString title; // PageTitle: the page's heading
    QString text;  // the page as plain text, concealed text left out
};

// Every subpage in the cache, by page and subcode.
std::vector<PageListEntry> ListPages(const service::PageCache &cache);

// Whether `entry` is what `filter` asks for: its number ("101", "101/0002"), its title or,
// with `fullText`, anywhere in its text; letters in any case, runs of spaces as one.
// An empty filter matches everything.
bool Matches(const PageListEntry &entry, const QString &filter, bool fullText);

// "101/0002  NEWS HEADLINES": how the list shows an entry.
QString EntryLabel(const PageListEntry &entry);

} // namespace quorvia::view
