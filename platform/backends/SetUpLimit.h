// A limit on how long a display may take to answer at set-up, for the Linux backends: one that
// takes the connection and never answers (something else listening on its socket, a link that
// died) would otherwise hold the program in its first round trip for ever.
#pragma once

#include <string_view>

namespace backend {

// How long a display may take to answer at set-up (the connection's own exchange and the round
// trips of the first questions) before the program gives up on it: what a person waits for a
// display a network away, and far more than one that answers takes.
constexpr unsigned kSetUpSeconds = 20;

// From now until SetUpAnswered(), at most kSetUpSeconds: then `unsaid` (if any) and the line
// "pocklewit: the KIND "NAME" did not answer in 20 s" go to stderr, and the process ends with
// exit code 1.
void LimitSetUp(const char* kind, const char* name, std::string_view unsaid = {});
void SetUpAnswered();

}  // namespace backend
