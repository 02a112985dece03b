/*
 * Keeps renders in a list ordered by last use and searched linearly, while total_ counts the
 * samples held so that Keep can enforce its limits.
 */
#include "platform/speechsvc/RenderCache.h"

namespace speechsvc {

const Render* RenderCache::Find(const RenderKey& key) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->Key() == key) {
            // Splicing moves the node without copying samples; the returned pointer lasts only
            // until Keep or MadeFrom drops that render.
            kept_.splice(kept_.begin(), kept_, it);
            return &kept_.front().render;
        }
    }
    return nullptr;
}

void RenderCache::Keep(const RenderKey& key, Render render) {
    if (render.samples.size() > kMaxSamples)
        return;
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->Key() == key) {
            total_ -= it->render.samples.size();
            kept_.erase(it);
            break;
        }
    }
    total_ += render.samples.size();
    kept_.push_front({key.engine, std::string(key.engineVoice), key.rate, key.volume,
                      std::u16string(key.text), std::move(render)});
    // One render is at most kMaxSamples, a quarter of kMaxTotalSamples, so the newest is never
    // dropped here.
    while (kept_.size() > kMaxRenders || total_ > kMaxTotalSamples) {
        total_ -= kept_.back().render.samples.size();
        kept_.pop_back();
    }
}

void RenderCache::MadeFrom(const std::string& data) {
    if (data == data_)
        return;
    kept_.clear();
    total_ = 0;
    data_ = data;
}

}  // namespace speechsvc
