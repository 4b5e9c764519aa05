#include "util/Replay.h"

#include <vector>

namespace replay {
namespace {
int depth = 0;
std::vector<std::function<void()>>& hooks() {
    static std::vector<std::function<void()>> registered;
    return registered;
}
} // namespace

bool active() { return depth > 0; }

Scope::Scope() { ++depth; }

Scope::~Scope() {
    if (--depth > 0) return;
    for (const auto& hook : hooks()) hook();
}

void atEnd(std::function<void()> hook) { hooks().push_back(std::move(hook)); }

} // namespace replay
