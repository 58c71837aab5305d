// The viewer's navigation over a page cache.
#include "app/ViewerModel.h"

#include "render/PageLinks.h"
#include "service/PageNumber.h"
#include "service/PagePresenter.h"

#include <algorithm>

namespace quorvia::view {

namespace {

constexpr int kIndexPage = 0x100;

} // namespace

bool IsSelectablePage(int page) { return page >= 0x100 && page <= 0x8FF && (page & 0xFF) != 0xFF; }

ViewerModel::ViewerModel() = default;
ViewerModel::~ViewerModel() = default;

void ViewerModel::SetCache(const service::PageCache *cache)
{
    cache_ = cache;
    lastHeader_ = service::kNoPage;
    OnPageChanged();
}

void ViewerModel::TypeDigit(int digit)
{
    if (digit < 0 || digit > 9 || (entry_.empty() && (digit == 0 || digit == 9)))
        return;
    entry_ += static_cast<char>('0' + digit);
    if (entry_.size() < 3) {
        OnEntryChanged();
        return;
    }
    const int page = std::stoi(entry_, nullptr, 16);
    entry_.clear();
    GoTo(page);
}

void ViewerModel::CancelEntry()
{
    if (entry_.empty())
        return;
    entry_.clear();
    OnEntryChanged();
}

void ViewerModel::GoTo(int page, std::uint16_t subcode) { Show(page, subcode, true); }

void ViewerModel::Show(int page, std::uint16_t subcode, bool remember)
{
    if (!IsSelectablePage(page))
        return;
    if (remember && IsSelectablePage(page_) && page != page_) {
        back_.push_back(page_);
        forward_.clear();
    }
    page_ = page;
    rotating_ = subcode == service::kAnySubcode;
    chosen_ = subcode;
    lastHeader_ = service::kNoPage;
    OnPageChanged();
}

void ViewerModel::NextPage()
{
    if (!cache_)
        return;
    const std::vector<int> pages = cache_->Pages();
    if (pages.empty())
        return;
    const auto next = std::upper_bound(pages.begin(), pages.end(), page_);
    GoTo(next == pages.end() ? pages.front() : *next);
}

void ViewerModel::PreviousPage()
{
    if (!cache_)
        return;
    const std::vector<int> pages = cache_->Pages();
    if (pages.empty())
        return;
    const auto at = std::lower_bound(pages.begin(), pages.end(), page_);
    GoTo(at == pages.begin() ? pages.back() : *(at - 1));
}

void ViewerModel::StepSubpage(int step)
{
    const std::vector<std::uint16_t> subcodes = Subcodes();
    const service::Subpage *shown = Shown();
    if (subcodes.empty() || !shown)
        return;
    const auto at = std::find(subcodes.begin(), subcodes.end(), shown->subcode);
    const auto size = static_cast<std::ptrdiff_t>(subcodes.size());
    const std::ptrdiff_t index = at == subcodes.end() ? 0 : at - subcodes.begin();
    SelectSubpage(subcodes[static_cast<std::size_t>(((index + step) % size + size) % size)]);
}

void ViewerModel::NextSubpage() { StepSubpage(1); }
void ViewerModel::PreviousSubpage() { StepSubpage(-1); }

void ViewerModel::SelectSubpage(std::uint16_t subcode)
{
    rotating_ = false;
    chosen_ = subcode;
    OnPageChanged();
}

void ViewerModel::SetRotating(bool rotating)
{
    if (rotating == rotating_)
        return;
    rotating_ = rotating;
    if (!rotating) {
        const service::Subpage *shown = Shown();
        chosen_ = shown ? shown->subcode : service::kAnySubcode;
    }
    OnPageChanged();
}

int ViewerModel::LinkTarget(LinkKey key) const
{
    const service::Subpage *shown = Shown();
    const auto slot = key == LinkKey::Index ? std::size_t{5} : static_cast<std::size_t>(key);
    if (shown && shown->hasLinks && IsSelectablePage(shown->links[slot].page))
        return shown->links[slot].page;
    if (key == LinkKey::Index) {
        if (cache_ && cache_->Service().received && IsSelectablePage(cache_->Service().initialPage.page))
            return cache_->Service().initialPage.page;
        return kIndexPage;
    }
    if (const std::optional<service::PageGrid> grid = ShownGrid()) {
        const std::vector<render::PageNumberSpan> numbers = render::FindPageNumbers(grid->cells[24]);
        if (!numbers.empty())
            return slot < numbers.size() ? numbers[slot].page : service::kNoPage;
    }
    if (!cache_ || (key != LinkKey::Red && key != LinkKey::Green))
        return service::kNoPage;
    const std::vector<int> pages = cache_->Pages();
    if (key == LinkKey::Green) {
        const auto next = std::upper_bound(pages.begin(), pages.end(), page_);
        return next == pages.end() ? service::kNoPage : *next;
    }
    const auto at = std::lower_bound(pages.begin(), pages.end(), page_);
    return at == pages.begin() ? service::kNoPage : *(at - 1);
}

void ViewerModel::FollowLink(LinkKey key)
{
    const service::Subpage *shown = Shown();
    const auto slot = key == LinkKey::Index ? std::size_t{5} : static_cast<std::size_t>(key);
    const int page = LinkTarget(key);
    // A link may name a subpage; the fallbacks never do.
    const std::uint16_t subcode = shown && shown->hasLinks && shown->links[slot].page == page
                                      ? shown->links[slot].subcode
                                      : service::kAnySubcode;
    GoTo(page, subcode);
}

void ViewerModel::Back()
{
    if (back_.empty())
        return;
    forward_.push_back(page_);
    const int page = back_.back();
    back_.pop_back();
    Show(page, service::kAnySubcode, false);
}

void ViewerModel::Forward()
{
    if (forward_.empty())
        return;
    back_.push_back(page_);
    const int page = forward_.back();
    forward_.pop_back();
    Show(page, service::kAnySubcode, false);
}

void ViewerModel::SetReveal(bool reveal)
{
    if (reveal == reveal_)
        return;
    reveal_ = reveal;
    OnPageChanged();
}

void ViewerModel::HeaderSeen(int page)
{
    if (!Searching() || page == lastHeader_)
        return;
    lastHeader_ = page;
    OnEntryChanged();
}

void ViewerModel::SubpageStored(const service::Subpage &subpage)
{
    if (subpage.page == page_)
        OnPageChanged();
}

const service::Subpage *ViewerModel::Shown() const
{
    if (!cache_ || !IsSelectablePage(page_))
        return nullptr;
    if (!rotating_ && chosen_ != service::kAnySubcode)
        if (const service::Subpage *chosen = cache_->Find(page_, chosen_))
            return chosen;
    return cache_->Latest(page_);
}

std::optional<service::PageGrid> ViewerModel::ShownGrid() const
{
    const service::Subpage *shown = Shown();
    if (!shown)
        return std::nullopt;
    return service::PresentCached(*cache_, *shown, reveal_);
}

std::vector<std::uint16_t> ViewerModel::Subcodes() const
{
    std::vector<std::uint16_t> subcodes;
    if (!cache_ || !IsSelectablePage(page_))
        return subcodes;
    for (const service::Subpage *subpage : cache_->Subpages(page_))
        subcodes.push_back(subpage->subcode);
    return subcodes;
}

bool ViewerModel::Searching() const { return entry_.empty() && IsSelectablePage(page_) && !Shown(); }

std::string ViewerModel::EntryText() const
{
    if (!entry_.empty())
        return "P" + entry_;
    if (!IsSelectablePage(page_))
        return "P";
    std::string text = "P" + service::PageText(page_);
    if (Searching()) {
        text += " searching\u2026";
        if (IsSelectablePage(lastHeader_))
            text += " " + service::PageText(lastHeader_);
    }
    return text;
}

} // namespace quorvia::view
