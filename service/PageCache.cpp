// The cache of pages and subpages: lookup, ordering and the per-page bound.
#include "service/PageCache.h"

#include <algorithm>
#include <cassert>

namespace quorvia::service {

namespace {

bool ValidPage(int page) { return page >= 0x100 && page <= 0x8FE && (page & 0xFF) != 0xFF; }

} // namespace

PageCache::PageCache() = default;
PageCache::~PageCache() = default;
PageCache::PageCache(PageCache &&) noexcept = default;
PageCache &PageCache::operator=(PageCache &&) noexcept = default;

std::vector<int> PageCache::Pages() const
{
    std::vector<int> pages;
    pages.reserve(pageCount_);
    for (int index = 0; index < static_cast<int>(pages_.size()); ++index)
        if (pages_[static_cast<std::size_t>(index)])
            pages.push_back((index / 256 + 1) << 8 | (index % 256));
    return pages;
}

std::vector<const Subpage *> PageCache::Subpages(int page) const
{
    std::vector<const Subpage *> list;
    if (!ValidPage(page))
        return list;
    if (const auto &entry = pages_[static_cast<std::size_t>(Index(page))]) {
        list.reserve(entry->subpages.size());
        for (const auto &subpage : entry->subpages)
            list.push_back(subpage.get());
    }
    return list;
}

const Subpage *PageCache::Find(int page, std::uint16_t subcode) const
{
    if (!ValidPage(page))
        return nullptr;
    const auto &entry = pages_[static_cast<std::size_t>(Index(page))];
    if (!entry)
        return nullptr;
    const auto &codes = entry->subcodes;
    const auto it = std::lower_bound(codes.begin(), codes.end(), subcode);
    if (it == codes.end() || *it != subcode)
        return nullptr;
    return entry->subpages[static_cast<std::size_t>(it - codes.begin())].get();
}

const Subpage *PageCache::Latest(int page) const
{
    if (!ValidPage(page))
        return nullptr;
    const auto &entry = pages_[static_cast<std::size_t>(Index(page))];
    return entry ? entry->latest : nullptr;
}

std::size_t PageCache::PageCount() const { return pageCount_; }
std::size_t PageCache::SubpageCount() const { return subpageCount_; }

const MagazineInfo &PageCache::Magazine(int magazine) const
{
    assert(magazine >= 1 && magazine <= 8);
    return magazines_[static_cast<std::size_t>(magazine - 1)];
}

void PageCache::Clear()
{
    for (auto &entry : pages_)
        entry.reset();
    magazines_ = {};
    service_ = {};
    pageCount_ = 0;
    subpageCount_ = 0;
    completions_ = 0;
    evictions_ = 0;
}

Subpage &PageCache::Store(int page, std::uint16_t subcode, bool &isNew)
{
    assert(ValidPage(page));
    auto &entry = pages_[static_cast<std::size_t>(Index(page))];
    if (!entry) {
        entry = std::make_unique<PageEntry>();
        ++pageCount_;
    }
    auto &codes = entry->subcodes;
    auto at = static_cast<std::size_t>(std::lower_bound(codes.begin(), codes.end(), subcode) - codes.begin());
    isNew = at == codes.size() || codes[at] != subcode;
    if (isNew) {
        std::unique_ptr<Subpage> fresh;
        if (codes.size() >= kMaxSubpages) {
            // Reuse the storage of the subpage completed longest ago.
            const auto oldest = static_cast<std::size_t>(
                std::min_element(entry->completedAt.begin(), entry->completedAt.end()) - entry->completedAt.begin());
            fresh = std::move(entry->subpages[oldest]);
            entry->subpages.erase(entry->subpages.begin() + static_cast<std::ptrdiff_t>(oldest));
            codes.erase(codes.begin() + static_cast<std::ptrdiff_t>(oldest));
            entry->completedAt.erase(entry->completedAt.begin() + static_cast<std::ptrdiff_t>(oldest));
            *fresh = Subpage{};
            --subpageCount_;
            ++evictions_;
            at = static_cast<std::size_t>(std::lower_bound(codes.begin(), codes.end(), subcode) - codes.begin());
        } else {
            fresh = std::make_unique<Subpage>();
        }
        fresh->page = page;
        fresh->subcode = subcode;
        const auto offset = static_cast<std::ptrdiff_t>(at);
        entry->subpages.insert(entry->subpages.begin() + offset, std::move(fresh));
        codes.insert(codes.begin() + offset, subcode);
        entry->completedAt.insert(entry->completedAt.begin() + offset, 0);
        ++subpageCount_;
    }
    entry->completedAt[at] = ++completions_;
    entry->latest = entry->subpages[at].get();
    return *entry->subpages[at];
}

const Subpage *LinkTarget(const PageCache &cache, int page, std::uint16_t subcode)
{
    if (subcode != kAnySubcode)
        if (const Subpage *exact = cache.Find(page, subcode))
            return exact;
    // Rotating pages often start at 0001, so "page 101" must not be taken as 101-0000.
    const std::vector<const Subpage *> subpages = cache.Subpages(page);
    return subpages.empty() ? nullptr : subpages.front();
}

} // namespace quorvia::service
