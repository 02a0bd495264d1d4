/*
 * Funnels the postings through record(), which stamps them with the attached clock's virtual time.
 */
#include "Injection/fakes/FakeKeyInjector.h"

#include "Injection/fakes/FakeSleeper.h"

namespace kelvo {

QCoro::Task<void> FakeKeyInjector::waitForModifierRelease() {
    ++m_modifierWaits;
    if (m_clock && modifierHold.count() > 0)
        co_await m_clock->sleep(modifierHold);
}

bool FakeKeyInjector::postBackspace(int count) {
    // A count of zero or less succeeds even while `failure` is set, because record() is never
    // reached.
    return count <= 0 || record(Key::Backspace, count);
}

bool FakeKeyInjector::record(Key key, int count) {
    if (!failure.isEmpty())
        return false;
    m_posts.push_back({key, count, m_clock ? m_clock->now() : std::chrono::milliseconds{0}});
    // Called after the entry is stored, so the callback already finds this keystroke in posts().
    if (onPost)
        onPost(key);
    return true;
}

} // namespace kelvo
