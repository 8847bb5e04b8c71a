// The local channel through which a second start in a working directory asks the gateway that
// holds it to show its window: a local socket named after the folder, open to this user only.
#pragma once

#include <functional>
#include <string>

class QObject;

namespace pelvan {

// Listens on the channel `name` for as long as `owner` lives and calls `onRequest` on the
// user-interface thread for each start that asks. A channel left behind by a gateway that
// crashed is taken over: the caller holds the folder, so no other gateway listens there.
// Returns false, with the reason on stderr, when it cannot listen.
bool listenForActivation(QObject* owner, const std::string& name, std::function<void()> onRequest);

// Asks the gateway listening on `name` to show its window; true once it has taken the request,
// false when none answered within a few seconds.
bool askToShowWindow(const std::string& name);

}  // namespace pelvan
