// The channel through which a second start in a working directory asks the gateway that holds
// it to show its window: a message-only window of the running gateway, titled with the
// folder's channel name, found by the second start and sent a registered message.
#pragma once

#include <functional>
#include <string>

namespace pelvan {

// Listens on the channel `name` until the process ends and calls `onRequest` on the calling
// (window) thread for each start that asks. Called once. Returns false, with the reason on
// stderr, when it cannot listen.
bool listenForActivation(const std::string& name, std::function<void()> onRequest);

// Asks the gateway listening on `name` to show its window (and lets it come to the front);
// true once it has taken the request, false when none answered within a few seconds.
bool askToShowWindow(const std::string& name);

}  // namespace pelvan
