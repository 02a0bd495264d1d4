#include "Injection/fakes/FakeKeyInjector.h"

#include "Injection/fakes/FakeSleeper.h"

namespace kelvo {

QCoro::Task<void> FakeKeyInjector::waitForModifierRelease() {
    ++m_modifierWaits;
    if (m_clock && modifierHold.count() > 0)
        co_await m_clock->sleep(modifierHold);
}

void FakeKeyInjector::postBackspace(int count) {
    if (count > 0)
        record(Key::Backspace, count);
}

void FakeKeyInjector::record(Key key, int count) {
    m_posts.push_back({key, count, m_clock ? m_clock->now() : std::chrono::milliseconds{0}});
    if (onPost)
        onPost(key);
}

} // namespace kelvo
