#include "net/P2PBinding.h"

#include "net/P2P.h"
#include "script/Publish.h"
#include "script/XtalHost.h"

#include <limits>
#include <memory>

namespace {

// A script callable kept on the main thread and called there, its error reported like any other.
template <class... A> std::function<void(A...)> scriptCallable(xtal::Fun fun) {
    auto kept = std::make_shared<xtal::Handle>(fun.value);
    return [kept](A... args) {
        xtal::call(kept->get(), {xtal::Value::boolean(args)...});
        CXtalHost::reportPendingError();
    };
}

void bindNetwork(xtal::ClassBinder<CP2P>& c) {
    // Socket set-up failures ("open", "set_option", "bind", "listen") and bad addresses or ports
    // are thrown as C++ exceptions, which become script errors in the calling script.
    c.method("startAccept", [](CP2P& p, std::int32_t port, xtal::Fun handler) {
        p.startAccept(port, scriptCallable<bool>(handler));
    }, {"port", "handler"});
    c.method("stopAccept", &CP2P::stopAccept);
    c.method("connect", [](CP2P& p, const std::string& address, std::int32_t port, xtal::Fun handler) {
        p.connect(address, port, scriptCallable<bool>(handler));
    }, {"address", "port", "handler"});
    c.method("disconnect", &CP2P::disconnect);
    // startKeySync(rollback: N): rollback mode with up to N frames (1 to 8) run on predictions;
    // 0 or nothing is the lockstep.
    c.method("startKeySync", [](CP2P& p, std::int32_t rollback) { p.startKeySync(rollback); }, {xtal::arg("rollback", 0)});
    c.method("stopKeySync", &CP2P::stopKeySync);
    c.method("isConnection", &CP2P::isConnection);
    c.method("isKeySync", &CP2P::isKeySync);
    c.method("getRollback", &CP2P::rollback);
    c.method("sendString", &CP2P::sendString, {"text"});
    c.method("setRecvHandler", [](CP2P& p, xtal::Fun handler) {
        auto kept = std::make_shared<xtal::Handle>(handler.value);
        p.setRecvHandler([kept](const std::string& text) {
            xtal::call(kept->get(), {xtal::makeString(text)});
            CXtalHost::reportPendingError();
        });
    }, {"handler"});
    // Desync detection: whether, and from which synchronised frame on, the peers' states differ.
    c.method("isDesync", [](CP2P& p) { return p.desyncFrame().has_value(); });
    c.method("getDesyncFrame", [](CP2P& p) {
        const auto frame = p.desyncFrame();
        return frame ? static_cast<std::int32_t>(std::min<std::int64_t>(*frame, std::numeric_limits<std::int32_t>::max()))
                     : -1;
    });
}

} // namespace

void publishNetworkClasses() {
    script::publishClass<CP2P>("CP2P", &bindNetwork);
    script::publishGetter<CP2P>("getNetworkManager");
}
