/*
 * Hands every caller the same atomic counter, which starts at zero.
 */
#include "platform/com/Unknown.h"

std::atomic<long>& com::LiveObjectCount() {
    static std::atomic<long> count{0};
    return count;
}
