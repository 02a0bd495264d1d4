/*
 * Raises the flag before signalling, so slots already see isCancelled() return true.
 */
#include "AI/CancellationToken.h"

namespace kelvo {

void CancellationToken::cancel() {
    if (m_cancelled)
        return;
    m_cancelled = true;
    emit cancelled();
}

} // namespace kelvo
