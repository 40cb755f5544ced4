// What the dataset tells its bound controls, held back while their controls are
// disabled; and its after-scroll event.

#include "catalogue/dataset.h"

#include <algorithm>
#include <iterator>
#include <utility>

void Dataset::addLink(DataLink* link)
{
    if (link && std::find(m_links.begin(), m_links.end(), link) == m_links.end())
        m_links.push_back(link);
}

void Dataset::removeLink(DataLink* link)
{
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

namespace {
// The notices in the order a link hears them when controls come back on.
using Notice = void (DataLink::*)(Dataset&);
constexpr Notice kNotices[] = {&DataLink::activeChanged, &DataLink::stateChanged, &DataLink::layoutChanged,
                               &DataLink::recordChanged, &DataLink::dataChanged};
}  // namespace

void Dataset::disableControls()
{
    ++m_controlsDisabled;
}

void Dataset::enableControls()
{
    if (m_controlsDisabled == 0 || --m_controlsDisabled > 0)
        return;
    const unsigned missed = std::exchange(m_missedNotices, 0u);
    for (size_t i = 0; i < std::size(kNotices); ++i) {
        if (missed & (1u << i))
            notify(kNotices[i]);
    }
}

// A link may remove itself or another link while it is told.
void Dataset::notify(void (DataLink::*event)(Dataset&))
{
    if (m_controlsDisabled > 0) {
        for (size_t i = 0; i < std::size(kNotices); ++i) {
            if (kNotices[i] == event)
                m_missedNotices |= 1u << i;
        }
        return;
    }
    if (m_links.empty())
        return;
    const std::vector<DataLink*> links = m_links;
    for (DataLink* link : links) {
        if (std::find(m_links.begin(), m_links.end(), link) != m_links.end())
            (link->*event)(*this);
    }
}

void Dataset::fireAfterScroll()
{
    if (afterScroll) {
        const auto handler = afterScroll;  // the handler may rebind the event
        handler(*this);
    }
}
